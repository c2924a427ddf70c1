// ddraw7: display modes and surfaces with the DirectDraw 7 call shape, on SDL2 and OpenGL.
//
//   IDirectDraw7 *dd;
//   DirectDrawCreateEx(nullptr, (void **)&dd, IID_IDirectDraw7, nullptr);
//   dd->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
//   dd->SetDisplayMode(800, 600, 32, 0, 0);
//   DDSURFACEDESC2 d = {};  d.dwSize = sizeof d;
//   d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;  d.dwBackBufferCount = 1;
//   d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
//   IDirectDrawSurface7 *front, *back;
//   dd->CreateSurface(&d, &front, nullptr);
//   DDSCAPS2 caps = {DDSCAPS_BACKBUFFER};  front->GetAttachedSurface(&caps, &back);
//   back->BltFast(x, y, sprite, &rect, DDBLTFAST_NOCOLORKEY);  front->Flip(nullptr, 0);
//
// The window (HWND) is an SDL window. The exclusive full-screen level makes it cover the screen
// at the desktop mode; SetDisplayMode switches the display to an offered mode (same width,
// height and bit depth): the modes SDL lists for the display and always its desktop mode. The
// mode is restored by RestoreDisplayMode, by releasing the DirectDraw object, by the normal
// level, and at process exit.
//
// The primary surface and its back buffer are the window's OpenGL front and back buffers: the
// primary adopts the window's current GL context or creates one (the window needs
// SDL_WINDOW_OPENGL), and Flip swaps buffers. Off-screen surfaces live in memory as 32-bit
// XRGB pixels, top row first; Lock gives their address and pitch. BltFast copies a rectangle
// between any two surfaces without clipping: a rectangle outside either surface is refused
// with DDERR_INVALIDRECT. d3d7.h adds the Direct3D device on these surfaces.
#pragma once

#include <cstdint>

#include "wintypes.h"

constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = -0x2201;
constexpr HRESULT DDERR_INVALIDPARAMS = -0x2202;
constexpr HRESULT DDERR_INVALIDOBJECT = -0x2203;
constexpr HRESULT DDERR_INVALIDMODE = -0x2204;
constexpr HRESULT DDERR_INVALIDCAPS = -0x2205;
constexpr HRESULT DDERR_INVALIDRECT = -0x2206;
constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = -0x2207;
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = -0x2208;
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = -0x2209;
constexpr HRESULT DDERR_NOTFLIPPABLE = -0x220A;
constexpr HRESULT DDERR_NOTFOUND = -0x220B;
constexpr HRESULT DDERR_SURFACEBUSY = -0x220C;
constexpr HRESULT DDERR_NOTLOCKED = -0x220D;
constexpr HRESULT DDERR_UNSUPPORTED = -0x220E;
constexpr HRESULT DDERR_OUTOFMEMORY = -0x220F;
constexpr HRESULT DDERR_NODIRECTDRAWHW = -0x2210;
constexpr HRESULT DDERR_NOAGGREGATION = -0x2211;
constexpr HRESULT DDERR_NOINTERFACE = -0x2212;

// Cooperative levels: DDSCL_NORMAL, or DDSCL_FULLSCREEN together with DDSCL_EXCLUSIVE.
enum : DWORD {
    DDSCL_FULLSCREEN = 0x01,
    DDSCL_ALLOWREBOOT = 0x02,
    DDSCL_NORMAL = 0x08,
    DDSCL_EXCLUSIVE = 0x10,
    DDSCL_ALLOWMODEX = 0x40,
};

// Which fields of a DDSURFACEDESC2 are valid.
enum : DWORD {
    DDSD_CAPS = 0x001,
    DDSD_HEIGHT = 0x002,
    DDSD_WIDTH = 0x004,
    DDSD_PITCH = 0x008,
    DDSD_BACKBUFFERCOUNT = 0x020,
    DDSD_LPSURFACE = 0x800,
    DDSD_PIXELFORMAT = 0x1000,
    DDSD_REFRESHRATE = 0x40000,
};

enum : DWORD {
    DDSCAPS_BACKBUFFER = 0x0004,
    DDSCAPS_COMPLEX = 0x0008,
    DDSCAPS_FLIP = 0x0010,
    DDSCAPS_FRONTBUFFER = 0x0020,
    DDSCAPS_OFFSCREENPLAIN = 0x0040,
    DDSCAPS_PRIMARYSURFACE = 0x0200,
    DDSCAPS_3DDEVICE = 0x2000,
    DDSCAPS_SYSTEMMEMORY = 0x0800,
    DDSCAPS_VIDEOMEMORY = 0x4000,
};

enum : DWORD { DDPF_RGB = 0x40 };
enum : DWORD { DDBLTFAST_NOCOLORKEY = 0x0, DDBLTFAST_WAIT = 0x10 };
enum : DWORD { DDLOCK_WAIT = 0x1, DDLOCK_READONLY = 0x10, DDLOCK_WRITEONLY = 0x20 };
enum : DWORD { DDFLIP_WAIT = 0x1 };
enum : HRESULT { DDENUMRET_CANCEL = 0, DDENUMRET_OK = 1 };

struct DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwRGBBitCount;
    DWORD dwRBitMask, dwGBitMask, dwBBitMask, dwRGBAlphaBitMask;
};

struct DDSCAPS2 {
    DWORD dwCaps;
};

struct DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    long lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    void *lpSurface;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
};

struct IDirectDrawSurface7 : IUnknown {
    virtual HRESULT GetAttachedSurface(DDSCAPS2 *caps, IDirectDrawSurface7 **out) = 0;
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7 *source, RECT *sourceRect, DWORD flags) = 0;
    virtual HRESULT Flip(IDirectDrawSurface7 *target, DWORD flags) = 0;
    // Memory surfaces only; rect null for the whole surface.
    virtual HRESULT Lock(RECT *rect, DDSURFACEDESC2 *desc, DWORD flags, HANDLE event) = 0;
    virtual HRESULT Unlock(RECT *rect) = 0;
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2 *desc) = 0;
};

// Returns DDENUMRET_OK to go on, DDENUMRET_CANCEL to stop.
typedef HRESULT (*LPDDENUMMODESCALLBACK2)(DDSURFACEDESC2 *mode, void *context);

struct IDirectDraw7 : IUnknown {
    // IID_IDirect3D7 gives the Direct3D object (d3d7.h).
    virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh, DWORD flags) = 0;
    virtual HRESULT RestoreDisplayMode() = 0;
    virtual HRESULT GetDisplayMode(DDSURFACEDESC2 *desc) = 0;
    // The filter's width, height and refresh rate count where its flags say so.
    virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2 *filter, void *context,
                                     LPDDENUMMODESCALLBACK2 callback) = 0;
    virtual HRESULT CreateSurface(DDSURFACEDESC2 *desc, IDirectDrawSurface7 **out, IUnknown *outer) = 0;
};

typedef IDirectDraw7 *LPDIRECTDRAW7;
typedef IDirectDrawSurface7 *LPDIRECTDRAWSURFACE7;

extern const GUID IID_IDirectDraw7;

// driver must be null (the display SDL opens); iid must be IID_IDirectDraw7.
HRESULT DirectDrawCreateEx(GUID *driver, void **out, REFIID iid, IUnknown *outer);
