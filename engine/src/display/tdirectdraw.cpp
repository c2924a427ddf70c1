/*
 * Wraps DirectDraw 7 for choosing a display mode, making surfaces and copying rectangles between
 * them. TDirectDraw::SetDisplayMode checks a mode and stores it, and a full-screen Init then
 * switches to it, so the two are called in that order. The surfaces are made from the object
 * GetDDraw returns, the primary before its back buffer. Surfaces are reference counted: each
 * wrapper owns one reference, while the DirectDraw pointer it keeps is not counted.
 */
#include "tdirectdraw.h"

#include "ddraw7.h"

#include <cstring>

namespace
{

// Passed through the enumeration as its context: bits is the depth asked for, found is the answer.
struct ModeSearch {
    DWORD bits;
    bool found;
};

// DirectDraw has already matched width and height; the mode qualifies on its bit depth.
HRESULT QualifyingMode(DDSURFACEDESC2 *mode, void *context)
{
    ModeSearch *search = static_cast<ModeSearch *>(context);
    if ((mode->ddpfPixelFormat.dwFlags & DDPF_RGB) && mode->ddpfPixelFormat.dwRGBBitCount == search->bits) {
        search->found = true;
        // One match is enough, so this stops the enumeration.
        return DDENUMRET_CANCEL;
    }
    return DDENUMRET_OK;
}

} // namespace

TDirectDrawError::~TDirectDrawError() {}

// Since this does nothing, callers must clear pointers and return by themselves after reporting.
void TDirectDrawError::HandleError(long) {}

TDirectDraw::TDirectDraw() : m_hWnd(nullptr), m_pDirectDraw(nullptr), m_Width(0), m_Height(0), m_BitDepth(0)
{
}

TDirectDraw::~TDirectDraw() {}

void TDirectDraw::Init(EDisplayMode mode, HWND window)
{
    m_hWnd = window;
    HRESULT hr =
        DirectDrawCreateEx(nullptr, reinterpret_cast<void **>(&m_pDirectDraw), IID_IDirectDraw7, nullptr);
    if (FAILED(hr)) {
        HandleError(hr);
        m_pDirectDraw = nullptr;
        return; // nothing to set a level or mode on
    }
    if (mode != E_DISPLAY_FULLSCREEN)
        return;
    // Exclusive full-screen access comes first, because DirectDraw expects it before a mode
    // switch. A failure here is reported and the switch is still tried.
    hr = m_pDirectDraw->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT | DDSCL_EXCLUSIVE |
                                                        DDSCL_ALLOWMODEX);
    if (FAILED(hr))
        HandleError(hr);
    hr = m_pDirectDraw->SetDisplayMode(static_cast<DWORD>(m_Width), static_cast<DWORD>(m_Height),
                                       static_cast<DWORD>(m_BitDepth), 0, 0);
    if (FAILED(hr))
        HandleError(hr);
}

bool TDirectDraw::SetDisplayMode(int width, int height, int bits)
{
    // Checked before the casts below, which would turn -1 into 4294967295.
    if (width <= 0 || height <= 0 || bits <= 0)
        return false;
    // Usually called before Init; the modes can be listed without the final object.
    IDirectDraw7 *dd = m_pDirectDraw;
    if (!dd) {
        HRESULT hr = DirectDrawCreateEx(nullptr, reinterpret_cast<void **>(&dd), IID_IDirectDraw7, nullptr);
        if (FAILED(hr)) {
            HandleError(hr);
            return false;
        }
    }
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // Only width and height are flagged as filters, so modes of other depths are listed too;
    // QualifyingMode therefore compares the depth itself.
    desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddpfPixelFormat.dwSize = sizeof desc.ddpfPixelFormat;
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
    desc.ddpfPixelFormat.dwRGBBitCount = static_cast<DWORD>(bits);
    ModeSearch search = {static_cast<DWORD>(bits), false};
    HRESULT hr = dd->EnumDisplayModes(0, &desc, &search, QualifyingMode);
    if (FAILED(hr))
        HandleError(hr);
    // True only for the temporary object made above; the one Init made must stay alive.
    if (dd != m_pDirectDraw)
        dd->Release();
    // A refused request keeps the earlier mode: after 800 x 600 x 32 was accepted, a mode that is
    // not offered leaves those numbers for Init.
    if (search.found) {
        m_Width = width;
        m_Height = height;
        m_BitDepth = bits;
    }
    return search.found;
}

IDirectDraw7 *TDirectDraw::GetDDraw()
{
    return m_pDirectDraw;
}

TDirectDrawSurface::TDirectDrawSurface()
    : m_Type(E_SURFACE_NONE), m_pDirectDraw(nullptr), m_pSurface(nullptr), m_Width(0), m_Height(0)
{
}

