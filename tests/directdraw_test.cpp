// DirectDraw and Direct3D wrappers on SDL's offscreen driver with a real Mesa GL context.
#include <SDL.h>
#include <SDL_opengl.h>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

#include "d3d7.h"
#include "tdirect3d.h"
#include "tdirectdraw.h"

namespace
{

// The desktop's size: a full-screen window is as large as the display mode.
int DesktopBits(const SDL_DisplayMode &m)
{
    // SDL reports only the used bits of a format, so a 4-byte format without alpha, such as
    // XRGB8888, counts as 24 there. DirectDraw calls that depth 32, hence the byte test first.
    // Smaller formats pass through, so RGB565 gives 16.
    return SDL_BYTESPERPIXEL(m.format) == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format));
}

// Reads and presets what the wrapper keeps, the way a derived class would.
class ProbeDraw : public TDirectDraw
{
  public:
    // Writes the inherited fields directly, past SetDisplayMode, so that a test can plant known
    // values and later see whether a call changed them.
    void Store(int w, int h, int bits) { m_Width = w, m_Height = h, m_BitDepth = bits; }
    std::vector<int> Stored() const { return {m_Width, m_Height, m_BitDepth}; }
};

// Fixture that owns the SDL video subsystem, a hidden window and whatever part of the DirectDraw
// chain a test builds. The pointers start null and the wrappers start empty, so a test may stop at
// any stage and TearDown still releases just what exists.
class Display : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The last argument 0 keeps a driver already set in the environment, so the tests can be
        // run on another one from outside.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // SDL reads these attributes when the window and context are created, so they have to be
        // set before SDL_CreateWindow.
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        // The tests call fixed-function GL such as glBegin, glFog and glPixelZoom, which a core
        // profile does not have.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &m_Desktop), 0) << SDL_GetError();
        W = m_Desktop.w, H = m_Desktop.h;
        m_Window = SDL_CreateWindow("display", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(m_Window, nullptr) << SDL_GetError();
    }
    // Releases in the reverse of the building order: device, Direct3D, back buffer, primary,
    // DirectDraw, and only then the window they draw to. A test that releases the device or
    // Direct3D object itself must null the pointer, or it would be released twice here.
    void TearDown() override
    {
        if (m_Device)
            m_Device->Release();
        if (m_D3D)
            m_D3D->Release();
        m_Back.Release();
        m_Front.Release();
        // Some tests never call Init, and then there is no DirectDraw object to release.
        if (m_Draw.GetDDraw())
            m_Draw.GetDDraw()->Release();
        SDL_DestroyWindow(m_Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Full screen, flipping primary, back buffer and a device on it: the documented calling order.
    void BuildDevice()
    {
        // A failed ASSERT returns from this helper, which is why it has to be a void function.
        ASSERT_TRUE(m_Draw.SetDisplayMode(W, H, DesktopBits(m_Desktop)));
        m_Draw.Init(E_DISPLAY_FULLSCREEN, m_Window);
        ASSERT_NE(m_Draw.GetDDraw(), nullptr);
        m_Front.Init(E_SURFACE_PRIMARY, m_Draw.GetDDraw());
        ASSERT_NE(m_Front.GetSurface(), nullptr);
        m_Back.Init(E_SURFACE_BACKBUFFER, m_Draw.GetDDraw(), &m_Front);
        ASSERT_NE(m_Back.GetSurface(), nullptr);
        // This wrapper is a local that dies at the end of the function, while the two interfaces
        // taken from it live on in the fixture. Their references are given up by TearDown or by
        // the test, not by the wrapper.
        TDirect3D d3d;
        d3d.SetLPDIRECTDRAW7(m_Draw.GetDDraw());
        // Both setters come before Init, which works from the DirectDraw object and surface stored
        // at that time. Without a suitable render surface no device is made.
        d3d.SetRenderSurface(m_Back.GetSurface());
        d3d.Init();
        m_D3D = d3d.GetD3D();
        m_Device = d3d.GetD3DDevice();
        ASSERT_NE(m_Device, nullptr);
    }

    // What the display offers: its listed modes with a size, and the desktop mode.
    std::vector<SDL_DisplayMode> Offered() const
    {
        // The desktop mode goes in first, so the list is never empty even when the display lists
        // no modes. The same mode may then appear twice, which does not matter to a loop that
        // tries each one.
        std::vector<SDL_DisplayMode> modes = {m_Desktop};
        // The count is read once, and a negative error result simply skips the loop.
        for (int i = 0, n = SDL_GetNumDisplayModes(0); i < n; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0 &&
                m.format != SDL_PIXELFORMAT_UNKNOWN)
                modes.push_back(m);
        }
        return modes;
    }

    // The GL back buffer as XRGB, top row first.
    std::vector<uint32_t> BackBuffer() const
    {
        std::vector<uint32_t> up(W * H), out(W * H);
        glReadBuffer(GL_BACK);
        // BGRA with the reversed packed type puts alpha in the top byte and blue in the lowest,
        // giving 0xAARRGGBB as a number whatever the machine's byte order.
        glReadPixels(0, 0, W, H, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, up.data());
        // GL returns the bottom row first, so rows are swapped: with H = 600, output row 0 comes
        // from row 599. The mask drops alpha, which callers therefore never compare.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                out[y * W + x] = up[(H - 1 - y) * W + x] & 0xFFFFFF;
        return out;
    }

    SDL_DisplayMode m_Desktop;
    int W = 0, H = 0;
    SDL_Window *m_Window = nullptr;
    ProbeDraw m_Draw;
    TDirectDrawSurface m_Front, m_Back;
    // Both stay null until a device is built, and hold one reference each after that.
    IDirect3D7 *m_D3D = nullptr;
    IDirect3DDevice7 *m_Device = nullptr;
};

