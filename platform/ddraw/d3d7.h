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

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALIDCALL = -0x2301;
constexpr HRESULT D3DERR_NOTAVAILABLE = -0x2302;
constexpr HRESULT D3DERR_INVALIDDEVICE = -0x2303;

extern const GUID IID_IDirect3D7;
extern const GUID IID_IDirect3DHALDevice;
extern const GUID IID_IDirect3DTnLHalDevice;

typedef DWORD D3DCOLOR; // 0xAARRGGBB

enum D3DRENDERSTATETYPE : DWORD {
    D3DRENDERSTATE_FOGENABLE = 28,
    D3DRENDERSTATE_FOGCOLOR = 34,
    D3DRENDERSTATE_FOGTABLEMODE = 35,
    D3DRENDERSTATE_FOGSTART = 36,
    D3DRENDERSTATE_FOGEND = 37,
    D3DRENDERSTATE_FOGDENSITY = 38,
};

enum D3DFOGMODE : DWORD {
    D3DFOG_NONE = 0,
    D3DFOG_EXP = 1,
    D3DFOG_EXP2 = 2,
    D3DFOG_LINEAR = 3,
};

struct D3DVIEWPORT7 {
    DWORD dwX, dwY, dwWidth, dwHeight;
    float dvMinZ, dvMaxZ;
};

enum : DWORD { D3DDEVCAPS_HWRASTERIZATION = 0x80000, D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000 };

struct D3DDEVICEDESC7 {
    DWORD dwDevCaps;
    GUID deviceGUID; // which device this is
};

struct IDirect3DDevice7 : IUnknown {
    virtual HRESULT GetCaps(D3DDEVICEDESC7 *desc) = 0;
    virtual HRESULT SetViewport(D3DVIEWPORT7 *viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT7 *viewport) = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) = 0;
};

struct IDirect3D7 : IUnknown {
    virtual HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface7 *surface, IDirect3DDevice7 **out) = 0;
};

typedef IDirect3D7 *LPDIRECT3D7;
typedef IDirect3DDevice7 *LPDIRECT3DDEVICE7;
