// dinput7: keyboard and mouse devices with the DirectInput 7 call shape, on SDL2 events.
//
//   IDirectInput *di;
//   DirectInputCreateA(nullptr, DIRECTINPUT_VERSION, &di, nullptr);   // versions up to 0x0700
//   IDirectInputDevice *kb;
//   di->CreateDevice(GUID_SysKeyboard, &kb, nullptr);
//   kb->SetDataFormat(&c_dfDIKeyboard);
//   kb->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
//   kb->Acquire();
//   unsigned char keys[256];
//   if (kb->GetDeviceState(sizeof keys, keys) == DIERR_INPUTLOST) kb->Acquire();
//   if (keys[DIK_ESCAPE] & 0x80) ...
//   kb->Unacquire(); kb->Release(); di->Release();
//
// The window is the SDL window (HWND). The layer watches SDL's event stream, so it sees what the
// application's own event loop sees, including events posted with SDL_PushEvent; GetDeviceState
// pumps events first. The keyboard state is 256 bytes indexed by the usual DirectInput key codes
// (DIK_*), 0x80 while a key is down. The mouse state holds x, y and wheel movement since the
// previous GetDeviceState (wheel 120 per notch, away from the user positive) and four buttons
// (left, right, middle, first extra), 0x80 while down. A key or button pressed since the
// device's previous GetDeviceState reads as down once even if it was let go in between, so a
// click or tap shorter than a frame is not lost.
//
// A foreground device is lost when its window loses the input focus: GetDeviceState then answers
// DIERR_INPUTLOST until Acquire succeeds again, which it does once the window has the focus back.
// Acquire on a foreground device of a window without focus answers DIERR_OTHERAPPHASPRIO and
// leaves the device lost, so the usual "re-acquire on input lost" loop picks it up later.
// An exclusive mouse switches SDL's relative mouse mode on while it is acquired.
#pragma once

#include <cstdint>

#include "wintypes.h"

#define DIRECTINPUT_VERSION 0x0700 // the interface version this layer implements

constexpr HRESULT DI_OK = 0;                       // done
constexpr HRESULT DI_NOEFFECT = 1;                 // already (un)acquired
constexpr HRESULT DIERR_INVALIDPARAM = -0x2101;    // a null, wrong-sized or unknown argument
constexpr HRESULT DIERR_NOTINITIALIZED = -0x2102;  // SDL's event system did not start
constexpr HRESULT DIERR_DEVICENOTREG = -0x2103;    // neither GUID_SysKeyboard nor GUID_SysMouse
constexpr HRESULT DIERR_ACQUIRED = -0x2104;        // not allowed while the device is acquired
constexpr HRESULT DIERR_NOTACQUIRED = -0x2105;     // Acquire was not called
constexpr HRESULT DIERR_INPUTLOST = -0x2106;       // the window lost the focus: Acquire again
constexpr HRESULT DIERR_OTHERAPPHASPRIO = -0x2107; // the window has no focus yet
constexpr HRESULT DIERR_OLDDIRECTINPUT = -0x2108;  // the caller asks for a newer version than 0x0700
constexpr HRESULT DIERR_NOAGGREGATION = -0x2109;   // an outer object was given; none is supported

// Cooperative levels for SetCooperativeLevel: one of the first two with one of the last two.
enum : DWORD {
    DISCL_EXCLUSIVE = 0x1,    // a mouse switches SDL's relative mode on while acquired
    DISCL_NONEXCLUSIVE = 0x2, // shared with the rest of the program
    DISCL_FOREGROUND = 0x4,   // lost while the window has no input focus
    DISCL_BACKGROUND = 0x8,   // read whatever window has the focus
};

extern const GUID GUID_SysKeyboard; // the keyboard, for CreateDevice
extern const GUID GUID_SysMouse;    // the mouse, for CreateDevice

// Which state layout GetDeviceState fills; use the two predefined formats.
struct DIDATAFORMAT {
    DWORD dwDataSize; // bytes GetDeviceState writes
    DWORD dwKind;     // keyboard or mouse
};
typedef const DIDATAFORMAT *LPCDIDATAFORMAT; // a data format passed by pointer
extern const DIDATAFORMAT c_dfDIKeyboard;    // 256 bytes
extern const DIDATAFORMAT c_dfDIMouse;       // DIMOUSESTATE

