// DirectDraw wrapper classes: display mode, surfaces and rectangle copies (see ddraw7.h for
// what DirectDraw means on this platform).
//
//   TDirectDraw dd;
//   if (!dd.SetDisplayMode(800, 600, 32)) ...        // the display does not offer it
//   dd.Init(E_DISPLAY_FULLSCREEN, window);           // takes the screen and switches the mode
//   TDirectDrawSurface front, back, sprite;
//   front.Init(E_SURFACE_PRIMARY, dd.GetDDraw());
//   back.Init(E_SURFACE_BACKBUFFER, dd.GetDDraw(), &front);
//   sprite.Init(E_SURFACE_OFFSCREEN, dd.GetDDraw(), 64, 64);
//   RECT r = {0, 0, 64, 64};
//   back.Blit(&sprite, r, 100, 100);
//   sprite.Release(); back.Release(); front.Release();
//
// Every failing DirectDraw call, Blit's copy among them, goes to TDirectDrawError::HandleError,
// which takes no action, and the call goes on as far as it can; a Blit that fails leaves the
// target as it was. Each TDirectDrawSurface, and each copy of one, holds its own reference to the
// surface and lets it go in Release or when it is destroyed, so a primary surface can be made
// again once every copy is gone. The DirectDraw object is never released.
//
// The interface's DirectDraw types are only declared here; a program that makes rectangles or
// calls the DirectDraw objects itself includes ddraw7.h, so the Windows-style names (HWND,
// DWORD, HRESULT, ...) stay out of programs that do not ask for them. The window is the SDL
// window (what ddraw7.h calls HWND).
#pragma once

#include <cstdint>

struct SDL_Window;
struct RECT;
struct DDSURFACEDESC2;
struct IDirectDraw7;
struct IDirectDrawSurface7;

enum EDisplayMode {
    E_DISPLAY_FULLSCREEN = 0, // exclusive full screen at the stored mode
    E_DISPLAY_WINDOWED = 1,   // DirectDraw only; cooperative level and mode untouched
};

enum EDirectDrawSurfaceType {
    E_SURFACE_NONE = 0,
    E_SURFACE_PRIMARY = 1,    // flipping primary with one back buffer
    E_SURFACE_BACKBUFFER = 2, // the back buffer of a primary
    E_SURFACE_OFFSCREEN = 3,  // in memory, of a given size
    E_SURFACE_RESERVED = 4,   // accepted with a primary; creates nothing
};

class TDirectDrawError
{
  public:
    virtual ~TDirectDrawError();
    // Receives the result of every failing DirectDraw call; takes no action.
    void HandleError(long result);
};

class TDirectDraw : public TDirectDrawError
{
  public:
    TDirectDraw();
    ~TDirectDraw() override;

    void Init(EDisplayMode mode, SDL_Window *window);
    // Stores the mode for Init when the display offers it (same size and bit depth).
    bool SetDisplayMode(int width, int height, int bits);
    IDirectDraw7 *GetDDraw();

  protected:
    SDL_Window *m_hWnd;
    IDirectDraw7 *m_pDirectDraw;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_BitDepth;
};

class TDirectDrawSurface : public TDirectDrawError
{
  public:
    TDirectDrawSurface();
    // A copy shares the surface with a reference of its own, released with the copy.
    TDirectDrawSurface(const TDirectDrawSurface &other);
    TDirectDrawSurface &operator=(const TDirectDrawSurface &other);
    ~TDirectDrawSurface() override;

    void Init(EDirectDrawSurfaceType type, IDirectDraw7 *directDraw);
    void Init(EDirectDrawSurfaceType type, IDirectDraw7 *directDraw, TDirectDrawSurface *primary);
    void Init(EDirectDrawSurfaceType type, IDirectDraw7 *directDraw, int width, int height);

    // Copies rect of source to this surface at x, y; a rectangle outside either surface copies nothing.
    void Blit(TDirectDrawSurface *source, RECT &rect, int x, int y);
    IDirectDrawSurface7 *GetSurface();
    EDirectDrawSurfaceType GetSurfaceType();
    void Release();

  protected:
    EDirectDrawSurfaceType m_Type;
    IDirectDraw7 *m_pDirectDraw;
    IDirectDrawSurface7 *m_pSurface;
    int32_t m_Width;
    int32_t m_Height;

  private:
    void Create(DDSURFACEDESC2 &desc);
};

class TDirectDrawBitmap
{
  public:
    virtual ~TDirectDrawBitmap();
    // Does nothing.
    void Load(TDirectDrawSurface *surface, const char *fileName);
};
