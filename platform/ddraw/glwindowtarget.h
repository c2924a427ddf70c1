// glwindowtarget: what ddraw7.cpp and d3d7.cpp share, private to this folder (never installed).
//
// A window surface and the devices on it draw through one GLTarget: the window's GL context,
// shared by the primary, its back buffer and the devices, and kept alive by whichever goes last.
// The Direct3D side asks ddraw7.cpp about a surface through WindowSurfaceOf, and ddraw7.cpp hands
// out the Direct3D object through NewDirect3D.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>
#include <cstdint>
#include <memory>

#include "d3d7.h"

namespace ddrawgl
{

struct GLTarget {
    uint32_t windowId = 0;
    SDL_GLContext context = nullptr;
    bool owned = false;
    bool doubleBuffered = true;

    ~GLTarget()
    {
        if (owned && context && SDL_WasInit(SDL_INIT_VIDEO)) {
            if (SDL_GL_GetCurrentContext() == context)
                SDL_GL_MakeCurrent(nullptr, nullptr);
            SDL_GL_DeleteContext(context);
        }
    }

    // The window may be gone by now; every use goes through its id.
    SDL_Window *Window() const { return SDL_GetWindowFromID(windowId); }

    bool MakeCurrent() const
    {
        SDL_Window *w = Window();
        if (!w)
            return false;
        if (SDL_GL_GetCurrentContext() == context && SDL_GL_GetCurrentWindow() == w)
            return true;
        return SDL_GL_MakeCurrent(w, context) == 0;
    }

    void Size(int *w, int *h) const
    {
        *w = *h = 0;
        if (SDL_Window *win = Window())
            SDL_GL_GetDrawableSize(win, w, h);
    }
};

// The caps, GL target and buffer of a surface made by this layer; false for any other surface.
// Memory surfaces give a null target.
bool WindowSurfaceOf(IDirectDrawSurface7 *surface, DWORD *caps, std::shared_ptr<GLTarget> *target,
                     GLenum *buffer);

// The Direct3D object for QueryInterface(IID_IDirect3D7); it holds a reference to dd.
IDirect3D7 *NewDirect3D(IDirectDraw7 *dd);

} // namespace ddrawgl
