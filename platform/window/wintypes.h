// wintypes: the handful of Windows-style base types the input and display layers (dinput7.h,
// ddraw7.h, d3d7.h) share, so code written against those interfaces keeps its shape.
//
//   SDL_Window *window = SDL_CreateWindow(...);
//   HWND hwnd = window;            // a window handle is the SDL window itself
//   HRESULT hr = ...;  if (FAILED(hr)) { ... }
//
// A GUID here is just a 128-bit identifier; the layers define their own values. Interfaces
// derive from IUnknown and are reference counted: AddRef adds a reference, Release drops one
// and frees the object at zero (returning the count left).
#pragma once

#include <cstdint>
#include <cstring>

struct SDL_Window;

typedef SDL_Window *HWND;
typedef void *HINSTANCE;
typedef void *HANDLE;
typedef long HRESULT;
typedef uint32_t DWORD;
typedef int BOOL;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

#ifndef QOR_RECT_DEFINED
#define QOR_RECT_DEFINED
// Left and top inclusive, right and bottom exclusive.
struct RECT {
    long left, top, right, bottom;
};
#endif

#ifndef QOR_GUID_DEFINED
#define QOR_GUID_DEFINED
struct GUID {
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
};
inline bool operator==(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool operator!=(const GUID &a, const GUID &b)
{
    return !(a == b);
}
typedef const GUID &REFGUID;
typedef const GUID &REFIID;
typedef const GUID &REFCLSID;

struct IUnknown {
    virtual unsigned long AddRef() = 0;
    virtual unsigned long Release() = 0;

  protected:
    virtual ~IUnknown() = default;
};
#endif
