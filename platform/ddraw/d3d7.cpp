/*
 * Implements the Direct3D 7 object and its device on top of OpenGL. NewDirect3D hands out an
 * object whose CreateDevice finds the GL target behind a DirectDraw surface and builds a device
 * that shares ownership of it. The device turns viewport and fog settings into GL calls and keeps
 * its own copy of each accepted value, from which the getters answer. Setters make the target's
 * context current before touching GL, so a call fails without changing anything when that is
 * impossible. Both classes count references and delete themselves at zero.
 */
#include "d3d7.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <cstring>
#include <memory>

#include "glwindowtarget.h"

const GUID IID_IDirect3D7 = {0x3c9e71d0, 0x2a4b, 0x4f61, {0x8e, 0x0d, 0x57, 0x21, 0xb4, 0x6a, 0x07, 0x02}};
const GUID IID_IDirect3DHALDevice = {
    0x3c9e71d0, 0x2a4b, 0x4f61, {0x8e, 0x0d, 0x57, 0x21, 0xb4, 0x6a, 0x07, 0x03}};
const GUID IID_IDirect3DTnLHalDevice = {
    0x3c9e71d0, 0x2a4b, 0x4f61, {0x8e, 0x0d, 0x57, 0x21, 0xb4, 0x6a, 0x07, 0x04}};