// An off-screen surface filled with a pattern that differs at every pixel.
void Fill(IDirectDrawSurface7 *s, uint32_t seed)
{
    DDSURFACEDESC2 d = {};
    // DirectDraw recognises the structure by its size, so this must be set before the call.
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // Rows are lPitch bytes apart, which may be more than four times the width, so the step is
    // made on a char pointer before the cast to pixels. With seed 1, pixel x = 3, y = 2 gets red 1
    // + 74 + 33 = 108, so 0xFF6C0203. Green and blue hold the position and the seed moves only
    // red, so up to 256 by 256 two places never match, nor does the same place under two seeds
    // that differ modulo 256.
    for (DWORD y = 0; y < d.dwHeight; ++y)
        for (DWORD x = 0; x < d.dwWidth; ++x)
            reinterpret_cast<uint32_t *>(static_cast<char *>(d.lpSurface) + y * d.lPitch)[x] =
                0xFF000000u | ((seed + y * 37 + x * 11) & 0xFF) << 16 | (y & 0xFF) << 8 | (x & 0xFF);
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
}

// Returns the pixels without the padding between rows, so pixel (x, y) is at y * width + x. A
// failed lock gives an empty vector, which is why callers assert the size before indexing the
// result of a blit.
std::vector<uint32_t> Pixels(IDirectDrawSurface7 *s)
{
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof d;
    std::vector<uint32_t> out;
    if (s->Lock(nullptr, &d, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK)
        return out;
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        const uint32_t *row =
            reinterpret_cast<const uint32_t *>(static_cast<char *>(d.lpSurface) + y * d.lPitch);
        out.insert(out.end(), row, row + d.dwWidth);
    }
    s->Unlock(nullptr);
    return out;
}

TEST_F(Display, AModeTheDisplayDoesNotOfferIsRefusedAndTheStoredModeStays)
{
    const struct {
        int w, h, bits;
    } refused[] = {{123, 45, 32}, {800, 600, 7}, {1, 1, 32}, {0, 0, 0}, {-800, 600, 32}, {800, -600, 32}};
    // The table has an unlisted size, an impossible depth, a tiny size, zeros, and a negative
    // value in each dimension.
    for (const auto &r : refused) {
        SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << "x" << r.bits);
        // Planted again for each case, so a refused call that overwrote even one of the three
        // values shows up in the comparison below.
        m_Draw.Store(640, 480, 16);
        EXPECT_FALSE(m_Draw.SetDisplayMode(r.w, r.h, r.bits));
        EXPECT_EQ(m_Draw.Stored(), (std::vector<int>{640, 480, 16}));
    }
    // Asking needs no DirectDraw object of the caller's yet.
    EXPECT_EQ(m_Draw.GetDDraw(), nullptr);
}

TEST_F(Display, EveryOfferedModeIsTakenAtItsOwnDepthOnly)
{
    for (const SDL_DisplayMode &m : Offered()) {
        SCOPED_TRACE(testing::Message() << m.w << "x" << m.h);
        // The depth is part of the match: for a 32-bit mode, asking for 33 must fail and asking
        // for 32 must succeed.
        const int bits = DesktopBits(m);
        // Starting from zeros proves that the values compared below were written by the accepted
        // call and are not left from the previous mode.
        m_Draw.Store(0, 0, 0);
        EXPECT_FALSE(m_Draw.SetDisplayMode(m.w, m.h, bits + 1));
        EXPECT_TRUE(m_Draw.SetDisplayMode(m.w, m.h, bits));
        EXPECT_EQ(m_Draw.Stored(), (std::vector<int>{m.w, m.h, bits}));
    }
}

