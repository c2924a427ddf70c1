// d3d7: the Direct3D 7 device on a DirectDraw surface (ddraw7.h), as the window's GL context.
//
//   IDirect3D7 *d3d;
//   dd->QueryInterface(IID_IDirect3D7, (void **)&d3d);
//   IDirect3DDevice7 *dev;
//   if (FAILED(d3d->CreateDevice(IID_IDirect3DTnLHalDevice, back, &dev)))
//       d3d->CreateDevice(IID_IDirect3DHALDevice, back, &dev);
//   D3DVIEWPORT7 vp = {0, 0, 800, 600, 0.0f, 1.0f};
//   dev->SetViewport(&vp);
//   dev->SetRenderState(D3DRENDERSTATE_FOGENABLE, TRUE);
//
// A device needs a window surface (primary or back buffer) with DDSCAPS_3DDEVICE; memory
// surfaces have none. The plain HAL device is any GL context; the transform-and-lighting device
// also needs driver-side vertex buffers (GL_ARB_vertex_buffer_object) and is refused without.
// Device calls make the device's context current. The viewport's origin is the top left corner,
// as Direct3D counts; it becomes glViewport and glDepthRange.
//
// Fog render states become GL fog: GL_FOG is on while FOGENABLE is TRUE and FOGTABLEMODE is not
// D3DFOG_NONE (as in Direct3D, enabled fog with no table mode fogs nothing); FOGCOLOR is ARGB;
// FOGSTART, FOGEND and FOGDENSITY carry a float's bits. A new device has Direct3D's defaults
// (fog off, black, table mode none, start 0, end 1, density 1) and sets GL to match.
#pragma once

#include "ddraw7.h"

constexpr HRESULT D3D_OK = 0;                     // done
constexpr HRESULT D3DERR_INVALIDCALL = -0x2301;   // a null or out-of-range argument, or an unknown state
constexpr HRESULT D3DERR_NOTAVAILABLE = -0x2302;  // the GL context or its vertex buffers are missing
constexpr HRESULT D3DERR_INVALIDDEVICE = -0x2303; // an unknown device GUID, or the context is gone

extern const GUID IID_IDirect3D7;            // the Direct3D object, from IDirectDraw7::QueryInterface
extern const GUID IID_IDirect3DHALDevice;    // a device on any GL context
extern const GUID IID_IDirect3DTnLHalDevice; // a device that also needs GL vertex buffers

typedef DWORD D3DCOLOR; // 0xAARRGGBB

// The render states the device keeps: the fog's (any other is D3DERR_INVALIDCALL).
enum D3DRENDERSTATETYPE : DWORD {
    D3DRENDERSTATE_FOGENABLE = 28,    // TRUE or FALSE
    D3DRENDERSTATE_FOGCOLOR = 34,     // D3DCOLOR
    D3DRENDERSTATE_FOGTABLEMODE = 35, // a D3DFOGMODE
    D3DRENDERSTATE_FOGSTART = 36,     // the float bits of the linear fog's start distance
    D3DRENDERSTATE_FOGEND = 37,       // the float bits of the linear fog's end distance
    D3DRENDERSTATE_FOGDENSITY = 38,   // the float bits of the exponential fogs' density
};

// How fog grows with distance.
enum D3DFOGMODE : DWORD {
    D3DFOG_NONE = 0,   // no fog, even when enabled
    D3DFOG_EXP = 1,    // 1 / e^(density * distance)
    D3DFOG_EXP2 = 2,   // 1 / e^((density * distance)^2)
    D3DFOG_LINEAR = 3, // from none at the start distance to full at the end distance
};

// The part of the surface drawn on, in pixels from its top left corner, and the depth range.
struct D3DVIEWPORT7 {
    DWORD dwX;      // left, in pixels
    DWORD dwY;      // top, in pixels down from the top edge
    DWORD dwWidth;  // width in pixels, 1 to 65536
    DWORD dwHeight; // height in pixels, 1 to 65536
    float dvMinZ;   // near depth, 0 to dvMaxZ
    float dvMaxZ;   // far depth, dvMinZ to 1
};

// Device capability bits (D3DDEVICEDESC7::dwDevCaps).
enum : DWORD {
    D3DDEVCAPS_HWRASTERIZATION = 0x80000,    // every device
    D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000 // the transform-and-lighting device
};

// What a device can do.
struct D3DDEVICEDESC7 {
    DWORD dwDevCaps; // D3DDEVCAPS_ bits
    GUID deviceGUID; // which device this is
};

// A device drawing on a window surface through its GL context.
struct IDirect3DDevice7 : IUnknown {
    // Its capabilities and GUID; D3DERR_INVALIDCALL for a null desc.
    virtual HRESULT GetCaps(D3DDEVICEDESC7 *desc) = 0;
    // Sets glViewport and glDepthRange; D3DERR_INVALIDCALL for values out of range (see the fields).
    virtual HRESULT SetViewport(D3DVIEWPORT7 *viewport) = 0;
    // The viewport last set.
    virtual HRESULT GetViewport(D3DVIEWPORT7 *viewport) = 0;
    // Sets a fog state and GL's fog to match; D3DERR_INVALIDCALL for another state or a table
    // mode above D3DFOG_LINEAR.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    // The value last set (or the default) of a fog state.
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) = 0;
};

// The Direct3D object, which makes devices.
struct IDirect3D7 : IUnknown {
    // A device on a window surface with DDSCAPS_3DDEVICE (else DDERR_INVALIDCAPS); device is
    // IID_IDirect3DHALDevice or IID_IDirect3DTnLHalDevice (else D3DERR_INVALIDDEVICE).
    virtual HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface7 *surface, IDirect3DDevice7 **out) = 0;
};

typedef IDirect3D7 *LPDIRECT3D7;             // the Direct3D object by pointer
typedef IDirect3DDevice7 *LPDIRECT3DDEVICE7; // a device by pointer