namespace
{

using ddrawgl::GLTarget;
using ddrawgl::WindowSurfaceOf;

// Float render states travel as raw bits in a DWORD: 0x3F800000 is 1.0f, not a large integer.
// Copying the bytes avoids the undefined behaviour of reading one type through a pointer to
// another.
float FloatOf(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

DWORD BitsOf(float f)
{
    DWORD bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

class Device final : public IDirect3DDevice7
{
  public:
    Device(std::shared_ptr<GLTarget> target, GLenum buffer, const GUID &guid)
        : m_Target(std::move(target)), m_Buffer(buffer), m_Guid(guid)
    {
        int w, h;
        m_Target->Size(&w, &h);
        m_Viewport = D3DVIEWPORT7{0, 0, static_cast<DWORD>(w), static_cast<DWORD>(h), 0.0f, 1.0f};
        // The direct GL calls here rely on CreateDevice having made the target current just before
        // construction.
        glDrawBuffer(m_Buffer);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        // Going through SetRenderState brings GL and the stored copies into agreement; m_FogEnd,
        // for one, goes from 0 to the bits of 1.0f.
        SetRenderState(D3DRENDERSTATE_FOGENABLE, FALSE);
        SetRenderState(D3DRENDERSTATE_FOGCOLOR, 0);
        SetRenderState(D3DRENDERSTATE_FOGTABLEMODE, D3DFOG_NONE);
        SetRenderState(D3DRENDERSTATE_FOGSTART, BitsOf(0.0f));
        SetRenderState(D3DRENDERSTATE_FOGEND, BitsOf(1.0f));
        SetRenderState(D3DRENDERSTATE_FOGDENSITY, BitsOf(1.0f));
    }

    unsigned long AddRef() override { return ++m_Refs; }
    unsigned long Release() override
    {
        if (--m_Refs > 0)
            return m_Refs;
        delete this;
        return 0;
    }

    HRESULT GetCaps(D3DDEVICEDESC7 *desc) override
    {
        if (!desc)
            return D3DERR_INVALIDCALL;
        desc->dwDevCaps = D3DDEVCAPS_HWRASTERIZATION;
        if (m_Guid == IID_IDirect3DTnLHalDevice)
            desc->dwDevCaps |= D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        desc->deviceGUID = m_Guid;
        return D3D_OK;
    }

    HRESULT SetViewport(D3DVIEWPORT7 *vp) override
    {
        // GL clips a viewport larger than the window, and a window may take a moment to follow a
        // mode switch, so only the values themselves are checked.
        const DWORD most = 1u << 16;
        // The depth tests are written as negations so that a NaN, for which every ordered
        // comparison is false, is refused too. What passes satisfies 0 <= dvMinZ <= dvMaxZ <= 1.
        if (!vp || vp->dwWidth == 0 || vp->dwHeight == 0 || vp->dwX > most || vp->dwY > most ||
            vp->dwWidth > most || vp->dwHeight > most || !(vp->dvMinZ >= 0.0f) || !(vp->dvMaxZ <= 1.0f) ||
            vp->dvMinZ > vp->dvMaxZ)
            return D3DERR_INVALIDCALL;
        int w, h;
        m_Target->Size(&w, &h);
        if (!m_Target->MakeCurrent())
            return D3DERR_INVALIDDEVICE;
        // Stored only once the context is current, so a failed call leaves the previous viewport
        // in place.
        m_Viewport = *vp;
        // Direct3D measures y down from the top, GL up from the bottom. In a window 480 high, dwY
        // 100 with dwHeight 200 gives a GL y of 180. A viewport 600 high at dwY 0 wraps in the
        // unsigned subtraction and comes back as -120 after the cast, which keeps its top edge at
        // the window's top.
        glViewport(static_cast<GLint>(vp->dwX), static_cast<GLint>(h - vp->dwY - vp->dwHeight),
                   static_cast<GLsizei>(vp->dwWidth), static_cast<GLsizei>(vp->dwHeight));
        glDepthRange(vp->dvMinZ, vp->dvMaxZ);
        return D3D_OK;
    }

    HRESULT GetViewport(D3DVIEWPORT7 *vp) override
    {
        if (!vp)
            return D3DERR_INVALIDCALL;
        *vp = m_Viewport;
        return D3D_OK;
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        if (!m_Target->MakeCurrent())
            return D3DERR_INVALIDDEVICE;
        switch (state) {
        case D3DRENDERSTATE_FOGENABLE:
            // Only recorded here: GL fog depends on this flag and the table mode together, so it
            // is switched after the switch statement, and the two states may arrive in either
            // order.
            m_FogEnable = value != 0;
            break;
        case D3DRENDERSTATE_FOGTABLEMODE:
            // D3DFOG_LINEAR is the highest mode. D3DFOG_NONE passes but leaves GL's fog mode
            // alone, since fog is then disabled below.
            if (value > D3DFOG_LINEAR)
                return D3DERR_INVALIDCALL;
            m_FogMode = value;
            if (value == D3DFOG_EXP)
                glFogi(GL_FOG_MODE, GL_EXP);
            else if (value == D3DFOG_EXP2)
                glFogi(GL_FOG_MODE, GL_EXP2);
            else if (value == D3DFOG_LINEAR)
                glFogi(GL_FOG_MODE, GL_LINEAR);
            break;
        case D3DRENDERSTATE_FOGCOLOR: {
            // The colour is packed as ARGB while GL wants RGBA floats: 0xFF804020 becomes about
            // 0.50, 0.25, 0.13, 1.0.
            const GLfloat rgba[4] = {((value >> 16) & 0xFF) / 255.0f, ((value >> 8) & 0xFF) / 255.0f,
                                     (value & 0xFF) / 255.0f, ((value >> 24) & 0xFF) / 255.0f};
            glFogfv(GL_FOG_COLOR, rgba);
            m_FogColor = value;
            break;
        }
        case D3DRENDERSTATE_FOGSTART:
            glFogf(GL_FOG_START, FloatOf(value));
            m_FogStart = value;
            break;
        case D3DRENDERSTATE_FOGEND:
            glFogf(GL_FOG_END, FloatOf(value));
            m_FogEnd = value;
            break;
        case D3DRENDERSTATE_FOGDENSITY:
            glFogf(GL_FOG_DENSITY, FloatOf(value));
            m_FogDensity = value;
            break;
        default:
            return D3DERR_INVALIDCALL;
        }
        // Direct3D fogs pixels only with a table mode.
        if (m_FogEnable && m_FogMode != D3DFOG_NONE)
            glEnable(GL_FOG);
        else
            glDisable(GL_FOG);
        return D3D_OK;
    }

    // Answers from the stored values, so it needs no current context and returns float states bit
    // for bit as they were set.
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) override
    {
        if (!value)
            return D3DERR_INVALIDCALL;
        switch (state) {
        case D3DRENDERSTATE_FOGENABLE:
            *value = m_FogEnable ? TRUE : FALSE;
            break;
        case D3DRENDERSTATE_FOGTABLEMODE:
            *value = m_FogMode;
            break;
        case D3DRENDERSTATE_FOGCOLOR:
            *value = m_FogColor;
            break;
        case D3DRENDERSTATE_FOGSTART:
            *value = m_FogStart;
            break;
        case D3DRENDERSTATE_FOGEND:
            *value = m_FogEnd;
            break;
        case D3DRENDERSTATE_FOGDENSITY:
            *value = m_FogDensity;
            break;
        default:
            return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }

  private:
    unsigned long m_Refs = 1;
    // Shared ownership keeps the target alive for as long as the device exists.
    std::shared_ptr<GLTarget> m_Target;
    GLenum m_Buffer;
    GUID m_Guid;
    D3DVIEWPORT7 m_Viewport;
    bool m_FogEnable = false;
    DWORD m_FogMode = D3DFOG_NONE, m_FogColor = 0, m_FogStart = 0, m_FogEnd = 0, m_FogDensity = 0;
};

// Needs a current context. The name must match a whole space-separated word, so a longer extension
// name that merely begins with it does not count and the search moves on past it.
bool HasVertexBuffers()
{
    const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (!ext)
        return false;
    const char *name = "GL_ARB_vertex_buffer_object";
    const size_t len = std::strlen(name);
    for (const char *p = std::strstr(ext, name); p; p = std::strstr(p + len, name))
        if ((p == ext || p[-1] == ' ') && (p[len] == ' ' || p[len] == '\0'))
            return true;
    return false;
}

class Direct3D final : public IDirect3D7
{
  public:
    explicit Direct3D(IDirectDraw7 *dd) : m_DirectDraw(dd) { m_DirectDraw->AddRef(); }

    unsigned long AddRef() override { return ++m_Refs; }
    unsigned long Release() override
    {
        if (--m_Refs > 0)
            return m_Refs;
        // Gives back the reference taken in the constructor, which kept the DirectDraw object
        // alive until now.
        m_DirectDraw->Release();
        delete this;
        return 0;
    }

    HRESULT CreateDevice(REFCLSID which, IDirectDrawSurface7 *surface, IDirect3DDevice7 **out) override
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = nullptr;
        DWORD caps = 0;
        std::shared_ptr<GLTarget> target;
        GLenum buffer = GL_BACK;
        if (!WindowSurfaceOf(surface, &caps, &target, &buffer))
            return D3DERR_INVALIDCALL;
        if (!target || !(caps & DDSCAPS_3DDEVICE))
            return DDERR_INVALIDCAPS;
        if (which != IID_IDirect3DHALDevice && which != IID_IDirect3DTnLHalDevice)
            return D3DERR_INVALIDDEVICE;
        if (!target->MakeCurrent())
            return D3DERR_NOTAVAILABLE;
        // Tested after MakeCurrent because the extension string can only be read from a current
        // context.
        if (which == IID_IDirect3DTnLHalDevice && !HasVertexBuffers())
            return D3DERR_NOTAVAILABLE;
        *out = new Device(std::move(target), buffer, which);
        return D3D_OK;
    }

  private:
    unsigned long m_Refs = 1;
    IDirectDraw7 *m_DirectDraw;
};

} // namespace

// The new object starts with a count of one, which belongs to the caller, who ends it with
// Release.
IDirect3D7 *ddrawgl::NewDirect3D(IDirectDraw7 *dd)
{
    return new Direct3D(dd);
}