TEST_F(Display, OnlyFullScreenInitTakesTheScreen)
{
    // Both cases ask for the desktop's own mode, so the current mode has to read the same before
    // and after, even when the window goes full screen.
    SDL_DisplayMode before;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &before), 0);
    const struct {
        EDisplayMode mode;
        bool takesScreen;
    } cases[] = {{E_DISPLAY_WINDOWED, false}, {E_DISPLAY_FULLSCREEN, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ProbeDraw dd;
        ASSERT_TRUE(dd.SetDisplayMode(W, H, DesktopBits(m_Desktop)));
        dd.Init(c.mode, m_Window);
        ASSERT_NE(dd.GetDDraw(), nullptr);
        EXPECT_EQ((SDL_GetWindowFlags(m_Window) & SDL_WINDOW_FULLSCREEN) != 0, c.takesScreen);
        SDL_DisplayMode now;
        ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &now), 0);
        EXPECT_EQ(now.w, before.w);
        EXPECT_EQ(now.h, before.h);
        EXPECT_EQ(now.format, before.format);
        int w, h;
        SDL_GetWindowSize(m_Window, &w, &h);
        if (!c.takesScreen) {
            EXPECT_EQ(w, W);
            EXPECT_EQ(h, H);
            // A flipping primary needs the exclusive level, which the windowed Init never set.
            TDirectDrawSurface primary;
            primary.Init(E_SURFACE_PRIMARY, dd.GetDDraw());
            EXPECT_EQ(primary.GetSurface(), nullptr);
        }
        // This is the last reference, and dropping it must end full screen. The windowed case
        // passes the same check without ever having entered it.
        dd.GetDDraw()->Release(); // gives the screen back
        EXPECT_EQ(SDL_GetWindowFlags(m_Window) & SDL_WINDOW_FULLSCREEN, 0u);
    }
}

// Crosses surface types with the three Init overloads. Of the pairs listed, only an off-screen
// surface with a size and a back buffer with a primary produce a surface.
TEST_F(Display, SurfaceTypesAndInitForms)
{
    // The full-screen level is needed for the flipping primary, and that primary must exist before
    // the table can attach a back buffer to it.
    m_Draw.Init(E_DISPLAY_FULLSCREEN, m_Window);
    IDirectDraw7 *dd = m_Draw.GetDDraw();
    m_Front.Init(E_SURFACE_PRIMARY, dd);
    ASSERT_NE(m_Front.GetSurface(), nullptr);

    enum Form { SIZE, PRIMARY, PLAIN };
    const struct {
        EDirectDrawSurfaceType type;
        Form form;
        bool creates;
    } cases[] = {
        {E_SURFACE_NONE, SIZE, false},         {E_SURFACE_RESERVED, PRIMARY, false},
        {E_SURFACE_OFFSCREEN, SIZE, true},     {E_SURFACE_BACKBUFFER, PRIMARY, true},
        {E_SURFACE_OFFSCREEN, PRIMARY, false}, {E_SURFACE_BACKBUFFER, SIZE, false},
        {E_SURFACE_PRIMARY, SIZE, false},      {E_SURFACE_NONE, PLAIN, false},
        {E_SURFACE_RESERVED, SIZE, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " form " << c.form);
        TDirectDrawSurface s;
        if (c.form == SIZE)
            s.Init(c.type, dd, 32, 16);
        else if (c.form == PRIMARY)
            s.Init(c.type, dd, &m_Front);
        else
            s.Init(c.type, dd);
        // The asked type is remembered even when no surface could be made, so the type alone does
        // not tell whether Init worked. GetSurface does.
        EXPECT_EQ(s.GetSurfaceType(), c.type);
        EXPECT_EQ(s.GetSurface() != nullptr, c.creates);
        // Also runs for the cases that made nothing, so Release has to accept an empty wrapper.
        s.Release();
        EXPECT_EQ(s.GetSurface(), nullptr);
    }

    // The off-screen surface has the asked size; refused sizes and a missing DirectDraw give none.
    TDirectDrawSurface s;
    s.Init(E_SURFACE_OFFSCREEN, dd, 32, 16);
    DDSURFACEDESC2 d = {};
    d.dwSize = sizeof d;
    ASSERT_EQ(s.GetSurface()->GetSurfaceDesc(&d), DD_OK);
    EXPECT_EQ(d.dwWidth, 32u);
    EXPECT_EQ(d.dwHeight, 16u);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 32u);
    s.Release();
    // Zero width, negative width, and a height of 1048576 rows. The same wrapper is used again
    // each time, so a failed Init must leave it empty.
    for (auto size : {std::make_pair(0, 16), std::make_pair(-4, 16), std::make_pair(32, 1 << 20)}) {
        s.Init(E_SURFACE_OFFSCREEN, dd, size.first, size.second);
        EXPECT_EQ(s.GetSurface(), nullptr) << size.first << "x" << size.second;
    }
    s.Init(E_SURFACE_OFFSCREEN, nullptr, 32, 16);
    EXPECT_EQ(s.GetSurface(), nullptr);
    TDirectDrawSurface orphan;
    // The wrapper passed as primary holds no surface after the failed Init above, so there is
    // nothing to attach a back buffer to.
    orphan.Init(E_SURFACE_BACKBUFFER, dd, &s);
    EXPECT_EQ(orphan.GetSurface(), nullptr);
}

