/*
 * Provides display modes and pixel surfaces in DirectDraw's call shape, with SDL switching the
 * modes and OpenGL holding the window's pixels. DirectDrawCreateEx starts SDL video and makes the
 * display object, whose cooperative level picks the window that mode switches and the primary
 * surface then work on. A surface is either a pixel array in memory or one GL buffer of the
 * window, and a blit reads a block from one and writes it to the other, whichever kinds they are.
 * Front and back surfaces share one GL target, and a token held by the primary tells the display
 * object whether one still exists. Windows taken full-screen are also listed process-wide, so that
 * an exit handler can put them back.
 */
#include "ddraw7.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "d3d7.h"
#include "glwindowtarget.h"

const GUID IID_IDirectDraw7 = {0x3c9e71d0, 0x2a4b, 0x4f61, {0x8e, 0x0d, 0x57, 0x21, 0xb4, 0x6a, 0x07, 0x01}};

namespace
{

using ddrawgl::GLTarget;
using ddrawgl::NewDirect3D;

// Bounds each side before the casts to int, and so a surface to 16384 * 16384 * 4 bytes, which is
// 1 GiB.
constexpr int MAX_SURFACE_SIDE = 16384;

// These GL entry points are looked up at run time through SDL_GL_GetProcAddress, since the base GL
// library need not export them. APIENTRY has to match the driver's calling convention.
typedef void(APIENTRY *WindowPos2iProc)(GLint, GLint);
typedef void(APIENTRY *BindBufferProc)(GLenum, GLuint);
typedef void(APIENTRY *UseProgramProc)(GLuint);

int ModeBits(const SDL_DisplayMode &m)
{
    // SDL leaves the padding byte of XRGB8888 out of the count; DirectDraw calls that 32 bits.
    return SDL_BYTESPERPIXEL(m.format) == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format));
}

// Headless drivers list a placeholder mode with no size; nobody can ask for it.
bool RealMode(const SDL_DisplayMode &m)
{
    return m.w > 0 && m.h > 0 && m.format != SDL_PIXELFORMAT_UNKNOWN;
}

// Compares depth and not pixel format, so two formats of equal depth at the same size and rate
// count as one mode.
bool SameMode(const SDL_DisplayMode &a, const SDL_DisplayMode &b)
{
    return a.w == b.w && a.h == b.h && ModeBits(a) == ModeBits(b) && a.refresh_rate == b.refresh_rate;
}

// The modes the display lists, and always the desktop mode it runs at.
std::vector<SDL_DisplayMode> OfferedModes(int display)
{
    // The desktop mode goes in first, so a search that takes the first match prefers it:
    // SetDisplayMode with refresh 0 stays at the desktop's rate if size and depth agree.
    std::vector<SDL_DisplayMode> modes;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(display, &m) == 0 && RealMode(m))
        modes.push_back(m);
    // Only repeats of the first entry are dropped here; EnumDisplayModes filters the remaining
    // ones. A negative count, SDL's error result, runs the loop zero times.
    for (int i = 0, n = SDL_GetNumDisplayModes(display); i < n; ++i)
        if (SDL_GetDisplayMode(display, i, &m) == 0 && RealMode(m) &&
            (modes.empty() || !SameMode(m, modes.front())))
            modes.push_back(m);
    return modes;
}

// Overwrites the whole structure, so callers add their own fields afterwards. The pitch rounds the
// depth up to whole bytes: 800 pixels at 15 bits give 800 * ((15 + 7) / 8) = 1600. Depths below 15
// keep zero colour masks.
void FillMode(DDSURFACEDESC2 *d, int width, int height, int bits, int refresh)
{
    std::memset(d, 0, sizeof *d);
    d->dwSize = sizeof *d;
    d->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    d->dwWidth = static_cast<DWORD>(width);
    d->dwHeight = static_cast<DWORD>(height);
    d->dwRefreshRate = static_cast<DWORD>(refresh);
    d->lPitch = static_cast<long>(width) * ((bits + 7) / 8);
    DDPIXELFORMAT &pf = d->ddpfPixelFormat;
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB;
    pf.dwRGBBitCount = static_cast<DWORD>(bits);
    if (bits == 16) {
        pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x07E0, pf.dwBBitMask = 0x001F;
    } else if (bits == 15) {
        pf.dwRBitMask = 0x7C00, pf.dwGBitMask = 0x03E0, pf.dwBBitMask = 0x001F;
    } else if (bits >= 24) {
        pf.dwRBitMask = 0xFF0000, pf.dwGBitMask = 0x00FF00, pf.dwBBitMask = 0x0000FF;
    }
}

