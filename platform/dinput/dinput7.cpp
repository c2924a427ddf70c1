/*
 * Mirrors SDL's keyboard, mouse and focus events into one process-wide record and lets device
 * objects report from it. The first DirectInputCreateA seeds the record from SDL's current state
 * and installs Watch, which then updates held keys and buttons and passes presses, movement and
 * focus loss to the listed devices. GetDeviceState pumps events, then merges the shared held state
 * with what its own device gathered since its last read. A device needs a data format before
 * Acquire, and its reference to its parent keeps Watch installed while it exists. One mutex covers
 * the record and the devices' input state.
 */
#include "dinput7.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// The extern declarations in dinput7.h give these constants external linkage; without that include
// a namespace-scope const would be private to this file. The two values differ in the last byte
// alone, and CreateDevice tells the devices apart by them.
const GUID GUID_SysKeyboard = {0x6b1f2a40, 0x51c3, 0x4e0d, {0x9a, 0x27, 0x3f, 0x10, 0x8c, 0x55, 0x01, 0x01}};
const GUID GUID_SysMouse = {0x6b1f2a40, 0x51c3, 0x4e0d, {0x9a, 0x27, 0x3f, 0x10, 0x8c, 0x55, 0x01, 0x02}};

namespace
{
// Ties a format to a device: SetDataFormat accepts a format only if its dwKind equals the device's
// m_Kind, and Watch uses the same values to address presses.
enum : DWORD { KIND_KEYBOARD = 1, KIND_MOUSE = 2 };
}

// The sizes are what GetDeviceState demands of its caller: 256 has to match Shared::keys, and the
// mouse size is the 16 bytes of DIMOUSESTATE.
const DIDATAFORMAT c_dfDIKeyboard = {256, KIND_KEYBOARD};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIMOUSESTATE), KIND_MOUSE};

