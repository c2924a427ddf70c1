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

// How TDirectDraw::Init takes the display.
enum EDisplayMode {
    E_DISPLAY_FULLSCREEN = 0, // exclusive full screen at the stored mode
    E_DISPLAY_WINDOWED = 1,   // DirectDraw only; cooperative level and mode untouched
};

// Which surface TDirectDrawSurface::Init makes; each kind has its own Init form.
enum EDirectDrawSurfaceType {
    E_SURFACE_NONE = 0,       // none
    E_SURFACE_PRIMARY = 1,    // flipping primary with one back buffer
    E_SURFACE_BACKBUFFER = 2, // the back buffer of a primary
    E_SURFACE_OFFSCREEN = 3,  // in memory, of a given size
    E_SURFACE_RESERVED = 4,   // accepted with a primary; creates nothing
};

// The error sink of the DirectDraw wrappers.
class TDirectDrawError
{
  public:
    virtual ~TDirectDrawError(); // for the derived wrappers
    // Receives the result of every failing DirectDraw call; takes no action.
    void HandleError(long result);
};

// The DirectDraw object and the display mode; see the file's notes.
class TDirectDraw : public TDirectDrawError
{
  public:
    TDirectDraw();           // no DirectDraw object and no mode until Init
    ~TDirectDraw() override; // keeps the DirectDraw object: it is never released

    // Creates the DirectDraw object for the SDL window; full screen also takes the screen and
    // switches to the mode SetDisplayMode stored. Failures go to HandleError (GetDDraw null when
    // the object could not be made).
    void Init(EDisplayMode mode, SDL_Window *window);
    // Stores the mode for Init when the display offers it (same size and bit depth).
    // Pixels and bits per pixel; false (nothing stored) for a size or depth of 0 or less or a mode
    // the display does not offer.
    bool SetDisplayMode(int width, int height, int bits);
    IDirectDraw7 *GetDDraw(); // the DirectDraw object; null before Init or when it failed

  protected:
    SDL_Window *m_hWnd;          // the window Init was given
    IDirectDraw7 *m_pDirectDraw; // the DirectDraw object, or null
    int32_t m_Width;             // the stored mode's width in pixels
    int32_t m_Height;            // the stored mode's height in pixels
    int32_t m_BitDepth;          // the stored mode's bits per pixel
};

// One DirectDraw surface; see the file's notes.
class TDirectDrawSurface : public TDirectDrawError
{
  public:
    TDirectDrawSurface(); // no surface until Init
    // A copy shares the surface with a reference of its own, released with the copy.
    TDirectDrawSurface(const TDirectDrawSurface &other);
    // Lets this surface go and shares the other's, with a reference of its own.
    TDirectDrawSurface &operator=(const TDirectDrawSurface &other);
    ~TDirectDrawSurface() override; // lets the surface go

    // Every Init lets the surface it had go first, and makes nothing for a type that is not its
    // own; failures go to HandleError and leave GetSurface null.
    // E_SURFACE_PRIMARY: the flipping primary with one back buffer (needs the full-screen Init).
    void Init(EDirectDrawSurfaceType type, IDirectDraw7 *directDraw);
    // E_SURFACE_BACKBUFFER: the back buffer of primary, which must have a surface.
    void Init(EDirectDrawSurfaceType type, IDirectDraw7 *directDraw, TDirectDrawSurface *primary);
    // E_SURFACE_OFFSCREEN: a memory surface of width x height pixels (1 to 16384 each).
    void Init(EDirectDrawSurfaceType type, IDirectDraw7 *directDraw, int width, int height);

    // Copies rect of source to this surface at x, y; a rectangle outside either surface copies nothing.
    void Blit(TDirectDrawSurface *source, RECT &rect, int x, int y);
    IDirectDrawSurface7 *GetSurface();       // the surface, or null
    EDirectDrawSurfaceType GetSurfaceType(); // the type the last Init was given
    void Release();                          // lets the surface go; calling it again does nothing

  protected:
    EDirectDrawSurfaceType m_Type;   // the type the last Init was given
    IDirectDraw7 *m_pDirectDraw;     // the DirectDraw object it was made with
    IDirectDrawSurface7 *m_pSurface; // the surface, or null
    int32_t m_Width;                 // an off-screen surface's width in pixels
    int32_t m_Height;                // an off-screen surface's height in pixels

  private:
    void Create(DDSURFACEDESC2 &desc);
};

// Kept for the interface: it loads nothing.
class TDirectDrawBitmap
{
  public:
    virtual ~TDirectDrawBitmap(); // for derived classes
    // Does nothing.
    void Load(TDirectDrawSurface *surface, const char *fileName);
};