// Windows whose display we took over, put back at process exit if still there.
std::set<uint32_t> &TakenWindows()
{
    // Allocated once and never deleted, so the set still exists when the exit handler runs,
    // whatever the order in which static objects are destroyed.
    static std::set<uint32_t> *windows = new std::set<uint32_t>;
    return *windows;
}

void RestoreAtExit()
{
    // The program may have shut SDL down before exiting, and then there are no windows left to
    // restore.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    // Ids are kept instead of pointers because a window may have been destroyed meanwhile; the
    // lookup then gives null and the entry is skipped.
    for (uint32_t id : TakenWindows())
        if (SDL_Window *w = SDL_GetWindowFromID(id))
            SDL_SetWindowFullscreen(w, 0);
}

// Registers the exit handler on the first call only. Taking the same window again changes nothing,
// as the set holds each id once.
void TakeWindow(uint32_t id)
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(RestoreAtExit);
    }
    TakenWindows().insert(id);
}

// Pixel transfers that the caller's GL state must not colour, scale or redirect.
class NeutralPixels
{
  public:
    // Needs the target's context to be current, and that context must stay current until the
    // destructor runs, because both work on the current context's state. Everything changed within
    // the scope, the read and draw buffer and the raster position included, is covered by the
    // pushed groups or saved by hand.
    NeutralPixels()
    {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_PIXEL_MODE_BIT | GL_CURRENT_BIT);
        // Zero row length and skips mean tightly packed rows, as the w * h transfer vectors
        // expect. A leftover row length would make GL step past the end of them.
        for (GLenum store : {GL_PACK_ROW_LENGTH, GL_PACK_SKIP_ROWS, GL_PACK_SKIP_PIXELS, GL_UNPACK_ROW_LENGTH,
                             GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS, GL_PACK_SWAP_BYTES,
                             GL_UNPACK_SWAP_BYTES, GL_PACK_LSB_FIRST, GL_UNPACK_LSB_FIRST})
            glPixelStorei(store, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE})
            glPixelTransferf(scale, 1.0f);
        for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS})
            glPixelTransferf(bias, 0.0f);
        glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
        glPixelZoom(1.0f, 1.0f);
        // Pixels drawn with glDrawPixels pass through the fragment stages like any others, so fog,
        // texturing, blending or a depth test left on would alter or drop them.
        for (GLenum cap : {GL_FOG, GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST,
                           GL_TEXTURE_1D, GL_TEXTURE_2D, GL_COLOR_LOGIC_OP, GL_DITHER})
            glDisable(cap);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Buffer bindings and the program are not part of the pushed attribute groups, so they are
        // saved separately. Where the driver lacks an entry point, its step is skipped here and in
        // the destructor.
        m_BindBuffer = reinterpret_cast<BindBufferProc>(SDL_GL_GetProcAddress("glBindBuffer"));
        m_UseProgram = reinterpret_cast<UseProgramProc>(SDL_GL_GetProcAddress("glUseProgram"));
        if (m_BindBuffer) {
            glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &m_Pack);
            glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &m_Unpack);
            // With a pixel buffer bound, GL would take the pointers given to glReadPixels and
            // glDrawPixels as offsets into that buffer.
            m_BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            m_BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        }
        if (m_UseProgram) {
            glGetIntegerv(GL_CURRENT_PROGRAM, &m_Program);
            // A program in use would replace the fixed-function stages and shade the copied
            // pixels.
            m_UseProgram(0);
        }
    }
    ~NeutralPixels()
    {
        if (m_UseProgram)
            m_UseProgram(static_cast<GLuint>(m_Program));
        if (m_BindBuffer) {
            m_BindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(m_Pack));
            m_BindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(m_Unpack));
        }
        glPopAttrib();
        glPopClientAttrib();
    }

  private:
    BindBufferProc m_BindBuffer = nullptr;
    UseProgramProc m_UseProgram = nullptr;
    GLint m_Pack = 0, m_Unpack = 0, m_Program = 0;
};