TDirectDrawSurface::TDirectDrawSurface(const TDirectDrawSurface &other)
    : TDirectDrawError(other), m_Type(other.m_Type), m_pDirectDraw(other.m_pDirectDraw),
      m_pSurface(other.m_pSurface), m_Width(other.m_Width), m_Height(other.m_Height)
{
    // The copied pointer needs its own reference, because both destructors will release it.
    if (m_pSurface)
        m_pSurface->AddRef();
}

TDirectDrawSurface &TDirectDrawSurface::operator=(const TDirectDrawSurface &other)
{
    if (this == &other)
        return *this;
    // The new reference is taken before the old one is dropped. When two wrappers already share
    // one surface, its count goes from 2 to 3 and back to 2.
    if (other.m_pSurface)
        other.m_pSurface->AddRef();
    Release();
    m_Type = other.m_Type;
    m_pDirectDraw = other.m_pDirectDraw;
    m_pSurface = other.m_pSurface;
    m_Width = other.m_Width;
    m_Height = other.m_Height;
    return *this;
}

TDirectDrawSurface::~TDirectDrawSurface()
{
    Release(); // each copy holds a reference of its own; a forgotten one would pin the surface
}

void TDirectDrawSurface::Create(DDSURFACEDESC2 &desc)
{
    // Reached through the Init forms that create a surface, so a null DirectDraw object given to
    // them is reported here.
    if (!m_pDirectDraw) {
        HandleError(DDERR_INVALIDOBJECT);
        return;
    }
    HRESULT hr = m_pDirectDraw->CreateSurface(&desc, &m_pSurface, nullptr);
    if (FAILED(hr)) {
        HandleError(hr);
        m_pSurface = nullptr;
    }
}

void TDirectDrawSurface::Init(EDirectDrawSurfaceType type, IDirectDraw7 *directDraw)
{
    m_Type = type;
    Release(); // a second Init must not leak the first surface
    m_pDirectDraw = directDraw;
    if (type != E_SURFACE_PRIMARY)
        return;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    // DirectDraw reads only the fields flagged here, so a field added below needs its flag as
    // well.
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    Create(desc);
}

void TDirectDrawSurface::Init(EDirectDrawSurfaceType type, IDirectDraw7 *directDraw,
                              TDirectDrawSurface *primary)
{
    m_Type = type;
    Release();
    m_pDirectDraw = directDraw;
    if (type != E_SURFACE_BACKBUFFER)
        return;
    // Initialise the primary first: its back buffer was created along with it and is only looked
    // up here.
    if (!primary || !primary->m_pSurface) {
        HandleError(DDERR_INVALIDOBJECT);
        return;
    }
    DDSCAPS2 caps = {DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE};
    // GetAttachedSurface adds a reference to the surface it returns, which this wrapper's Release
    // gives back.
    HRESULT hr = primary->m_pSurface->GetAttachedSurface(&caps, &m_pSurface);
    if (FAILED(hr)) {
        HandleError(hr);
        m_pSurface = nullptr;
    }
}

void TDirectDrawSurface::Init(EDirectDrawSurfaceType type, IDirectDraw7 *directDraw, int width, int height)
{
    m_Type = type;
    Release();
    m_pDirectDraw = directDraw;
    // The size is stored even when the type makes no surface, and whether or not creation
    // succeeds.
    m_Width = width;
    m_Height = height;
    if (type != E_SURFACE_OFFSCREEN)
        return;
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    // A negative size becomes huge and is refused by CreateSurface.
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    Create(desc);
}

void TDirectDrawSurface::Blit(TDirectDrawSurface *source, RECT &rect, int x, int y)
{
    if (!m_pSurface || !source || !source->m_pSurface) {
        HandleError(DDERR_INVALIDOBJECT);
        return;
    }
    // DDBLTFAST_NOCOLORKEY copies every pixel of the rectangle, with no transparent colour. The
    // copy is not scaled: x and y place its top left corner.
    const HRESULT hr = m_pSurface->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), source->m_pSurface,
                                           &rect, DDBLTFAST_NOCOLORKEY);
    if (FAILED(hr))
        HandleError(hr);
}

IDirectDrawSurface7 *TDirectDrawSurface::GetSurface()
{
    return m_pSurface;
}

EDirectDrawSurfaceType TDirectDrawSurface::GetSurfaceType()
{
    return m_Type;
}

void TDirectDrawSurface::Release()
{
    if (m_pSurface) {
        m_pSurface->Release();
        // Clearing the pointer keeps the reference from being given back twice, as when the
        // destructor runs after an explicit Release.
        m_pSurface = nullptr;
    }
}

TDirectDrawBitmap::~TDirectDrawBitmap() {}

void TDirectDrawBitmap::Load(TDirectDrawSurface *, const char *) {}