TEST_F(Display, APrimaryUsesTheWindowsCurrentContextAndLeavesItAlive)
{
    SDL_GLContext own = SDL_GL_CreateContext(m_Window);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(SDL_GL_MakeCurrent(m_Window, own), 0);
    // Red serves as a marker. A new context starts with a clear colour of 0, so reading 1.0 later
    // shows that this very context is still in use.
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    BuildDevice();
    EXPECT_EQ(SDL_GL_GetCurrentContext(), own) << "no second context for the same window";
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 1.0f) << "the caller's context state is still there";
    // The chain is taken down by hand so that the context can be examined after its users are
    // gone. The pointers are nulled to keep TearDown from releasing them again.
    m_Device->Release();
    m_Device = nullptr;
    m_D3D->Release();
    m_D3D = nullptr;
    m_Back.Release();
    m_Front.Release();
    // Still the caller's to use and to delete.
    ASSERT_EQ(SDL_GL_MakeCurrent(m_Window, own), 0);
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 1.0f);
    // The context is unbound before it is deleted, and both happen while the window still exists.
    SDL_GL_MakeCurrent(m_Window, nullptr);
    SDL_GL_DeleteContext(own);
}

TEST_F(Display, BlitCopiesExactlyTheRectangleBetweenMemorySurfaces)
{
    m_Draw.Init(E_DISPLAY_WINDOWED, m_Window);
    // Source and destination differ in both dimensions, so using the width of one for the other
    // would misplace rows. Right and bottom edges are exclusive: the far-corner block is 6 by 7
    // and ends exactly at 20, 18, while an 8-wide block at x = 13 would end at 21 and is refused.
    // A refused blit copies nothing, not a clipped part.
    const int SW = 16, SH = 12, DW = 20, DH = 18;
    const struct {
        const char *name;
        RECT rect;
        int x, y;
        bool copies;
    } cases[] = {
        {"inner block", {3, 2, 11, 9}, 5, 7, true},
        {"whole source", {0, 0, SW, SH}, 4, 6, true},
        {"to the far corner", {10, 5, 16, 12}, DW - 6, DH - 7, true},
        {"one pixel", {15, 11, 16, 12}, 0, 0, true},
        {"past the source", {10, 5, 17, 12}, 0, 0, false},
        {"past the destination", {0, 0, 8, 8}, DW - 7, 0, false},
        {"negative position", {0, 0, 4, 4}, -1, 0, false},
        {"empty", {4, 4, 4, 9}, 0, 0, false},
        {"reversed", {9, 4, 4, 9}, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDirectDrawSurface src, dst;
        src.Init(E_SURFACE_OFFSCREEN, m_Draw.GetDDraw(), SW, SH);
        dst.Init(E_SURFACE_OFFSCREEN, m_Draw.GetDDraw(), DW, DH);
        ASSERT_NE(src.GetSurface(), nullptr);
        ASSERT_NE(dst.GetSurface(), nullptr);
        // Different seeds make sure that a copied pixel never equals the one it replaces, so a
        // missing copy cannot go unnoticed.
        Fill(src.GetSurface(), 1);
        Fill(dst.GetSurface(), 99);
        const std::vector<uint32_t> s = Pixels(src.GetSurface()), before = Pixels(dst.GetSurface());
        RECT r = c.rect;
        dst.Blit(&src, r, c.x, c.y);
        const std::vector<uint32_t> after = Pixels(dst.GetSurface());
        ASSERT_EQ(after.size(), size_t(DW * DH));
        // Mismatches are counted and checked once, so a bad blit gives one failure and not
        // hundreds.
        int wrong = 0;
        for (int y = 0; y < DH; ++y)
            for (int x = 0; x < DW; ++x) {
                // Maps a destination pixel back to its source. For the inner block, (6, 8) comes
                // from (6 - 5 + 3, 8 - 7 + 2) = (4, 3), which lies inside the rectangle, so index
                // 3 * 16 + 4 = 52 is expected there. Pixels that map outside must keep their old
                // value.
                const int sx = x - c.x + r.left, sy = y - c.y + r.top;
                const bool inside = c.copies && sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom;
                const uint32_t want = inside ? s[sy * SW + sx] : before[y * DW + x];
                wrong += after[y * DW + x] != want;
            }
        EXPECT_EQ(wrong, 0);
        src.Release();
        dst.Release();
    }
}

TEST_F(Display, BlitToAndFromTheBackBufferIgnoresTheCallersGLState)
{
    BuildDevice();
    TDirectDrawSurface sprite, grab;
    sprite.Init(E_SURFACE_OFFSCREEN, m_Draw.GetDDraw(), 24, 10);
    grab.Init(E_SURFACE_OFFSCREEN, m_Draw.GetDDraw(), W, H);
    Fill(sprite.GetSurface(), 7);
    const std::vector<uint32_t> s = Pixels(sprite.GetSurface());

    glDrawBuffer(GL_BACK);
    // Blue gives a known background, 0x0000FF, for every pixel the blit should leave alone.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // State that would change drawn pixels if the copy went through it.
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glEnable(GL_BLEND);
    // Added to the blue background, each sprite pixel would end up with blue at 255.
    glBlendFunc(GL_ONE, GL_ONE);
    // Would draw each pixel as a 2 by 2 block.
    glPixelZoom(2.0f, 2.0f);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glEnable(GL_SCISSOR_TEST);
    // Would cut away everything but the bottom-left pixel of the window.
    glScissor(0, 0, 1, 1);

    // A 20 by 8 block that lands on columns 100 to 119 and rows 30 to 37, counted from the top.
    RECT r = {2, 1, 22, 9};
    const int X = 100, Y = 30;
    m_Back.Blit(&sprite, r, X, Y);
    // The blit may change state while it works but has to put it back, as the caller goes on
    // drawing with it.
    EXPECT_TRUE(glIsEnabled(GL_FOG) && glIsEnabled(GL_BLEND) && glIsEnabled(GL_SCISSOR_TEST));
    GLint align = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 8);
    glDisable(GL_SCISSOR_TEST);

    const std::vector<uint32_t> fb = BackBuffer();
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int sx = x - X + r.left, sy = y - Y + r.top;
            const bool inside = sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom;
            wrong += fb[y * W + x] != (inside ? s[sy * 24 + sx] & 0xFFFFFF : 0x0000FFu);
        }
    EXPECT_EQ(wrong, 0) << "top-left origin, exact colours, nothing outside the rectangle";

    // And back: the whole back buffer into memory, top row first.
    RECT all = {0, 0, W, H};
    // Reads through the wrapper what BackBuffer read through GL, so the two must agree on row
    // order as well as colour. Alpha is masked off because BackBuffer drops it too.
    grab.Blit(&m_Back, all, 0, 0);
    std::vector<uint32_t> g = Pixels(grab.GetSurface());
    for (uint32_t &p : g)
        p &= 0xFFFFFF;
    EXPECT_EQ(g, fb);

    // A part of it away from the top and left edges, to another place: rows must not be counted
    // from the bottom (only a whole-height read hides that).
    const RECT part = {X - 5, Y - 3, X + 17, Y + 6};
    // The part is 22 by 9 and starts 5 columns left of and 3 rows above the sprite, so it holds
    // both background and sprite pixels. At (2, 3) it covers columns 2 to 23 and rows 3 to 11 of
    // the 30 by 14 surface, which leaves a border on every side to show stray writes.
    const int PX = 2, PY = 3, PW = 30, PH = 14;
    TDirectDrawSurface small;
    small.Init(E_SURFACE_OFFSCREEN, m_Draw.GetDDraw(), PW, PH);
    Fill(small.GetSurface(), 200);
    const std::vector<uint32_t> before = Pixels(small.GetSurface());
    RECT rp = part;
    small.Blit(&m_Back, rp, PX, PY);
    const std::vector<uint32_t> got = Pixels(small.GetSurface());
    ASSERT_EQ(got.size(), size_t(PW * PH));
    wrong = 0;
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
            // Pixel (7, 6) here maps to (100, 30) in the back buffer, the sprite's first pixel,
            // and (2, 3) maps to (95, 27), which is background.
            const int sx = x - PX + part.left, sy = y - PY + part.top;
            const bool inside = sx >= part.left && sx < part.right && sy >= part.top && sy < part.bottom;
            wrong +=
                (got[y * PW + x] & 0xFFFFFF) != (inside ? fb[sy * W + sx] : before[y * PW + x] & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
    small.Release();
    sprite.Release();
    grab.Release();
}