// Has two forms, told apart by m_Target: null means the pixels are in m_Pixels, otherwise they are
// in the GL buffer m_Buffer of the target's window. The size fields and m_Pixels are used by the
// memory form alone.
class Surface final : public IDirectDrawSurface7
{
  public:
    // Memory surface.
    Surface(DWORD caps, int width, int height)
        : m_Caps(caps), m_Width(width), m_Height(height), m_Pixels(static_cast<size_t>(width) * height)
    {
    }
    // Window buffer; a primary keeps a reference to its back buffer.
    Surface(DWORD caps, std::shared_ptr<GLTarget> target, GLenum buffer, Surface *attached,
            std::shared_ptr<int> primaryToken)
        : m_Caps(caps), m_Target(std::move(target)), m_Buffer(buffer), m_Attached(attached),
          m_PrimaryToken(std::move(primaryToken))
    {
    }

    unsigned long AddRef() override { return ++m_Refs; }
    unsigned long Release() override
    {
        if (--m_Refs > 0)
            return m_Refs;
        // Gives up the reference the primary holds on its back buffer. A caller who got the back
        // buffer from GetAttachedSurface has a separate reference, so that surface can outlive the
        // primary.
        if (m_Attached)
            m_Attached->Release();
        delete this;
        return 0;
    }

    HRESULT GetAttachedSurface(DDSCAPS2 *caps, IDirectDrawSurface7 **out) override
    {
        if (!caps || !out)
            return DDERR_INVALIDPARAMS;
        *out = nullptr;
        // Every requested bit must be among the back buffer's own. With caps 0x2014 (back buffer,
        // flip, 3D device), a request for 0x0004 leaves no bits over and matches, while 0x0008 is
        // left over and is not found. A request of 0 matches any attached surface.
        if (!m_Attached || (caps->dwCaps & ~m_Attached->m_Caps) != 0)
            return DDERR_NOTFOUND;
        m_Attached->AddRef();
        *out = m_Attached;
        return DD_OK;
    }

    HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7 *source, RECT *sourceRect, DWORD) override
    {
        // The cast gives null both for a null source and for a surface of another class, so one
        // test covers both.
        Surface *src = dynamic_cast<Surface *>(source);
        if (!src)
            return DDERR_INVALIDPARAMS;
        if (m_Locked || src->m_Locked)
            return DDERR_SURFACEBUSY;
        int sw, sh, dw, dh;
        if (!src->Size(&sw, &sh) || !Size(&dw, &dh))
            return DDERR_GENERIC;
        RECT r = sourceRect ? *sourceRect : RECT{0, 0, sw, sh};
        // Read and Write do no bounds checks of their own and rely on this test and the next one.
        // It also guarantees that the width and height computed below are positive.
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > sw ||
            r.bottom > sh)
            return DDERR_INVALIDRECT;
        const long w = r.right - r.left, h = r.bottom - r.top;
        // x and y are first compared unsigned, so a negative coordinate passed as a DWORD, such as
        // 0xFFFFFFFF, is refused before the cast to long could turn it into -1. On an 800 wide
        // surface a 64 wide block fits at x = 736 (ends at 800) but not at 737.
        if (x > static_cast<DWORD>(dw) || y > static_cast<DWORD>(dh) || static_cast<long>(x) + w > dw ||
            static_cast<long>(y) + h > dh)
            return DDERR_INVALIDRECT;
        std::vector<uint32_t> block;
        try {
            block.resize(static_cast<size_t>(w) * h);
        } catch (const std::bad_alloc &) {
            return DDERR_OUTOFMEMORY;
        }
        // Through a copy, so overlapping rectangles of one surface come out right.
        if (!src->Read(r.left, r.top, w, h, block.data()) || !Write(x, y, w, h, block.data()))
            return DDERR_GENERIC;
        return DD_OK;
    }

    HRESULT Flip(IDirectDrawSurface7 *, DWORD) override
    {
        // The back buffer carries DDSCAPS_FLIP too, so the primary bit is tested as well: only the
        // front surface can flip.
        if (!m_Target || !(m_Caps & DDSCAPS_FLIP) || !(m_Caps & DDSCAPS_PRIMARYSURFACE))
            return DDERR_NOTFLIPPABLE;
        // SDL swaps the buffers of the current context, so the target's context has to be made
        // current first.
        if (!m_Target->MakeCurrent())
            return DDERR_GENERIC;
        SDL_GL_SwapWindow(m_Target->Window());
        return DD_OK;
    }

    HRESULT Lock(RECT *rect, DDSURFACEDESC2 *desc, DWORD, HANDLE) override
    {
        if (!desc)
            return DDERR_INVALIDPARAMS;
        // A GL buffer has no address to hand out, so only memory surfaces can be locked.
        if (m_Target)
            return DDERR_UNSUPPORTED;
        // One lock at a time for the whole surface, even if the rectangles do not overlap. While
        // it lasts, BltFast to or from the surface is refused.
        if (m_Locked)
            return DDERR_SURFACEBUSY;
        RECT r = rect ? *rect : RECT{0, 0, m_Width, m_Height};
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > m_Width ||
            r.bottom > m_Height)
            return DDERR_INVALIDRECT;
        // Must precede the two lines below, since it clears the structure. The description covers
        // the whole surface even for a partial lock, and its pitch steps by full surface rows.
        Describe(desc);
        desc->dwFlags |= DDSD_LPSURFACE;
        // On a surface 64 pixels wide, a rectangle at left 10, top 2 starts at pixel 2 * 64 + 10 =
        // 138. The vector is never resized after construction, so the address holds for the
        // surface's lifetime.
        desc->lpSurface = &m_Pixels[static_cast<size_t>(r.top) * m_Width + r.left];
        m_Locked = true;
        return DD_OK;
    }

    HRESULT Unlock(RECT *) override
    {
        // Window surfaces always end here, because Lock never succeeds on them.
        if (!m_Locked)
            return DDERR_NOTLOCKED;
        m_Locked = false;
        return DD_OK;
    }

    HRESULT GetSurfaceDesc(DDSURFACEDESC2 *desc) override
    {
        if (!desc)
            return DDERR_INVALIDPARAMS;
        Describe(desc);
        return DD_OK;
    }

    DWORD Caps() const { return m_Caps; }
    const std::shared_ptr<GLTarget> &Target() const { return m_Target; }
    GLenum Buffer() const { return m_Buffer; }

  private:
    // The target is asked for the size on each call instead of it being stored. The result is
    // false when a window surface has no area, and BltFast then fails.
    bool Size(int *w, int *h) const
    {
        if (!m_Target) {
            *w = m_Width, *h = m_Height;
            return true;
        }
        m_Target->Size(w, h);
        return *w > 0 && *h > 0;
    }

    void Describe(DDSURFACEDESC2 *desc) const
    {
        int w, h;
        Size(&w, &h);
        FillMode(desc, w, h, 32, 0);
        // Replaces the flags set by FillMode: a surface has caps but no refresh rate.
        desc->dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
        desc->ddsCaps.dwCaps = m_Caps;
        desc->lPitch = static_cast<long>(w) * 4;
    }

    // Rows top first, 32-bit XRGB.
    bool Read(long x, long y, long w, long h, uint32_t *out) const
    {
        // The rectangle must already lie inside the surface, and out must hold w * h pixels.
        // Memory rows are copied one at a time because the surface may be wider than the
        // rectangle.
        if (!m_Target) {
            for (long row = 0; row < h; ++row)
                std::memcpy(out + row * w, &m_Pixels[static_cast<size_t>(y + row) * m_Width + x], w * 4);
            return true;
        }
        int fw, fh;
        if (!m_Target->MakeCurrent() || !Size(&fw, &fh))
            return false;
        std::vector<uint32_t> up(static_cast<size_t>(w) * h);
        {
            // The inner scope ends right after the transfer, so the caller's GL state, its read
            // buffer included, is back before the rows are reordered.
            NeutralPixels neutral;
            glReadBuffer(m_Buffer);
            // GL measures y from the bottom edge to the block's lowest row: in a 600 high window,
            // 100 rows from the top down start at 600 - 0 - 100 = 500. BGRA with the reversed 8888
            // type puts each pixel in a uint32_t as 0xAARRGGBB, the layout of memory surfaces.
            glReadPixels(x, fh - y - h, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, up.data());
        }
        for (long row = 0; row < h; ++row) // GL counts rows from the bottom
            std::memcpy(out + row * w, &up[static_cast<size_t>(h - 1 - row) * w], w * 4);
        return glGetError() == GL_NO_ERROR;
    }

    bool Write(long x, long y, long w, long h, const uint32_t *in)
    {
        if (!m_Target) {
            for (long row = 0; row < h; ++row)
                std::memcpy(&m_Pixels[static_cast<size_t>(y + row) * m_Width + x], in + row * w, w * 4);
            return true;
        }
        int fw, fh;
        auto windowPos = reinterpret_cast<WindowPos2iProc>(SDL_GL_GetProcAddress("glWindowPos2i"));
        if (!windowPos || !m_Target->MakeCurrent() || !Size(&fw, &fh))
            return false;
        // glDrawPixels fills upwards from the raster position, so the rows are turned over first:
        // with h = 3, input row 0 goes to row 2.
        std::vector<uint32_t> up(static_cast<size_t>(w) * h);
        for (long row = 0; row < h; ++row)
            std::memcpy(&up[static_cast<size_t>(h - 1 - row) * w], in + row * w, w * 4);
        {
            NeutralPixels neutral;
            glDrawBuffer(m_Buffer);
            // Sets the raster position directly in window pixels, untouched by the caller's
            // matrices and viewport. It is also always valid, whereas a glRasterPos position that
            // gets clipped would make GL discard the whole draw.
            windowPos(static_cast<GLint>(x), static_cast<GLint>(fh - y - h));
            glDrawPixels(w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, up.data());
        }
        return glGetError() == GL_NO_ERROR;
    }

    // Starts at 1: the creator owns the first reference. For a back buffer that is the primary.
    unsigned long m_Refs = 1;
    const DWORD m_Caps;
    int m_Width = 0, m_Height = 0;
    std::vector<uint32_t> m_Pixels;
    bool m_Locked = false;
    std::shared_ptr<GLTarget> m_Target;
    GLenum m_Buffer = GL_BACK;
    // An owned reference, dropped in Release; null on back buffers, memory surfaces and primaries
    // that do not flip.
    Surface *m_Attached = nullptr;
    std::shared_ptr<int> m_PrimaryToken; // alive while the primary is
};

