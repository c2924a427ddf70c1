// Direct3D wrapper classes: the device on a DirectDraw surface, its viewport and its fog (see
// d3d7.h for what the device is on this platform).
//
//   TDirect3D d3d;
//   d3d.SetLPDIRECTDRAW7(dd.GetDDraw());
//   d3d.SetRenderSurface(back.GetSurface());
//   d3d.Init();                                  // transform-and-lighting device, else the plain one
//   if (!d3d.GetD3DDevice()) ...                 // no device: nothing else was set up
//   TDirect3DFog fog;
//   fog.SetD3DDevice(d3d.GetD3DDevice());
//   fog.SetMode(D3DFOG_LINEAR); fog.SetStart(10.0f); fog.SetEnd(100.0f); fog.SetColor(0xFF808080);
//   fog.Enable();
//
// Without a device the fog setters only remember their values. Nothing here releases the
// Direct3D object or the device.
//
// The Direct3D types are only declared here; a program that names fog modes (D3DFOG_*) or calls
// the device itself includes d3d7.h, so the Windows-style names stay out of programs that do
// not ask for them.
#pragma once

#include <cstdint>

struct IDirectDraw7;
struct IDirectDrawSurface7;
struct IDirect3D7;
struct IDirect3DDevice7;
enum D3DFOGMODE : uint32_t;
enum D3DRENDERSTATETYPE : uint32_t;

// The Direct3D object and its device; see the file's notes.
class TDirect3D
{
  public:
    TDirect3D(); // no DirectDraw, surface or device yet

    void SetLPDIRECTDRAW7(IDirectDraw7 *directDraw);     // the DirectDraw object Init works with
    void SetRenderSurface(IDirectDrawSurface7 *surface); // the window surface the device draws on
    // Creates Direct3D, a device on the render surface and a viewport the size of the display
    // mode. Without DirectDraw or without a device it stops there and leaves the device null.
    // Called again it keeps the Direct3D object and device it has and sets the viewport anew.
    void Init();
    IDirect3D7 *GetD3D();             // the Direct3D object; null until Init makes it
    IDirect3DDevice7 *GetD3DDevice(); // the device; null until Init makes one

  private:
    IDirectDraw7 *m_pDirectDraw;
    IDirectDrawSurface7 *m_pRenderSurface;
    IDirect3D7 *m_pDirect3D;
    IDirect3DDevice7 *m_pDevice;
};

// The device's fog. Each setter remembers its value and passes it to the device when there is
// one; values are not checked (the device refuses a mode above D3DFOG_LINEAR).
class TDirect3DFog
{
  public:
    TDirect3DFog(); // off, black, no mode, start and end 0, no device

    void SetD3DDevice(IDirect3DDevice7 *device); // the device to set; null only remembers
    IDirect3DDevice7 *GetD3DDevice();            // the device given, or null
    void Enable();                               // fog on (fogs only with a mode other than none)
    void Disable();                              // fog off
    void SetColor(unsigned long argb);           // 0xAARRGGBB; only the low 32 bits count
    void SetMode(D3DFOGMODE mode);               // how fog grows with distance
    void SetStart(float start);                  // the linear fog's start distance, in eye units
    void SetEnd(float end);                      // the linear fog's end distance, in eye units

  private:
    void SetState(D3DRENDERSTATETYPE state, uint32_t value);

    int32_t m_Enabled;
    IDirect3DDevice7 *m_pDevice;
    uint32_t m_Color;
    float m_End;
    float m_Start;
    D3DFOGMODE m_Mode;
};

// Empty: kept so code that declares one still compiles.
class TDirect3DTransformation
{
};