namespace
{

// Inclusive limit: 0x0700 is accepted by DirectInputCreateA, 0x0701 is refused.
constexpr DWORD HIGHEST_VERSION = 0x0700;
constexpr int32_t WHEEL_STEP = 120;

// SDL scancodes (USB usage numbers) to DirectInput key codes (PC set-1 scan codes).
const struct {
    SDL_Scancode sdl;
    // Must not be 0, because a 0 in Shared::dikOf marks a scancode without a key code and Watch
    // skips it. Being 8 bits wide, it always fits the 256-byte key table.
    uint8_t dik;
} kKeyTable[] = {
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
    {SDL_SCANCODE_1, DIK_1},
    {SDL_SCANCODE_2, DIK_2},
    {SDL_SCANCODE_3, DIK_3},
    {SDL_SCANCODE_4, DIK_4},
    {SDL_SCANCODE_5, DIK_5},
    {SDL_SCANCODE_6, DIK_6},
    {SDL_SCANCODE_7, DIK_7},
    {SDL_SCANCODE_8, DIK_8},
    {SDL_SCANCODE_9, DIK_9},
    {SDL_SCANCODE_0, DIK_0},
    {SDL_SCANCODE_MINUS, DIK_MINUS},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS},
    {SDL_SCANCODE_BACKSPACE, DIK_BACK},
    {SDL_SCANCODE_TAB, DIK_TAB},
    {SDL_SCANCODE_Q, DIK_Q},
    {SDL_SCANCODE_W, DIK_W},
    {SDL_SCANCODE_E, DIK_E},
    {SDL_SCANCODE_R, DIK_R},
    {SDL_SCANCODE_T, DIK_T},
    {SDL_SCANCODE_Y, DIK_Y},
    {SDL_SCANCODE_U, DIK_U},
    {SDL_SCANCODE_I, DIK_I},
    {SDL_SCANCODE_O, DIK_O},
    {SDL_SCANCODE_P, DIK_P},
    {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET},
    {SDL_SCANCODE_RETURN, DIK_RETURN},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
    {SDL_SCANCODE_A, DIK_A},
    {SDL_SCANCODE_S, DIK_S},
    {SDL_SCANCODE_D, DIK_D},
    {SDL_SCANCODE_F, DIK_F},
    {SDL_SCANCODE_G, DIK_G},
    {SDL_SCANCODE_H, DIK_H},
    {SDL_SCANCODE_J, DIK_J},
    {SDL_SCANCODE_K, DIK_K},
    {SDL_SCANCODE_L, DIK_L},
    {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE},
    {SDL_SCANCODE_GRAVE, DIK_GRAVE},
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT},
    {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH},
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH},
    {SDL_SCANCODE_Z, DIK_Z},
    {SDL_SCANCODE_X, DIK_X},
    {SDL_SCANCODE_C, DIK_C},
    {SDL_SCANCODE_V, DIK_V},
    {SDL_SCANCODE_B, DIK_B},
    {SDL_SCANCODE_N, DIK_N},
    {SDL_SCANCODE_M, DIK_M},
    {SDL_SCANCODE_COMMA, DIK_COMMA},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD},
    {SDL_SCANCODE_SLASH, DIK_SLASH},
    {SDL_SCANCODE_RSHIFT, DIK_RSHIFT},
    {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY},
    {SDL_SCANCODE_LALT, DIK_LMENU},
    {SDL_SCANCODE_SPACE, DIK_SPACE},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL},
    {SDL_SCANCODE_F1, DIK_F1},
    {SDL_SCANCODE_F2, DIK_F2},
    {SDL_SCANCODE_F3, DIK_F3},
    {SDL_SCANCODE_F4, DIK_F4},
    {SDL_SCANCODE_F5, DIK_F5},
    {SDL_SCANCODE_F6, DIK_F6},
    {SDL_SCANCODE_F7, DIK_F7},
    {SDL_SCANCODE_F8, DIK_F8},
    {SDL_SCANCODE_F9, DIK_F9},
    {SDL_SCANCODE_F10, DIK_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7},
    {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9},
    {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4},
    {SDL_SCANCODE_KP_5, DIK_NUMPAD5},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6},
    {SDL_SCANCODE_KP_PLUS, DIK_ADD},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1},
    {SDL_SCANCODE_KP_2, DIK_NUMPAD2},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3},
    {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL},
    {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
    {SDL_SCANCODE_F11, DIK_F11},
    {SDL_SCANCODE_F12, DIK_F12},
    {SDL_SCANCODE_F13, DIK_F13},
    {SDL_SCANCODE_F14, DIK_F14},
    {SDL_SCANCODE_F15, DIK_F15},
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA},
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT},
    {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN},
    {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS},
    {SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK},
    {SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
    {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
    {SDL_SCANCODE_MUTE, DIK_MUTE},
    {SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE},
    {SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP},
    {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN},
    {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP},
    {SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA},
    {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
    {SDL_SCANCODE_RALT, DIK_RMENU},
    {SDL_SCANCODE_PAUSE, DIK_PAUSE},
    {SDL_SCANCODE_HOME, DIK_HOME},
    {SDL_SCANCODE_UP, DIK_UP},
    {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
    {SDL_SCANCODE_LEFT, DIK_LEFT},
    {SDL_SCANCODE_RIGHT, DIK_RIGHT},
    {SDL_SCANCODE_END, DIK_END},
    {SDL_SCANCODE_DOWN, DIK_DOWN},
    {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
    {SDL_SCANCODE_INSERT, DIK_INSERT},
    {SDL_SCANCODE_DELETE, DIK_DELETE},
    {SDL_SCANCODE_LGUI, DIK_LWIN},
    {SDL_SCANCODE_RGUI, DIK_RWIN},
    {SDL_SCANCODE_APPLICATION, DIK_APPS},
    {SDL_SCANCODE_POWER, DIK_POWER},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP},
};

class InputDevice;

// Everything the event watch touches. SDL_PushEvent may come from any thread, so it is locked;
// no SDL call that can post an event is made while the lock is held.
struct Shared {
    // Also guards the devices' flags, movement and latched presses. It is not recursive, so code
    // holding it must not call a method that locks it again.
    std::mutex lock;
    // Filled once in State and only read afterwards; scancodes missing from kKeyTable stay 0.
    uint8_t dikOf[SDL_NUM_SCANCODES] = {};
    // Indexed by DIK_ code, 0x80 while held and 0 otherwise. Watch updates it whether or not a
    // device is acquired, so a key already held when a device is acquired reads as down at once.
    uint8_t keys[256] = {};
    uint8_t buttons[4] = {};
    std::map<uint32_t, bool> focus; // window id -> has the input focus
    // Not owned. The InputDevice constructor adds an entry and Release removes it before the
    // delete, so Watch never meets a dead pointer here.
    std::vector<InputDevice *> devices;
    // Live DirectInput objects: going from 0 to 1 installs Watch, going from 1 to 0 removes it.
    int directInputs = 0;
};

// The function-local static is initialised once even if several threads arrive together, so the
// key map is complete before any caller sees the record.
Shared &State()
{
    static Shared *shared = [] {
        Shared *s = new Shared; // never destroyed: devices may outlive static destruction order
        for (const auto &k : kKeyTable)
            s->dikOf[k.sdl] = k.dik;
        return s;
    }();
    return *shared;
}

// SDL numbers the middle button 2 and the right one 3, while the state layout wants right at 1 and
// middle at 2, so subtracting one would swap them. Other buttons give -1, which Watch ignores.
int ButtonIndex(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    default:
        return -1;
    }
}

// Called with the lock held.
bool HasFocus(Shared &s, uint32_t windowId)
{
    // A window with no focus event so far is looked up in SDL once and the answer is stored; from
    // then on Watch's focus events keep the entry current. An id with no window behind it is
    // stored as unfocused.
    auto it = s.focus.find(windowId);
    if (it != s.focus.end())
        return it->second;
    SDL_Window *w = SDL_GetWindowFromID(windowId);
    bool has = w && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
    s.focus[windowId] = has;
    return has;
}

class InputDevice final : public IDirectInputDevice
{
  public:
    // Registering is the last step, under the lock, because Watch may run on another thread and
    // call the device as soon as it is listed.
    InputDevice(DWORD kind, IDirectInput *parent) : m_Kind(kind), m_Parent(parent)
    {
        m_Parent->AddRef();
        Shared &s = State();
        std::lock_guard<std::mutex> g(s.lock);
        s.devices.push_back(this);
    }

    unsigned long AddRef() override { return ++m_Refs; }

    unsigned long Release() override
    {
        if (--m_Refs > 0)
            return m_Refs;
        // The teardown order matters: Unacquire takes the lock itself, so it runs before the
        // locked block, and the device leaves the list before it is deleted.
        Unacquire();
        {
            Shared &s = State();
            std::lock_guard<std::mutex> g(s.lock);
            s.devices.erase(std::remove(s.devices.begin(), s.devices.end(), this), s.devices.end());
        }
        // Copied out because delete destroys m_Parent. The parent goes last, since this may be its
        // final reference and its Release then removes Watch and shuts down its share of SDL's
        // events.
        IDirectInput *parent = m_Parent;
        delete this;
        parent->Release();
        return 0;
    }

    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override
    {
        std::lock_guard<std::mutex> g(State().lock);
        // Tests m_Wanted rather than m_Acquired, so a device that lost its input still refuses a
        // new format until Unacquire.
        if (m_Wanted)
            return DIERR_ACQUIRED;
        if (!format || format->dwKind != m_Kind)
            return DIERR_INVALIDPARAM;
        // Keeps the pointer, not a copy, so the format has to outlive the device; the two
        // predefined formats do.
        m_Format = format;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override
    {
        const DWORD access = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD when = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        // Comparing the masked pair with each single flag rejects both none and both. For example,
        // 0x6 splits into 0x2 and 0x4 and passes, while 0x7 gives an access value of 0x3 and
        // fails.
        if ((access != DISCL_EXCLUSIVE && access != DISCL_NONEXCLUSIVE) ||
            (when != DISCL_FOREGROUND && when != DISCL_BACKGROUND))
            return DIERR_INVALIDPARAM;
        const uint32_t id = window ? SDL_GetWindowID(window) : 0;
        // Id 0 stands for no window, which only a non-exclusive background device may have. This
        // keeps Acquire from checking the focus of window 0.
        if ((flags & (DISCL_FOREGROUND | DISCL_EXCLUSIVE)) && id == 0)
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> g(State().lock);
        if (m_Wanted)
            return DIERR_ACQUIRED;
        m_Flags = flags;
        m_WindowId = id;
        return DI_OK;
    }

    HRESULT Acquire() override
    {
        {
            Shared &s = State();
            std::lock_guard<std::mutex> g(s.lock);
            if (!m_Format)
                return DIERR_INVALIDPARAM;
            if (m_Acquired)
                return DI_NOEFFECT;
            // Set before the focus test on purpose: when that test fails, the device counts as
            // lost rather than never acquired, so GetDeviceState answers DIERR_INPUTLOST and the
            // caller's re-acquire loop goes on.
            m_Wanted = true;
            if ((m_Flags & DISCL_FOREGROUND) && !HasFocus(s, m_WindowId))
                return DIERR_OTHERAPPHASPRIO;
            m_Acquired = true;
            // Drops movement and presses left from an earlier acquisition, so the first read
            // reports only what happens from now on.
            m_DX = m_DY = m_DZ = 0;
            std::memset(m_Pressed, 0, sizeof m_Pressed);
        }
        // Done after the lock is released, because SDL may post events while switching modes, and
        // Watch would then wait for a lock this thread already holds.
        if (RelativeMouse())
            SDL_SetRelativeMouseMode(SDL_TRUE);
        return DI_OK;
    }

    HRESULT Unacquire() override
    {
        bool wasAcquired;
        {
            std::lock_guard<std::mutex> g(State().lock);
            // A lost device still has m_Wanted set, so it passes this test and both flags are
            // cleared; the next GetDeviceState then answers DIERR_NOTACQUIRED instead of
            // DIERR_INPUTLOST.
            if (!m_Wanted)
                return DI_NOEFFECT;
            wasAcquired = m_Acquired;
            m_Wanted = m_Acquired = false;
        }
        if (wasAcquired && RelativeMouse())
            SDL_SetRelativeMouseMode(SDL_FALSE);
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, void *data) override
    {
        // Pumping runs Watch on this thread, so it has to come before the lock is taken. It also
        // means a focus loss still waiting in the system is noticed by the checks below.
        if (SDL_WasInit(SDL_INIT_EVENTS))
            SDL_PumpEvents();
        Shared &s = State();
        std::lock_guard<std::mutex> g(s.lock);
        // Arguments are checked before the device's condition, and each failing path leaves data
        // untouched.
        if (!data || !m_Format || size != m_Format->dwDataSize)
            return DIERR_INVALIDPARAM;
        if (!m_Wanted)
            return DIERR_NOTACQUIRED;
        if (!m_Acquired)
            return DIERR_INPUTLOST;
        // A press since the last read shows as down even if it was let go again.
        if (m_Kind == KIND_KEYBOARD) {
            // A key tapped between two reads has 0 in s.keys but 0x80 in m_Pressed, so this read
            // gives 0x80 and the next gives 0. A held key stays at 0x80 through s.keys.
            uint8_t *keys = static_cast<uint8_t *>(data);
            for (size_t i = 0; i < sizeof s.keys; ++i)
                keys[i] = s.keys[i] | m_Pressed[i];
        } else {
            DIMOUSESTATE state;
            state.lX = m_DX;
            state.lY = m_DY;
            state.lZ = m_DZ;
            for (size_t i = 0; i < sizeof s.buttons; ++i)
                state.rgbButtons[i] = s.buttons[i] | m_Pressed[i];
            std::memcpy(data, &state, sizeof state);
            // Movement is relative to the previous read: motions of 3 and 4 give lX 7 once, then 0
            // if the mouse rests.
            m_DX = m_DY = m_DZ = 0;
        }
        // Clears this device's latch only; other devices of the same kind still report the press
        // on their own next read.
        std::memset(m_Pressed, 0, sizeof m_Pressed);
        return DI_OK;
    }

    // Event watch side, lock held.
    void Move(int32_t dx, int32_t dy, int32_t dz)
    {
        // Input that arrives while the device is lost or unacquired is dropped rather than saved
        // up for later.
        if (m_Kind == KIND_MOUSE && m_Acquired) {
            m_DX += dx;
            m_DY += dy;
            m_DZ += dz;
        }
    }
    // A key (keyboard: its DirectInput code) or button (mouse: its index) went down.
    void Press(DWORD kind, uint8_t index)
    {
        if (m_Kind == kind && m_Acquired)
            m_Pressed[index] = 0x80;
    }
    void FocusLost(uint32_t windowId)
    {
        // m_Wanted stays set, which is what makes GetDeviceState answer DIERR_INPUTLOST.
        // Background devices, and those tied to another window, remain acquired.
        if ((m_Flags & DISCL_FOREGROUND) && windowId == m_WindowId)
            m_Acquired = false;
        std::memset(m_Pressed, 0, sizeof m_Pressed); // what was pressed belongs to another window
    }

  private:
    // Exclusive access affects only the mouse; an exclusive keyboard behaves like a non-exclusive
    // one apart from needing a window.
    bool RelativeMouse() const { return m_Kind == KIND_MOUSE && (m_Flags & DISCL_EXCLUSIVE); }

    const DWORD m_Kind;
    IDirectInput *const m_Parent;
    // Starts at 1 for the pointer that CreateDevice hands to its caller.
    unsigned long m_Refs = 1;
    LPCDIDATAFORMAT m_Format = nullptr;
    // Lets a device be acquired without SetCooperativeLevel, since this combination needs neither
    // a window nor focus.
    DWORD m_Flags = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
    uint32_t m_WindowId = 0;
    bool m_Wanted = false;   // the caller asked for the device
    bool m_Acquired = false; // and it delivers input
    int32_t m_DX = 0, m_DY = 0, m_DZ = 0;
    // Indexed by DIK_ code for a keyboard; a mouse uses just the first four entries, by button
    // index.
    uint8_t m_Pressed[256] = {}; // presses since the last read, latched until it
};

// SDL calls this synchronously on whichever thread adds an event, before the application takes it
// from the queue. It takes the lock once for the whole event, so the device methods it calls must
// not lock.
int Watch(void *, SDL_Event *e)
{
    Shared &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int sc = e->key.keysym.scancode;
        // Scancode 0 is SDL's unknown key, and the upper bound keeps the lookup inside dikOf.
        if (sc > 0 && sc < SDL_NUM_SCANCODES && s.dikOf[sc]) {
            const bool down = e->key.state == SDL_PRESSED;
            s.keys[s.dikOf[sc]] = down ? 0x80 : 0;
            for (InputDevice *d : s.devices)
                if (down) // latched for the next read
                    d->Press(KIND_KEYBOARD, s.dikOf[sc]);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        for (InputDevice *d : s.devices)
            d->Move(e->motion.xrel, e->motion.yrel, 0);
        break;
    case SDL_MOUSEWHEEL: {
        // SDL counts notches: y of -2 becomes -240. A flipped wheel reports the opposite sign, so
        // it is negated back, giving 240 for the same -2.
        int32_t z = e->wheel.y * WHEEL_STEP;
        if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            z = -z;
        for (InputDevice *d : s.devices)
            d->Move(0, 0, z);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int i = ButtonIndex(e->button.button);
        if (i >= 0) {
            const bool down = e->button.state == SDL_PRESSED;
            s.buttons[i] = down ? 0x80 : 0;
            for (InputDevice *d : s.devices)
                if (down)
                    d->Press(KIND_MOUSE, static_cast<uint8_t>(i));
        }
        break;
    }
    case SDL_WINDOWEVENT:
        // Gaining focus only updates the record; a lost device delivers input again only after its
        // owner calls Acquire.
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            s.focus[e->window.windowID] = true;
        } else if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            s.focus[e->window.windowID] = false;
            // What is held down now belongs to another window.
            std::memset(s.keys, 0, sizeof s.keys);
            std::memset(s.buttons, 0, sizeof s.buttons);
            for (InputDevice *d : s.devices)
                d->FocusLost(e->window.windowID);
        }
        break;
    default:
        break;
    }
    // SDL ignores the result of an event watch, so the application still receives the event.
    return 1;
}

class DirectInput final : public IDirectInput
{
  public:
    unsigned long AddRef() override { return ++m_Refs; }

    // Each device holds a reference, so the count reaches 0 only after the caller and all devices
    // made here have let go; a program may release this object before its devices.
    unsigned long Release() override
    {
        if (--m_Refs > 0)
            return m_Refs;
        bool last;
        {
            Shared &s = State();
            std::lock_guard<std::mutex> g(s.lock);
            last = --s.directInputs == 0;
        }
        if (last) {
            SDL_DelEventWatch(Watch, nullptr);
            // Unwatched from here on: what we know would go stale.
            Shared &s = State();
            std::lock_guard<std::mutex> g(s.lock);
            // The next Acquire after a restart then asks SDL through HasFocus. Keys and buttons
            // need no clearing here, because DirectInputCreateA fills them afresh.
            s.focus.clear();
        }
        // Balances the SDL_InitSubSystem made for this object in DirectInputCreateA. SDL counts
        // these calls, so events keep running for other users.
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        delete this;
        return 0;
    }

    HRESULT CreateDevice(REFGUID device, IDirectInputDevice **out, IUnknown *outer) override
    {
        if (!out)
            return DIERR_INVALIDPARAM;
        *out = nullptr;
        if (outer)
            return DIERR_NOAGGREGATION;
        if (device == GUID_SysKeyboard)
            *out = new InputDevice(KIND_KEYBOARD, this);
        else if (device == GUID_SysMouse)
            *out = new InputDevice(KIND_MOUSE, this);
        else
            return DIERR_DEVICENOTREG;
        return DI_OK;
    }

  private:
    unsigned long m_Refs = 1;
};

} // namespace