// Keeps its window by SDL id and looks it up on each use, so a window destroyed by the program is
// noticed as null instead of leaving a dangling pointer. It holds no references to the surfaces it
// makes, only a weak token for the primary.
class DirectDraw final : public IDirectDraw7
{
  public:
    unsigned long AddRef() override { return ++m_Refs; }
    unsigned long Release() override
    {
        if (--m_Refs > 0)
            return m_Refs;
        // Has to come before SDL video is quit, because leaving full screen needs a working window
        // system.
        LeaveExclusive();
        delete this;
        // Balances the SDL_InitSubSystem of DirectDrawCreateEx. SDL counts these calls, so video
        // stays up while the program or another display object still uses it. No member is touched
        // after the delete.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }

    HRESULT QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (iid == IID_IDirectDraw7) {
            AddRef();
            *out = static_cast<IDirectDraw7 *>(this);
        } else if (iid == IID_IDirect3D7) {
            *out = NewDirect3D(this);
        } else {
            return DDERR_NOINTERFACE;
        }
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        const DWORD fullExclusive = flags & (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
        const bool exclusive = !(flags & DDSCL_NORMAL);
        // Without DDSCL_NORMAL both full-screen bits are required, and with it neither may be set.
        // So 0x11 and 0x08 pass, while 0x10 alone, 0x18 and 0 are refused.
        if (exclusive ? fullExclusive != (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN) : fullExclusive != 0)
            return DDERR_INVALIDPARAMS;
        // The normal level may come without a window and then records id 0, which SDL gives to no
        // window; creating a primary surface later fails for want of one.
        const uint32_t id = window ? SDL_GetWindowID(window) : 0;
        if (exclusive && id == 0)
            return DDERR_INVALIDPARAMS;
        // Runs after the checks, so a refused call keeps the old level, and before m_WindowId
        // changes, since it is the old window that must leave full screen.
        LeaveExclusive();
        m_WindowId = id;
        if (exclusive) {
            // Covers the screen at the desktop mode; SetDisplayMode switches the mode.
            if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
                return DDERR_UNSUPPORTED;
            // Set only once SDL has agreed. After a failure the new window is recorded, but the
            // object is not exclusive.
            m_Exclusive = true;
            TakeWindow(id);
        }
        return DD_OK;
    }

    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh, DWORD) override
    {
        // A window destroyed since the level was set gives the same answer as having no exclusive
        // level.
        SDL_Window *w = m_Exclusive ? SDL_GetWindowFromID(m_WindowId) : nullptr;
        if (!w)
            return DDERR_NOEXCLUSIVEMODE;
        const int display = SDL_GetWindowDisplayIndex(w);
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(display, &desktop) != 0)
            return DDERR_GENERIC;
        for (const SDL_DisplayMode &m : OfferedModes(display)) {
            if (DWORD(m.w) != width || DWORD(m.h) != height || DWORD(ModeBits(m)) != bits ||
                (refresh != 0 && DWORD(m.refresh_rate) != refresh))
                continue;
            // The desktop mode needs no switch: the exclusive window already covers it.
            const bool atDesktop = SameMode(m, desktop);
            // The mode is stored on the window before full screen is requested, because
            // SDL_WINDOW_FULLSCREEN switches the display to the window's stored mode.
            if (!atDesktop && (SDL_SetWindowDisplayMode(w, &m) != 0 ||
                               SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) != 0))
                return DDERR_UNSUPPORTED;
            // Needed when an earlier call had switched to another mode: this brings the display
            // back to the desktop's.
            if (atDesktop && SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
                return DDERR_UNSUPPORTED;
            m_ModeSet = true;
            return DD_OK;
        }
        return DDERR_INVALIDMODE;
    }

    HRESULT RestoreDisplayMode() override
    {
        SDL_Window *w = SDL_GetWindowFromID(m_WindowId);
        // An exclusive window keeps covering the screen, now at the desktop mode; only the mode
        // switch is undone.
        if (m_ModeSet && w)
            SDL_SetWindowFullscreen(w, m_Exclusive ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        m_ModeSet = false;
        return DD_OK;
    }

    HRESULT GetDisplayMode(DDSURFACEDESC2 *desc) override
    {
        if (!desc)
            return DDERR_INVALIDPARAMS;
        SDL_Window *w = SDL_GetWindowFromID(m_WindowId);
        // SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit, so testing that
        // bit alone would accept both. Masking with the larger value and comparing with the
        // smaller one singles out a real mode switch.
        const bool switched =
            w && m_ModeSet &&
            (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
        SDL_DisplayMode m;
        // After a switch the window's own mode is reported, otherwise the current mode of the
        // display the window is on, or of display 0 without a window.
        const int got = switched ? SDL_GetWindowDisplayMode(w, &m)
                                 : SDL_GetCurrentDisplayMode(w ? SDL_GetWindowDisplayIndex(w) : 0, &m);
        if (got != 0 || !RealMode(m))
            return DDERR_GENERIC;
        FillMode(desc, m.w, m.h, ModeBits(m), m.refresh_rate);
        return DD_OK;
    }

    HRESULT EnumDisplayModes(DWORD, DDSURFACEDESC2 *filter, void *context,
                             LPDDENUMMODESCALLBACK2 callback) override
    {
        if (!callback)
            return DDERR_INVALIDPARAMS;
        SDL_Window *w = SDL_GetWindowFromID(m_WindowId);
        const int display = w ? SDL_GetWindowDisplayIndex(w) : 0;
        // A null filter gives no flags, and each test below checks its flag before it touches the
        // filter. Pixel format counts as well, by its bit depth alone.
        const DWORD want = filter ? filter->dwFlags : 0;
        std::set<std::vector<int>> seen;
        for (const SDL_DisplayMode &m : OfferedModes(display)) {
            const int bits = ModeBits(m);
            if (((want & DDSD_WIDTH) && DWORD(m.w) != filter->dwWidth) ||
                ((want & DDSD_HEIGHT) && DWORD(m.h) != filter->dwHeight) ||
                ((want & DDSD_REFRESHRATE) && DWORD(m.refresh_rate) != filter->dwRefreshRate) ||
                ((want & DDSD_PIXELFORMAT) && DWORD(bits) != filter->ddpfPixelFormat.dwRGBBitCount))
                continue;
            // A display can list one size, depth and rate under several pixel formats; the
            // callback hears of each combination once.
            if (!seen.insert({m.w, m.h, bits, m.refresh_rate}).second)
                continue;
            // Filled anew for each mode, so whatever the callback writes to it does not reach the
            // next call. The pointer is good only during the callback.
            DDSURFACEDESC2 d;
            FillMode(&d, m.w, m.h, bits, m.refresh_rate);
            if (callback(&d, context) == DDENUMRET_CANCEL)
                break;
        }
        return DD_OK;
    }

    HRESULT CreateSurface(DDSURFACEDESC2 *desc, IDirectDrawSurface7 **out, IUnknown *outer) override
    {
        if (!out)
            return DDERR_INVALIDPARAMS;
        *out = nullptr;
        if (outer)
            return DDERR_NOAGGREGATION;
        if (!desc || !(desc->dwFlags & DDSD_CAPS))
            return DDERR_INVALIDPARAMS;
        const DWORD caps = desc->ddsCaps.dwCaps;
        // Tested first, so a request with both the primary and the off-screen bit makes a primary.
        if (caps & DDSCAPS_PRIMARYSURFACE)
            return CreatePrimary(desc, caps, out);
        if (caps & DDSCAPS_OFFSCREENPLAIN) {
            if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
                desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > MAX_SURFACE_SIDE ||
                desc->dwHeight > MAX_SURFACE_SIDE)
                return DDERR_INVALIDPARAMS;
            // The constructor allocates the pixels, so a large surface can fail here. The vector
            // sets them to zero, which makes a new surface black.
            try {
                *out = new Surface(caps, static_cast<int>(desc->dwWidth), static_cast<int>(desc->dwHeight));
            } catch (const std::bad_alloc &) {
                return DDERR_OUTOFMEMORY;
            }
            return DD_OK;
        }
        return DDERR_INVALIDCAPS;
    }

  private:
    HRESULT CreatePrimary(DDSURFACEDESC2 *desc, DWORD caps, IDirectDrawSurface7 **out)
    {
        SDL_Window *w = SDL_GetWindowFromID(m_WindowId);
        if (!w)
            return DDERR_NOCOOPERATIVELEVELSET;
        const bool flip = caps & DDSCAPS_FLIP;
        if (flip) {
            // Flipping needs the exclusive level; a primary without DDSCAPS_FLIP works at the
            // normal level too and gets no back buffer.
            if (!m_Exclusive)
                return DDERR_NOEXCLUSIVEMODE;
            if (!(caps & DDSCAPS_COMPLEX) || !(desc->dwFlags & DDSD_BACKBUFFERCOUNT) ||
                desc->dwBackBufferCount != 1)
                return DDERR_INVALIDPARAMS; // a GL window has exactly one back buffer
        }
        // Only the primary holds the token strongly, as the back buffer is given none. A back
        // buffer still in use therefore does not stop a new primary from being made.
        if (!m_PrimaryToken.expired())
            return DDERR_PRIMARYSURFACEALREADYEXISTS;
        auto target = std::make_shared<GLTarget>();
        target->windowId = m_WindowId;
        // A context is adopted only if it is current on this very window. One current on another
        // window is left alone and a new one is created, marked as owned.
        if (SDL_GL_GetCurrentWindow() == w && SDL_GL_GetCurrentContext()) {
            target->context = SDL_GL_GetCurrentContext();
        } else {
            if (!(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL))
                return DDERR_NODIRECTDRAWHW;
            target->context = SDL_GL_CreateContext(w);
            if (!target->context)
                return DDERR_NODIRECTDRAWHW;
            target->owned = true;
        }
        // The double-buffer query below reads the current context, so this has to succeed first.
        if (!target->MakeCurrent())
            return DDERR_GENERIC;
        GLint doubled = GL_FALSE;
        glGetIntegerv(GL_DOUBLEBUFFER, &doubled);
        target->doubleBuffered = doubled == GL_TRUE;
        auto token = std::make_shared<int>(0);
        // The member is weak: once this method returns, the primary's copy alone keeps the token
        // alive, and it expires when the primary is deleted.
        m_PrimaryToken = token;
        // The back buffer's initial reference passes to the primary below. In a single-buffered
        // context there is no GL_BACK to draw to, so the back surface then stands for the front
        // buffer.
        Surface *back = nullptr;
        if (flip)
            back = new Surface(DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | (caps & DDSCAPS_3DDEVICE), target,
                               target->doubleBuffered ? GL_BACK : GL_FRONT, nullptr, nullptr);
        *out = new Surface(caps | DDSCAPS_FRONTBUFFER, target, GL_FRONT, back, token);
        return DD_OK;
    }

    // Does nothing unless exclusive, so it may be called at any time. The id is removed from the
    // exit list even if the window is gone.
    void LeaveExclusive()
    {
        if (!m_Exclusive)
            return;
        if (SDL_Window *w = SDL_GetWindowFromID(m_WindowId))
            SDL_SetWindowFullscreen(w, 0);
        TakenWindows().erase(m_WindowId);
        m_Exclusive = m_ModeSet = false;
    }

    unsigned long m_Refs = 1;
    uint32_t m_WindowId = 0;
    bool m_Exclusive = false;
    bool m_ModeSet = false;
    // Expired when there is no primary; tested before a new one is made.
    std::weak_ptr<int> m_PrimaryToken;
};

} // namespace

// False means null or a surface of another class, and the outputs are then untouched. A memory
// surface gives true with an empty target, so callers must test the target before using it.
bool ddrawgl::WindowSurfaceOf(IDirectDrawSurface7 *surface, DWORD *caps, std::shared_ptr<GLTarget> *target,
                              GLenum *buffer)
{
    const Surface *s = dynamic_cast<Surface *>(surface);
    if (!s)
        return false;
    *caps = s->Caps();
    *target = s->Target();
    *buffer = s->Buffer();
    return true;
}

HRESULT DirectDrawCreateEx(GUID *driver, void **out, REFIID iid, IUnknown *outer)
{
    if (!out)
        return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer)
        return DDERR_NOAGGREGATION;
    if (driver || iid != IID_IDirectDraw7)
        return DDERR_INVALIDPARAMS;
    // Comes after all argument checks, so a refused call leaves SDL's count unchanged. Each
    // success is matched by the quit in the object's last Release.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return DDERR_NODIRECTDRAWHW;
    *out = static_cast<IDirectDraw7 *>(new DirectDraw);
    return DD_OK;
}