#include "dimousestate.h"

// A keyboard or mouse; see the file's notes for the order of calls.
struct IDirectInputDevice : IUnknown {
    // Chooses the state layout: c_dfDIKeyboard for a keyboard, c_dfDIMouse for a mouse;
    // DIERR_INVALIDPARAM for the other or null, DIERR_ACQUIRED while acquired.
    virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
    // DISCL_ flags for the SDL window; DIERR_INVALIDPARAM unless exactly one of each pair is
    // given, or for a foreground or exclusive device without a window.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    // Starts reading: DI_OK, DI_NOEFFECT when acquired already, DIERR_INVALIDPARAM before
    // SetDataFormat, DIERR_OTHERAPPHASPRIO for a foreground device whose window has no focus.
    virtual HRESULT Acquire() = 0;
    // Stops reading; DI_NOEFFECT when not acquired.
    virtual HRESULT Unacquire() = 0;
    // Pumps SDL's events and fills size bytes of data (the format's size, else
    // DIERR_INVALIDPARAM); DIERR_NOTACQUIRED before Acquire, DIERR_INPUTLOST after focus loss.
    virtual HRESULT GetDeviceState(DWORD size, void *data) = 0;
};

// The input system, which makes the devices.
struct IDirectInput : IUnknown {
    // A new device for GUID_SysKeyboard or GUID_SysMouse in *out (DIERR_DEVICENOTREG for another
    // GUID, DIERR_INVALIDPARAM for a null out, DIERR_NOAGGREGATION for an outer object).
    virtual HRESULT CreateDevice(REFGUID device, IDirectInputDevice **out, IUnknown *outer) = 0;
};

typedef IDirectInput *LPDIRECTINPUT;             // the input system by pointer
typedef IDirectInputDevice *LPDIRECTINPUTDEVICE; // a device by pointer

// The input system in *out, for versions 1 to 0x0700 (DIERR_OLDDIRECTINPUT above,
// DIERR_INVALIDPARAM for 0 or a null out); instance is ignored; outer must be null.
HRESULT DirectInputCreateA(HINSTANCE instance, DWORD version, LPDIRECTINPUT *out, IUnknown *outer);