// Clears *out before the remaining checks, so a caller that ignores the error finds null. SDL is
// started only once the arguments have passed, which leaves nothing to undo when they fail.
HRESULT DirectInputCreateA(HINSTANCE, DWORD version, LPDIRECTINPUT *out, IUnknown *outer)
{
    if (!out)
        return DIERR_INVALIDPARAM;
    *out = nullptr;
    if (outer)
        return DIERR_NOAGGREGATION;
    if (version == 0)
        return DIERR_INVALIDPARAM;
    if (version > HIGHEST_VERSION)
        return DIERR_OLDDIRECTINPUT;
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0)
        return DIERR_NOTINITIALIZED;
    bool first;
    {
        Shared &s = State();
        std::lock_guard<std::mutex> g(s.lock);
        // Counting under the lock lets exactly one of several simultaneous callers see 0 and
        // install the watch.
        first = s.directInputs++ == 0;
    }
    if (first) {
        // Start from what SDL knows now; the watch keeps it current from here on.
        int n = 0;
        const Uint8 *now = SDL_GetKeyboardState(&n);
        const Uint32 mouse = SDL_GetMouseState(nullptr, nullptr);
        {
            Shared &s = State();
            std::lock_guard<std::mutex> g(s.lock);
            std::memset(s.keys, 0, sizeof s.keys);
            // Starts at 1 to skip the unknown scancode, and is bounded both by SDL's array length
            // n and by the size of dikOf.
            for (int sc = 1; sc < n && sc < SDL_NUM_SCANCODES; ++sc)
                if (now[sc] && s.dikOf[sc])
                    s.keys[s.dikOf[sc]] = 0x80;
            // SDL_BUTTON turns a button number into its mask bit: the right button is 3, its mask
            // is 4, and ButtonIndex puts the result in buttons[1]. All four listed buttons have an
            // index, so -1 cannot occur here.
            for (uint8_t b : {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE, SDL_BUTTON_X1})
                s.buttons[ButtonIndex(b)] = (mouse & SDL_BUTTON(b)) ? 0x80 : 0;
        }
        SDL_AddEventWatch(Watch, nullptr);
    }
    *out = new DirectInput;
    return DI_OK;
}
