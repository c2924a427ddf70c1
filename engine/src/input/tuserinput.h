// TUserInput: keyboard and mouse snapshot, polled once per frame.
//
//   TUserInput input;
//   input.Init(window, nullptr);        // after the window exists
//   input.Update();                     // once per frame
//   if (input.GetKeys()[DIK_W] & 0x80) ...        // key codes from dinput7.h
//   DIMOUSESTATE m = input.GetMouseState();         // movement since the previous Update
//   input.Release();                    // before the window goes
//
// Input is read only while the window has the focus; after it comes back the first Update
// re-acquires the devices and the next one reads fresh state. A key or button pressed and let go
// between two Updates reads as down in the second one. A copy shares the devices and holds its
// own reference: releasing (or destroying) one copy leaves the others reading; the devices are
// unacquired when the last copy lets them go.
//
// Only the mouse record comes with this header; a program that tests key codes (DIK_*) or
// talks to the devices itself includes dinput7.h, so the Windows-style names (HWND, DWORD,
// HRESULT, ...) stay out of programs that do not ask for them. The window is the SDL window
// (what dinput7.h calls HWND) and the instance is unused (HINSTANCE, a void pointer).
#pragma once

#include "dimousestate.h"

struct SDL_Window;
struct IDirectInput;
struct IDirectInputDevice;

class TUserInput
{
  public:
    TUserInput();                                   // no devices, all keys up, no movement
    TUserInput(const TUserInput &other);            // shares the devices with a reference of its own
    TUserInput &operator=(const TUserInput &other); // lets its devices go and shares the other's
    ~TUserInput();                                  // lets the devices go, as Release does

    // A device that cannot be created stays absent; Update then keeps its state at zero.
    void Init(SDL_Window *window, void *instance);
    // Reads both devices; a device that lost the focus keeps its last state and is acquired again.
    void Update();
    // The 256-byte keyboard state of the last Update, indexed by DIK_ codes: 0x80 while down.
    unsigned char *GetKeys();
    // The mouse state of the last Update: movement since the previous one, wheel, buttons.
    DIMOUSESTATE GetMouseState();
    // Lets the devices go (the last holder unacquires them); Update then changes nothing. Calling
    // it again does nothing.
    void Release();

  private:
    IDirectInput *m_pDirectInput;
    IDirectInputDevice *m_pKeyboard;
    IDirectInputDevice *m_pMouse;
    DIMOUSESTATE m_MouseState;
    unsigned char m_KeyState[256];
};
