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

typedef SDL_Window *HWND; // a window handle: the SDL window itself
typedef void *HINSTANCE;  // a program instance; the layers ignore it
typedef void *HANDLE;     // an event or other system object; the layers ignore it
typedef long HRESULT;     // a call's result: 0 or more succeeded, negative failed
typedef uint32_t DWORD;   // an unsigned 32-bit value (flags, sizes, counts)
typedef int BOOL;         // TRUE or FALSE

#ifndef TRUE
#define TRUE 1 // BOOL true
#endif
#ifndef FALSE
#define FALSE 0 // BOOL false
#endif

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0) // true for a result that succeeded
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)     // true for a result that failed

#ifndef QOR_RECT_DEFINED
#define QOR_RECT_DEFINED // RECT is defined once, whichever header comes first
// Left and top inclusive, right and bottom exclusive.
struct RECT {
    long left;   // first column, in pixels
    long top;    // first row, in pixels from the top
    long right;  // one past the last column
    long bottom; // one past the last row
};
#endif

#ifndef QOR_GUID_DEFINED
#define QOR_GUID_DEFINED // GUID and IUnknown are defined once, whichever header comes first
// A 128-bit identifier of a device or interface, compared byte for byte.
struct GUID {
    uint32_t Data1;   // first 32 bits
    uint16_t Data2;   // next 16 bits
    uint16_t Data3;   // next 16 bits
    uint8_t Data4[8]; // last 64 bits
};
// True when all 128 bits are equal.
inline bool operator==(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
// True when any bit differs.
inline bool operator!=(const GUID &a, const GUID &b)
{
    return !(a == b);
}
typedef const GUID &REFGUID;  // a GUID passed by reference
typedef const GUID &REFIID;   // an interface's GUID passed by reference
typedef const GUID &REFCLSID; // a class's GUID passed by reference

// The base of every reference-counted interface of the layers.
struct IUnknown {
    // Adds a reference; returns the count now held.
    virtual unsigned long AddRef() = 0;
    // Drops a reference and frees the object when none is left; returns the count left.
    virtual unsigned long Release() = 0;

  protected:
    virtual ~IUnknown() = default;
};
#endif
