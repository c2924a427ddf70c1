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

constexpr HRESULT DD_OK = 0;                                   // done
constexpr HRESULT DDERR_GENERIC = -0x2201;                     // SDL or GL failed underneath
constexpr HRESULT DDERR_INVALIDPARAMS = -0x2202;               // a null, zero or contradictory argument
constexpr HRESULT DDERR_INVALIDOBJECT = -0x2203;               // not returned by this layer
constexpr HRESULT DDERR_INVALIDMODE = -0x2204;                 // no offered display mode matches
constexpr HRESULT DDERR_INVALIDCAPS = -0x2205;                 // neither a primary nor an off-screen surface
constexpr HRESULT DDERR_INVALIDRECT = -0x2206;                 // a rectangle empty or outside a surface
constexpr HRESULT DDERR_NOCOOPERATIVELEVELSET = -0x2207;       // no window: SetCooperativeLevel first
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = -0x2208;             // needs the exclusive full-screen level
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = -0x2209; // one primary surface at a time
constexpr HRESULT DDERR_NOTFLIPPABLE = -0x220A;   // Flip on a surface that is no flipping primary
constexpr HRESULT DDERR_NOTFOUND = -0x220B;       // no attached surface with those caps
constexpr HRESULT DDERR_SURFACEBUSY = -0x220C;    // the surface is locked
constexpr HRESULT DDERR_NOTLOCKED = -0x220D;      // Unlock without Lock
constexpr HRESULT DDERR_UNSUPPORTED = -0x220E;    // Lock on a window surface, or SDL refused a mode
constexpr HRESULT DDERR_OUTOFMEMORY = -0x220F;    // no memory for the pixels
constexpr HRESULT DDERR_NODIRECTDRAWHW = -0x2210; // no video system or no GL context for the window
constexpr HRESULT DDERR_NOAGGREGATION = -0x2211;  // an outer object was given; none is supported
constexpr HRESULT DDERR_NOINTERFACE = -0x2212;    // QueryInterface for an unknown interface

// Cooperative levels: DDSCL_NORMAL, or DDSCL_FULLSCREEN together with DDSCL_EXCLUSIVE.
enum : DWORD {
    DDSCL_FULLSCREEN = 0x01,  // the window covers the screen
    DDSCL_ALLOWREBOOT = 0x02, // accepted and ignored
    DDSCL_NORMAL = 0x08,      // an ordinary window; leaves full screen
    DDSCL_EXCLUSIVE = 0x10,   // the display mode may be switched
    DDSCL_ALLOWMODEX = 0x40,  // accepted and ignored
};

// Which fields of a DDSURFACEDESC2 are valid.
enum : DWORD {
    DDSD_CAPS = 0x001,            // ddsCaps
    DDSD_HEIGHT = 0x002,          // dwHeight
    DDSD_WIDTH = 0x004,           // dwWidth
    DDSD_PITCH = 0x008,           // lPitch
    DDSD_BACKBUFFERCOUNT = 0x020, // dwBackBufferCount
    DDSD_LPSURFACE = 0x800,       // lpSurface
    DDSD_PIXELFORMAT = 0x1000,    // ddpfPixelFormat
    DDSD_REFRESHRATE = 0x40000,   // dwRefreshRate
};

// Surface capabilities (DDSCAPS2::dwCaps).
enum : DWORD {
    DDSCAPS_BACKBUFFER = 0x0004,     // the primary's back buffer (GetAttachedSurface)
    DDSCAPS_COMPLEX = 0x0008,        // a primary with a back buffer attached
    DDSCAPS_FLIP = 0x0010,           // a primary that flips (needs the exclusive level)
    DDSCAPS_FRONTBUFFER = 0x0020,    // set on every primary surface made
    DDSCAPS_OFFSCREENPLAIN = 0x0040, // a surface in memory (needs width and height)
    DDSCAPS_PRIMARYSURFACE = 0x0200, // the window's GL buffers
    DDSCAPS_3DDEVICE = 0x2000,       // a surface Direct3D may draw on (d3d7.h)
    DDSCAPS_SYSTEMMEMORY = 0x0800,   // accepted and ignored: every off-screen surface is in memory
    DDSCAPS_VIDEOMEMORY = 0x4000,    // accepted and ignored
};

enum : DWORD { DDPF_RGB = 0x40 }; // DDPIXELFORMAT::dwFlags: an RGB format (always)
// BltFast flags, accepted and ignored: copies never use a colour key and never wait.
enum : DWORD { DDBLTFAST_NOCOLORKEY = 0x0, DDBLTFAST_WAIT = 0x10 };
// Lock flags, accepted and ignored: a lock never waits, and the pixels may be read and written.
enum : DWORD { DDLOCK_WAIT = 0x1, DDLOCK_READONLY = 0x10, DDLOCK_WRITEONLY = 0x20 };
enum : DWORD { DDFLIP_WAIT = 0x1 }; // Flip flag, accepted and ignored
// What an EnumDisplayModes callback returns: stop, or go on to the next mode.
enum : HRESULT { DDENUMRET_CANCEL = 0, DDENUMRET_OK = 1 };