// Key codes: the positions of the keys in the 256-byte keyboard state.
enum : uint8_t {
    DIK_ESCAPE = 0x01,
    DIK_1 = 0x02,
    DIK_2 = 0x03,
    DIK_3 = 0x04,
    DIK_4 = 0x05,
    DIK_5 = 0x06,
    DIK_6 = 0x07,
    DIK_7 = 0x08,
    DIK_8 = 0x09,
    DIK_9 = 0x0A,
    DIK_0 = 0x0B,
    DIK_MINUS = 0x0C,
    DIK_EQUALS = 0x0D,
    DIK_BACK = 0x0E,
    DIK_TAB = 0x0F,
    DIK_Q = 0x10,
    DIK_W = 0x11,
    DIK_E = 0x12,
    DIK_R = 0x13,
    DIK_T = 0x14,
    DIK_Y = 0x15,
    DIK_U = 0x16,
    DIK_I = 0x17,
    DIK_O = 0x18,
    DIK_P = 0x19,
    DIK_LBRACKET = 0x1A,
    DIK_RBRACKET = 0x1B,
    DIK_RETURN = 0x1C,
    DIK_LCONTROL = 0x1D,
    DIK_A = 0x1E,
    DIK_S = 0x1F,
    DIK_D = 0x20,
    DIK_F = 0x21,
    DIK_G = 0x22,
    DIK_H = 0x23,
    DIK_J = 0x24,
    DIK_K = 0x25,
    DIK_L = 0x26,
    DIK_SEMICOLON = 0x27,
    DIK_APOSTROPHE = 0x28,
    DIK_GRAVE = 0x29,
    DIK_LSHIFT = 0x2A,
    DIK_BACKSLASH = 0x2B,
    DIK_Z = 0x2C,
    DIK_X = 0x2D,
    DIK_C = 0x2E,
    DIK_V = 0x2F,
    DIK_B = 0x30,
    DIK_N = 0x31,
    DIK_M = 0x32,
    DIK_COMMA = 0x33,
    DIK_PERIOD = 0x34,
    DIK_SLASH = 0x35,
    DIK_RSHIFT = 0x36,
    DIK_MULTIPLY = 0x37,
    DIK_LMENU = 0x38,
    DIK_SPACE = 0x39,
    DIK_CAPITAL = 0x3A,
    DIK_F1 = 0x3B,
    DIK_F2 = 0x3C,
    DIK_F3 = 0x3D,
    DIK_F4 = 0x3E,
    DIK_F5 = 0x3F,
    DIK_F6 = 0x40,
    DIK_F7 = 0x41,
    DIK_F8 = 0x42,
    DIK_F9 = 0x43,
    DIK_F10 = 0x44,
    DIK_NUMLOCK = 0x45,
    DIK_SCROLL = 0x46,
    DIK_NUMPAD7 = 0x47,
    DIK_NUMPAD8 = 0x48,
    DIK_NUMPAD9 = 0x49,
    DIK_SUBTRACT = 0x4A,
    DIK_NUMPAD4 = 0x4B,
    DIK_NUMPAD5 = 0x4C,
    DIK_NUMPAD6 = 0x4D,
    DIK_ADD = 0x4E,
    DIK_NUMPAD1 = 0x4F,
    DIK_NUMPAD2 = 0x50,
    DIK_NUMPAD3 = 0x51,
    DIK_NUMPAD0 = 0x52,
    DIK_DECIMAL = 0x53,
    DIK_OEM_102 = 0x56,
    DIK_F11 = 0x57,
    DIK_F12 = 0x58,
    DIK_F13 = 0x64,
    DIK_F14 = 0x65,
    DIK_F15 = 0x66,
    DIK_KANA = 0x70,
    DIK_CONVERT = 0x79,
    DIK_NOCONVERT = 0x7B,
    DIK_YEN = 0x7D,
    DIK_NUMPADEQUALS = 0x8D,
    DIK_NEXTTRACK = 0x99,
    DIK_NUMPADENTER = 0x9C,
    DIK_RCONTROL = 0x9D,
    DIK_MUTE = 0xA0,
    DIK_PLAYPAUSE = 0xA2,
    DIK_MEDIASTOP = 0xA4,
    DIK_VOLUMEDOWN = 0xAE,
    DIK_VOLUMEUP = 0xB0,
    DIK_NUMPADCOMMA = 0xB3,
    DIK_DIVIDE = 0xB5,
    DIK_SYSRQ = 0xB7,
    DIK_RMENU = 0xB8,
    DIK_PAUSE = 0xC5,
    DIK_HOME = 0xC7,
    DIK_UP = 0xC8,
    DIK_PRIOR = 0xC9,
    DIK_LEFT = 0xCB,
    DIK_RIGHT = 0xCD,
    DIK_END = 0xCF,
    DIK_DOWN = 0xD0,
    DIK_NEXT = 0xD1,
    DIK_INSERT = 0xD2,
    DIK_DELETE = 0xD3,
    DIK_LWIN = 0xDB,
    DIK_RWIN = 0xDC,
    DIK_APPS = 0xDD,
    DIK_POWER = 0xDE,
    DIK_SLEEP = 0xDF,
    DIK_PREVTRACK = 0x90,

    // Alternative names in common use.
    DIK_BACKSPACE = DIK_BACK,
    DIK_NUMPADSTAR = DIK_MULTIPLY,
    DIK_LALT = DIK_LMENU,
    DIK_CAPSLOCK = DIK_CAPITAL,
    DIK_NUMPADMINUS = DIK_SUBTRACT,
    DIK_NUMPADPLUS = DIK_ADD,
    DIK_NUMPADPERIOD = DIK_DECIMAL,
    DIK_NUMPADSLASH = DIK_DIVIDE,
    DIK_RALT = DIK_RMENU,
    DIK_UPARROW = DIK_UP,
    DIK_PGUP = DIK_PRIOR,
    DIK_LEFTARROW = DIK_LEFT,
    DIK_RIGHTARROW = DIK_RIGHT,
    DIK_DOWNARROW = DIK_DOWN,
    DIK_PGDN = DIK_NEXT,
};