// The references a surface's copies hold: one each, given back when the copy goes, so the
// primary can be made again once the original and every copy are released.
TEST_F(Display, SurfaceCopiesHoldAndGiveBackTheirOwnReference)
{
    m_Draw.Init(E_DISPLAY_FULLSCREEN, m_Window);
    IDirectDraw7 *dd = m_Draw.GetDDraw();
    m_Front.Init(E_SURFACE_PRIMARY, dd);
    IDirectDrawSurface7 *primary = m_Front.GetSurface();
    ASSERT_NE(primary, nullptr);
    // Release returns the count that is left, so an AddRef and Release pair reads it without
    // changing it.
    auto refs = [](IDirectDrawSurface7 *s) {
        s->AddRef();
        return s->Release();
    };
    // The starting count is measured, not assumed to be 1, and the checks below are relative to
    // it.
    const unsigned long alone = refs(primary);
    {
        TDirectDrawSurface copy(m_Front), assigned, reassigned;
        EXPECT_EQ(refs(primary), alone + 1);
        // The copy above added one, and these two assignments to empty wrappers add one each, for
        // three. Replacing one reference with another to the same surface, and assigning a wrapper
        // to itself, must then leave the count at three.
        assigned = m_Front;
        reassigned = copy;
        reassigned = assigned; // the reference it held goes back before it takes the new one
        assigned = assigned;
        EXPECT_EQ(refs(primary), alone + 3);
        // The original let go, the copies still reach a working surface.
        m_Front.Release();
        EXPECT_EQ(refs(primary), alone + 2);
        DDSURFACEDESC2 d = {};
        d.dwSize = sizeof d;
        EXPECT_EQ(copy.GetSurface()->GetSurfaceDesc(&d), DD_OK);
        EXPECT_EQ(d.dwWidth, static_cast<DWORD>(W));
        // A second primary while one lives is refused.
        TDirectDrawSurface second;
        // Refused although the original wrapper has let go, because the two copies still keep the
        // primary alive. When the block ends their destructors give those references back, which
        // is what lets the next primary be made.
        second.Init(E_SURFACE_PRIMARY, dd);
        EXPECT_EQ(second.GetSurface(), nullptr);
    }
    // Copies passed by value and dropped leave nothing behind either.
    TDirectDrawSurface again;
    again.Init(E_SURFACE_PRIMARY, dd);
    ASSERT_NE(again.GetSurface(), nullptr);
    // The parameter holds its own reference for the length of the call. The returned pointer adds
    // none and is used only for the comparison.
    auto byValue = [](TDirectDrawSurface s) { return s.GetSurface(); };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(byValue(again), again.GetSurface());
    again.Release();
    // Works only if no reference to the previous primary is left, so one leaked by the by-value
    // calls would show here.
    m_Front.Init(E_SURFACE_PRIMARY, dd);
    EXPECT_NE(m_Front.GetSurface(), nullptr);
}