// A pixel format: always 32-bit XRGB for surfaces; a display mode's depth for modes.
struct DDPIXELFORMAT {
    DWORD dwSize;            // sizeof(DDPIXELFORMAT)
    DWORD dwFlags;           // DDPF_RGB
    DWORD dwRGBBitCount;     // bits per pixel
    DWORD dwRBitMask;        // the red bits
    DWORD dwGBitMask;        // the green bits
    DWORD dwBBitMask;        // the blue bits
    DWORD dwRGBAlphaBitMask; // the alpha bits (0: none)
};

// Surface capabilities: DDSCAPS_ bits.
struct DDSCAPS2 {
    DWORD dwCaps; // DDSCAPS_ bits
};

// Describes a surface or a display mode; dwFlags (DDSD_ bits) says which fields count.
struct DDSURFACEDESC2 {
    DWORD dwSize;                  // sizeof(DDSURFACEDESC2)
    DWORD dwFlags;                 // DDSD_ bits
    DWORD dwHeight;                // rows, in pixels
    DWORD dwWidth;                 // columns, in pixels
    long lPitch;                   // bytes from one row to the next
    DWORD dwBackBufferCount;       // back buffers of a flipping primary: exactly 1
    DWORD dwRefreshRate;           // a display mode's rate in Hz (0: any, or unknown)
    void *lpSurface;               // the first pixel, from Lock
    DDPIXELFORMAT ddpfPixelFormat; // the pixel format
    DDSCAPS2 ddsCaps;              // capabilities
};

// A surface: the window's front or back buffer, or 32-bit XRGB pixels in memory.
struct IDirectDrawSurface7 : IUnknown {
    // The primary's back buffer, with a reference added, for caps {DDSCAPS_BACKBUFFER};
    // DDERR_NOTFOUND for a surface without one or caps it does not have.
    virtual HRESULT GetAttachedSurface(DDSCAPS2 *caps, IDirectDrawSurface7 **out) = 0;
    // Copies sourceRect of source (null: all of it) to (x, y) of this surface, unclipped:
    // DDERR_INVALIDRECT when either rectangle leaves its surface, DDERR_SURFACEBUSY when locked.
    virtual HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7 *source, RECT *sourceRect, DWORD flags) = 0;
    // Shows the back buffer (swaps the window's GL buffers); target and flags are ignored.
    virtual HRESULT Flip(IDirectDrawSurface7 *target, DWORD flags) = 0;
    // Memory surfaces only; rect null for the whole surface.
    virtual HRESULT Lock(RECT *rect, DDSURFACEDESC2 *desc, DWORD flags, HANDLE event) = 0;
    // Ends a Lock; DDERR_NOTLOCKED without one.
    virtual HRESULT Unlock(RECT *rect) = 0;
    // Size, pitch, 32-bit format and caps of the surface.
    virtual HRESULT GetSurfaceDesc(DDSURFACEDESC2 *desc) = 0;
};

// Returns DDENUMRET_OK to go on, DDENUMRET_CANCEL to stop.
typedef HRESULT (*LPDDENUMMODESCALLBACK2)(DDSURFACEDESC2 *mode, void *context);

// The display: its mode and the surfaces on it.
struct IDirectDraw7 : IUnknown {
    // IID_IDirect3D7 gives the Direct3D object (d3d7.h).
    virtual HRESULT QueryInterface(REFIID iid, void **out) = 0;
    // DDSCL_NORMAL, or DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE with a window (else
    // DDERR_INVALIDPARAMS); DDERR_UNSUPPORTED when SDL cannot make the window full-screen.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    // Switches to an offered mode of that width, height, depth and refresh rate (0: any);
    // DDERR_NOEXCLUSIVEMODE without the exclusive level, DDERR_INVALIDMODE for no such mode.
    virtual HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh, DWORD flags) = 0;
    // Back to the desktop mode; always DD_OK.
    virtual HRESULT RestoreDisplayMode() = 0;
    // The display's current mode: width, height, depth and refresh rate.
    virtual HRESULT GetDisplayMode(DDSURFACEDESC2 *desc) = 0;
    // The filter's width, height and refresh rate count where its flags say so.
    virtual HRESULT EnumDisplayModes(DWORD flags, DDSURFACEDESC2 *filter, void *context,
                                     LPDDENUMMODESCALLBACK2 callback) = 0;
    // A primary surface (DDSCAPS_PRIMARYSURFACE, one at a time, after SetCooperativeLevel) or an
    // off-screen one (DDSCAPS_OFFSCREENPLAIN with width and height, 1 to 16384 each).
    virtual HRESULT CreateSurface(DDSURFACEDESC2 *desc, IDirectDrawSurface7 **out, IUnknown *outer) = 0;
};

typedef IDirectDraw7 *LPDIRECTDRAW7;               // the display by pointer
typedef IDirectDrawSurface7 *LPDIRECTDRAWSURFACE7; // a surface by pointer

extern const GUID IID_IDirectDraw7; // the display interface, for DirectDrawCreateEx

// driver must be null (the display SDL opens); iid must be IID_IDirectDraw7.
HRESULT DirectDrawCreateEx(GUID *driver, void **out, REFIID iid, IUnknown *outer);