TEST_F(Display, DeviceViewportIsTheDisplayModeAndTheFirstDeviceIsTaken)
{
    BuildDevice();
    DDSURFACEDESC2 mode = {};
    mode.dwSize = sizeof mode;
    ASSERT_EQ(m_Draw.GetDDraw()->GetDisplayMode(&mode), DD_OK);
    ASSERT_GT(mode.dwWidth, 0u);
    // GL returns x, y, width and height in this order.
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[0], 0);
    EXPECT_EQ(vp[1], 0);
    EXPECT_EQ(DWORD(vp[2]), mode.dwWidth);
    EXPECT_EQ(DWORD(vp[3]), mode.dwHeight);
    GLfloat range[2];
    glGetFloatv(GL_DEPTH_RANGE, range);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 1.0f);
    // Mesa offers vertex buffer objects, so the transform-and-lighting device is the one made.
    D3DDEVICEDESC7 caps;
    ASSERT_EQ(m_Device->GetCaps(&caps), D3D_OK);
    EXPECT_TRUE(caps.deviceGUID == IID_IDirect3DTnLHalDevice);
}

// Init again keeps the Direct3D object and device it made and makes no others: once the caller
// releases those two, DirectDraw holds no more references than before the first Init.
TEST_F(Display, InitAgainKeepsItsDeviceAndMakesNoOther)
{
    ASSERT_TRUE(m_Draw.SetDisplayMode(W, H, DesktopBits(m_Desktop)));
    m_Draw.Init(E_DISPLAY_FULLSCREEN, m_Window);
    IDirectDraw7 *dd = m_Draw.GetDDraw();
    ASSERT_NE(dd, nullptr);
    m_Front.Init(E_SURFACE_PRIMARY, dd);
    m_Back.Init(E_SURFACE_BACKBUFFER, dd, &m_Front);
    ASSERT_NE(m_Back.GetSurface(), nullptr);
    auto refs = [dd] {
        dd->AddRef();
        return dd->Release();
    };
    // Measured after the surfaces are made, so that only references taken for Direct3D can change
    // the count.
    const unsigned long before = refs();
    TDirect3D d3d;
    d3d.SetLPDIRECTDRAW7(dd);
    d3d.SetRenderSurface(m_Back.GetSurface());
    d3d.Init();
    m_D3D = d3d.GetD3D();
    m_Device = d3d.GetD3DDevice();
    ASSERT_NE(m_Device, nullptr);
    // Shrinks the viewport so that the second Init has something to undo. Otherwise the size left
    // by the first would pass the check even if nothing was set.
    glViewport(0, 0, 1, 1);
    d3d.Init();
    EXPECT_EQ(d3d.GetD3D(), m_D3D);
    EXPECT_EQ(d3d.GetD3DDevice(), m_Device);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], W) << "the viewport is set again";
    // Zero means this was the only reference, so the second Init added none to the device. The
    // same holds for the Direct3D object below, which is released after the device made from it.
    EXPECT_EQ(m_Device->Release(), 0u);
    m_Device = nullptr;
    EXPECT_EQ(m_D3D->Release(), 0u);
    m_D3D = nullptr;
    EXPECT_EQ(refs(), before);
}

// Runs in a fresh process whose Mesa hides vertex buffer objects; the exit code tells what came.
[[noreturn]] void MakeDeviceWithoutVertexBuffers()
{
    // Mesa reads the override while setting up a context, so it has to be in the environment
    // before any GL work in this process.
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_ARB_vertex_buffer_object", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_DisplayMode desktop;
    // _Exit ends the process at once, without destructors or exit handlers, so only the code gets
    // back to the parent: 10 no video, 14 mode refused, 11 no device or caps, 12 wrong viewport,
    // 13 another device than expected, 0 success.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || SDL_GetDesktopDisplayMode(0, &desktop) != 0)
        std::_Exit(10);
    const int W = desktop.w, H = desktop.h;
    SDL_Window *w = SDL_CreateWindow("fallback", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    TDirectDraw dd;
    if (!dd.SetDisplayMode(W, H, DesktopBits(desktop)))
        std::_Exit(14);
    dd.Init(E_DISPLAY_FULLSCREEN, w);
    TDirectDrawSurface front, back;
    front.Init(E_SURFACE_PRIMARY, dd.GetDDraw());
    back.Init(E_SURFACE_BACKBUFFER, dd.GetDDraw(), &front);
    TDirect3D d3d;
    d3d.SetLPDIRECTDRAW7(dd.GetDDraw());
    d3d.SetRenderSurface(back.GetSurface());
    d3d.Init();
    D3DDEVICEDESC7 caps;
    if (!d3d.GetD3DDevice() || d3d.GetD3DDevice()->GetCaps(&caps) != D3D_OK)
        std::_Exit(11);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[2] != W || vp[3] != H)
        std::_Exit(12);
    // The hardware device without transform and lighting is the fallback looked for. Any other
    // device means that the first choice was made after all.
    std::_Exit(caps.deviceGUID == IID_IDirect3DHALDevice ? 0 : 13);
}

// Uses plain TEST because the child builds its own window and needs nothing from the fixture.
// GoogleTest does not allow TEST and TEST_F in one suite, hence the separate suite name.
TEST(DisplayFallback, ThePlainDeviceIsMadeWhenTheFirstFails)
{
    // The threadsafe style runs the test program anew for the child instead of continuing a fork,
    // so no GL library state from earlier tests is carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MakeDeviceWithoutVertexBuffers(), testing::ExitedWithCode(0), "");
}

TEST_F(Display, WithoutADeviceInitStopsAndSetsNoViewport)
{
    m_Draw.Init(E_DISPLAY_FULLSCREEN, m_Window);
    TDirectDrawSurface memory;
    memory.Init(E_SURFACE_OFFSCREEN, m_Draw.GetDDraw(), 64, 64);
    ASSERT_NE(memory.GetSurface(), nullptr);
    // A context of the test's own, to see that nothing touches its viewport.
    SDL_GLContext ctx = SDL_GL_CreateContext(m_Window);
    ASSERT_NE(ctx, nullptr);
    // Unlikely numbers act as a marker. Creating the context also made it current, so this
    // viewport belongs to it, and any viewport set by Init would replace them.
    glViewport(3, 4, 5, 6);

    const struct {
        const char *name;
        IDirectDraw7 *dd;
        IDirectDrawSurface7 *surface;
        bool hasD3D;
    } cases[] = {
        {"no DirectDraw", nullptr, nullptr, false},
        {"no render surface", m_Draw.GetDDraw(), nullptr, true},
        {"a memory surface", m_Draw.GetDDraw(), memory.GetSurface(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TDirect3D d3d;
        d3d.SetLPDIRECTDRAW7(c.dd);
        d3d.SetRenderSurface(c.surface);
        d3d.Init();
        // With a DirectDraw object the Direct3D object is made even if the device then fails, so
        // GetD3D alone does not mean that rendering is possible.
        EXPECT_EQ(d3d.GetD3D() != nullptr, c.hasD3D);
        EXPECT_EQ(d3d.GetD3DDevice(), nullptr);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(std::vector<GLint>(vp, vp + 4), (std::vector<GLint>{3, 4, 5, 6}));
        // The caller owns the Direct3D object here too, although no device came with it.
        if (d3d.GetD3D())
            d3d.GetD3D()->Release();
    }
    memory.Release();
    SDL_GL_MakeCurrent(m_Window, nullptr);
    SDL_GL_DeleteContext(ctx);
}

TEST_F(Display, FogSettersLeaveTheMatchingGLFog)
{
    BuildDevice();
    TDirect3DFog fog;
    fog.SetD3DDevice(m_Device);
    EXPECT_EQ(fog.GetD3DDevice(), m_Device);
    EXPECT_FALSE(glIsEnabled(GL_FOG)) << "a new device starts with fog off";

    auto fogMode = [] {
        GLint m = 0;
        glGetIntegerv(GL_FOG_MODE, &m);
        return m;
    };
    auto fogf = [](GLenum what) {
        GLfloat v = 0;
        glGetFloatv(what, &v);
        return v;
    };

    fog.SetMode(D3DFOG_LINEAR);
    fog.SetStart(12.5f);
    fog.SetEnd(300.0f);
    // The colour is packed as alpha, red, green, blue: 0x80FF4020 gives red 1.0, green 64/255,
    // blue 32/255 and alpha 128/255. GL wants them in the order red, green, blue, alpha.
    fog.SetColor(0x80FF4020);
    EXPECT_FALSE(glIsEnabled(GL_FOG)) << "not enabled yet";
    fog.Enable();
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_EQ(fogMode(), GL_LINEAR);
    EXPECT_EQ(fogf(GL_FOG_START), 12.5f);
    EXPECT_EQ(fogf(GL_FOG_END), 300.0f);
    GLfloat color[4];
    glGetFloatv(GL_FOG_COLOR, color);
    EXPECT_NEAR(color[0], 1.0f, 1e-6);
    EXPECT_NEAR(color[1], 0x40 / 255.0f, 1e-6);
    EXPECT_NEAR(color[2], 0x20 / 255.0f, 1e-6);
    EXPECT_NEAR(color[3], 0x80 / 255.0f, 1e-6);
    DWORD bits = 0;
    ASSERT_EQ(m_Device->GetRenderState(D3DRENDERSTATE_FOGSTART, &bits), D3D_OK);
    float start;
    // Render states are DWORDs, so the float is passed as its bit pattern and not converted to an
    // integer: 12.5 is 0x41480000. memcpy reads it back without breaking the aliasing rules.
    std::memcpy(&start, &bits, sizeof start);
    EXPECT_EQ(start, 12.5f) << "the float travels as its bits";

    const struct {
        D3DFOGMODE mode;
        GLint gl;
    } modes[] = {{D3DFOG_EXP, GL_EXP}, {D3DFOG_EXP2, GL_EXP2}, {D3DFOG_LINEAR, GL_LINEAR}};
    for (const auto &m : modes) {
        fog.SetMode(m.mode);
        EXPECT_EQ(fogMode(), m.gl);
        EXPECT_TRUE(glIsEnabled(GL_FOG));
    }
    // GL fog is on only while fog is enabled and the mode is not NONE. The enable survives this
    // call, so choosing EXP next turns fog on again without another Enable.
    fog.SetMode(D3DFOG_NONE);
    EXPECT_FALSE(glIsEnabled(GL_FOG)) << "no table mode, no pixel fog";
    fog.SetMode(D3DFOG_EXP);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    fog.Disable();
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    ASSERT_EQ(m_Device->GetRenderState(D3DRENDERSTATE_FOGENABLE, &bits), D3D_OK);
    EXPECT_EQ(bits, DWORD(FALSE));

    // Drawn through: a quad far away in linear fog takes the fog colour.
    fog.SetMode(D3DFOG_LINEAR);
    // The quad lies at distance 5, so the linear factor (end - distance) / (end - start) is (1 -
    // 5) / 1 = -4, clamped to 0. Nothing of the quad's own colour is left.
    fog.SetStart(0.0f);
    fog.SetEnd(1.0f);
    fog.SetColor(0xFF00FF00);
    fog.Enable();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near and far planes at 0.5 and 10 keep the quad at z = -5 in view, and the unit square
    // makes it fill the whole window.
    glOrtho(-1, 1, -1, 1, 0.5, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With texturing and lighting off, the quad's own colour is plain red, so a green pixel can
    // only come from fog.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 0, 0);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -5);
    glVertex3f(1, -1, -5);
    glVertex3f(1, 1, -5);
    glVertex3f(-1, 1, -5);
    glEnd();
    // One pixel in the centre is enough, as the quad covers the window and lies at a single depth.
    EXPECT_EQ(BackBuffer()[(H / 2) * W + W / 2], 0x00FF00u);

    // Without a device the setters only remember.
    TDirect3DFog loose;
    // Asks for the opposite of what the attached fog object left in GL, enabled and linear, so any
    // call that got through would change one of the two checks.
    loose.SetMode(D3DFOG_EXP);
    loose.Disable();
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_EQ(fogMode(), GL_LINEAR);
}

} // namespace
