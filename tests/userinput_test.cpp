// Keyboard and mouse input through real SDL events (SDL_PushEvent) on the offscreen driver.
#include <SDL.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

#include "dinput7.h"
#include "tuserinput.h"

namespace
{

// Input is faked as SDL events carrying the hidden window's id, and the assertions read what
// TUserInput and the DirectInput layer make of them. The fixture owns that window and one
// DirectInput object, which exists from before the first focus event until TearDown. The
// TUserInput tests push events, call Update, and compare the snapshot that GetKeys and
// GetMouseState return. No real device stands behind this, so a key stays down until a test pushes
// its release or takes the focus away. The last test skips TUserInput and checks the result codes
// of the devices themselves.
class Input : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The final 0 keeps a driver already chosen in the environment. SDL picks its driver when
        // video starts, so this has to come before SDL_InitSubSystem.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        m_Window = SDL_CreateWindow("input", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
        ASSERT_NE(m_Window, nullptr) << SDL_GetError();
        m_Id = SDL_GetWindowID(m_Window);
        // The offscreen driver never hands out the focus itself, so the window gets it the way a
        // real driver reports it, while the input layer is watching.
        ASSERT_EQ(DirectInputCreateA(nullptr, DIRECTINPUT_VERSION, &m_Watching, nullptr), DI_OK);
        Focus(true);
    }
    void TearDown() override
    {
        // Still null when an assertion in SetUp failed early, since TearDown runs even then.
        if (m_Watching)
            m_Watching->Release();
        // Events a test left in the queue must not reach the next test in this process.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_DestroyWindow(m_Window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // SDL_PushEvent gives 1 only when the event was queued; 0 means a filter dropped it and a
    // negative value is an error, so comparing with 1 catches both.
    void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // Only the scancode is filled in, not the layout-dependent key symbol. Pushing an event does
    // not update SDL_GetKeyboardState either, so the input layer has to learn of the key from the
    // event itself.
    void Key(SDL_Scancode sc, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = m_Id;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        Push(e);
    }
    // Successive calls add up in the reader until its next Update, because only the relative
    // fields are set.
    void Motion(int dx, int dy)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = m_Id;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        Push(e);
    }
    void Wheel(int y, uint32_t direction = SDL_MOUSEWHEEL_NORMAL)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = m_Id;
        e.wheel.y = y;
        e.wheel.direction = direction;
        Push(e);
    }
    void Button(uint8_t button, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = m_Id;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        Push(e);
    }
    // A pushed event does not change the focus SDL keeps internally, so only code that handles the
    // window event notices it.
    void Focus(bool gained)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = m_Id;
        e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        Push(e);
    }

    // Which key codes are down in a 256-byte state.
    static std::vector<int> Down(const unsigned char *keys)
    {
        // Codes come out in ascending order whatever the order of the presses, so expected lists
        // must be sorted by code: DIK_W (0x11) stands before DIK_LSHIFT (0x2A).
        std::vector<int> down;
        for (int i = 0; i < 256; ++i)
            if (keys[i])
                down.push_back(i);
        return down;
    }

    SDL_Window *m_Window = nullptr;
    uint32_t m_Id = 0;
    IDirectInput *m_Watching = nullptr;
};

TEST_F(Input, KeysShowTheDirectInputCodeWhileDownAndClearOnRelease)
{
    // The codes are plain numbers, which checks the mapping independently of the DIK_ constants.
    // Several pairs differ only by 0x80, such as keypad 7 (0x47) and Home (0xC7), or Return (0x1C)
    // and keypad Enter (0x9C), and a mix-up between them shows here.
    const struct {
        SDL_Scancode sdl;
        int dik;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},         {SDL_SCANCODE_0, 0x0B},
        {SDL_SCANCODE_Q, 0x10},      {SDL_SCANCODE_W, 0x11},         {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_LCTRL, 0x1D},  {SDL_SCANCODE_A, 0x1E},         {SDL_SCANCODE_S, 0x1F},
        {SDL_SCANCODE_D, 0x20},      {SDL_SCANCODE_LSHIFT, 0x2A},    {SDL_SCANCODE_Z, 0x2C},
        {SDL_SCANCODE_M, 0x32},      {SDL_SCANCODE_SPACE, 0x39},     {SDL_SCANCODE_F1, 0x3B},
        {SDL_SCANCODE_F10, 0x44},    {SDL_SCANCODE_KP_7, 0x47},      {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_F11, 0x57},    {SDL_SCANCODE_F12, 0x58},       {SDL_SCANCODE_KP_ENTER, 0x9C},
        {SDL_SCANCODE_RCTRL, 0x9D},  {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_HOME, 0xC7},   {SDL_SCANCODE_UP, 0xC8},        {SDL_SCANCODE_PAGEUP, 0xC9},
        {SDL_SCANCODE_LEFT, 0xCB},   {SDL_SCANCODE_RIGHT, 0xCD},     {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB},
    };
    TUserInput input;
    input.Init(m_Window, nullptr);
    // Fetched once and reused after each Update, so the buffer must stay at the same address for
    // the life of the object.
    unsigned char *keys = input.GetKeys();
    for (const auto &c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.sdl));
        Key(c.sdl, true);
        input.Update();
        // Comparing the whole list also catches a second code set by mistake; the next line then
        // pins the exact byte value.
        EXPECT_EQ(Down(keys), std::vector<int>{c.dik});
        EXPECT_EQ(keys[c.dik], 0x80);
        Key(c.sdl, false);
        input.Update();
        EXPECT_EQ(Down(keys), std::vector<int>{});
    }
    // Two keys at once, released one by one.
    Key(SDL_SCANCODE_W, true);
    Key(SDL_SCANCODE_LSHIFT, true);
    input.Update();
    EXPECT_EQ(Down(keys), (std::vector<int>{DIK_W, DIK_LSHIFT}));
    Key(SDL_SCANCODE_W, false);
    input.Update();
    EXPECT_EQ(Down(keys), std::vector<int>{DIK_LSHIFT});
    EXPECT_EQ(input.GetKeys(), keys) << "the key state lives inside the object";
    input.Release();
}

TEST_F(Input, MouseMovementIsRelativeToThePreviousUpdate)
{
    TUserInput input;
    input.Init(m_Window, nullptr);
    // Sets the starting point, so the totals below hold only what is pushed after it.
    input.Update();

    Motion(5, -3);
    Motion(2, 1);
    Wheel(1);
    Wheel(-2);
    // One read sums all events since the last: x is 5 + 2 = 7, y is -3 + 1 = -2, and the wheel is
    // (1 - 2) notches of 120 each, so -120.
    input.Update();
    DIMOUSESTATE m = input.GetMouseState();
    EXPECT_EQ(m.lX, 7);
    EXPECT_EQ(m.lY, -2);
    EXPECT_EQ(m.lZ, -120);

    input.Update(); // nothing moved since: zero, not the old position
    m = input.GetMouseState();
    EXPECT_EQ(m.lX, 0);
    EXPECT_EQ(m.lY, 0);
    EXPECT_EQ(m.lZ, 0);

    Motion(-4, 9);
    Wheel(3, SDL_MOUSEWHEEL_FLIPPED); // natural scrolling reports the finger, not the wheel
    input.Update();
    m = input.GetMouseState();
    EXPECT_EQ(m.lX, -4);
    EXPECT_EQ(m.lY, 9);
    // A flipped event has its sign turned back first: 3 becomes -3, times 120 is -360.
    EXPECT_EQ(m.lZ, -360);
    input.Release();
}

TEST_F(Input, MouseButtonsInDirectInputOrder)
{
    // SDL numbers the buttons left, middle, right, while DirectInput has left, right, middle.
    // Subtracting one from the SDL number would therefore swap the right and middle buttons.
    const struct {
        uint8_t sdl;
        int index;
    } cases[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_X1, 3}};
    TUserInput input;
    input.Init(m_Window, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.index);
        Button(c.sdl, true);
        input.Update();
        DIMOUSESTATE m = input.GetMouseState();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(m.rgbButtons[i], i == c.index ? 0x80 : 0) << "button " << i;
        Button(c.sdl, false);
        input.Update();
        m = input.GetMouseState();
        EXPECT_EQ(std::memcmp(m.rgbButtons, "\0\0\0\0", 4), 0);
    }
    input.Release();
}

TEST_F(Input, FocusLostThenRegainedReacquiresOnTheFirstUpdateAndReadsOnTheNext)
{
    TUserInput input;
    input.Init(m_Window, nullptr);
    // No release for A is ever pushed in this test, so its later disappearance can only come from
    // losing the focus.
    Key(SDL_SCANCODE_A, true);
    Motion(3, 4);
    input.Update();
    ASSERT_EQ(Down(input.GetKeys()), std::vector<int>{DIK_A});
    ASSERT_EQ(input.GetMouseState().lX, 3);

    // In the background: the devices are lost, the snapshot stays as it was.
    Focus(false);
    Motion(50, 50);
    Key(SDL_SCANCODE_B, true);
    // Two rounds, because a repeated failure to get the devices back must leave the snapshot alone
    // just as the first one does.
    for (int i = 0; i < 2; ++i) {
        input.Update();
        EXPECT_EQ(Down(input.GetKeys()), std::vector<int>{DIK_A});
        EXPECT_EQ(input.GetMouseState().lX, 3);
        EXPECT_EQ(input.GetMouseState().lY, 4);
    }

    Focus(true);
    Key(SDL_SCANCODE_B, false);
    // D goes down before the devices are re-acquired but is still held at the next read, so it
    // must show up there. Movement from the same interval is dropped instead, which is why the
    // last read gives 1 and 2 rather than 8 and 9.
    Key(SDL_SCANCODE_D, true);
    Motion(7, 7);   // before the devices are back: not counted
    input.Update(); // re-acquires; the snapshot still holds the old state
    EXPECT_EQ(Down(input.GetKeys()), std::vector<int>{DIK_A});
    EXPECT_EQ(input.GetMouseState().lX, 3);

    Motion(1, 2);
    input.Update(); // fresh: A was let go with the focus, D is down
    EXPECT_EQ(Down(input.GetKeys()), std::vector<int>{DIK_D});
    DIMOUSESTATE m = input.GetMouseState();
    EXPECT_EQ(m.lX, 1);
    EXPECT_EQ(m.lY, 2);
    input.Release();
}

TEST_F(Input, ReleaseOnANewObjectAndReleaseTwiceDoNothing)
{
    // Never passed to Init, so Release and Update have to cope with an object that holds no
    // devices.
    TUserInput fresh;
    fresh.Release();
    fresh.Update();
    EXPECT_EQ(Down(fresh.GetKeys()), std::vector<int>{});

    TUserInput input;
    input.Init(m_Window, nullptr);
    Key(SDL_SCANCODE_E, true);
    input.Update();
    input.Release();
    input.Release();
    // Released: nothing is polled any more and the last snapshot stays.
    Key(SDL_SCANCODE_E, false);
    // An object that still polled would now show R instead of E.
    Key(SDL_SCANCODE_R, true);
    input.Update();
    EXPECT_EQ(Down(input.GetKeys()), std::vector<int>{DIK_E});
    Key(SDL_SCANCODE_R, false);
}

TEST_F(Input, CopiesAreReleasedEachOnTheirOwn)
{
    TUserInput input;
    input.Init(m_Window, nullptr);
    // Copies are made from an initialised object both by constructor and by assignment, since
    // either could get the sharing of devices wrong.
    TUserInput copy(input);
    TUserInput assigned;
    assigned = input;
    Key(SDL_SCANCODE_T, true);
    copy.Update();
    EXPECT_EQ(Down(copy.GetKeys()), std::vector<int>{DIK_T});
    input.Release();
    copy.Release();
    assigned.Release();
    // The repeat must find nothing left to give up, or it would take away a reference it does not
    // own.
    assigned.Release();
    Key(SDL_SCANCODE_T, false);
}

// One copy let go (by Release or by going out of scope) must not stop the others reading.
TEST_F(Input, ACopyKeepsReadingAfterAnotherIsReleased)
{
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way == 0 ? "original released" : way == 1 ? "copy released" : "copy destroyed");
        TUserInput input;
        input.Init(m_Window, nullptr);
        TUserInput *copy = new TUserInput(input);
        TUserInput assigned;
        assigned = input;
        if (way == 0)
            input.Release();
        else if (way == 1)
            copy->Release();
        else
            delete copy, copy = nullptr;
        // Picks an object that was neither released nor deleted: the copy when the original was
        // let go, otherwise the original.
        TUserInput &reader = way == 0 ? *copy : input;
        for (TUserInput *r : {&reader, &assigned}) {
            Key(SDL_SCANCODE_G, true);
            Motion(5, -2);
            Button(SDL_BUTTON_LEFT, true);
            r->Update();
            EXPECT_EQ(Down(r->GetKeys()), std::vector<int>{DIK_G});
            // The second reader also expects 5, not 10, although it has not read before. The first
            // reader already used up the earlier movement, so copies draw on the same device
            // rather than each keeping a total.
            EXPECT_EQ(r->GetMouseState().lX, 5);
            EXPECT_EQ(r->GetMouseState().rgbButtons[0], 0x80);
            Key(SDL_SCANCODE_G, false);
            Button(SDL_BUTTON_LEFT, false);
            // Leaves the key and button up, so the next reader starts from a clean state.
            r->Update();
            EXPECT_EQ(Down(r->GetKeys()), std::vector<int>{});
        }
        // Does nothing in the third way, where the pointer was set to null.
        delete copy;
    }
}

// A key tap or click that begins and ends between two Updates is seen by the next one, once.
TEST_F(Input, PressesShorterThanAFrameAreSeenByTheNextUpdate)
{
    TUserInput input;
    input.Init(m_Window, nullptr);
    Key(SDL_SCANCODE_F, true);
    Key(SDL_SCANCODE_F, false);
    Key(SDL_SCANCODE_TAB, true);
    Key(SDL_SCANCODE_TAB, false);
    Button(SDL_BUTTON_LEFT, true);
    Button(SDL_BUTTON_LEFT, false);
    input.Update();
    // TAB (0x0F) is listed before F (0x21) although F was tapped first.
    EXPECT_EQ(Down(input.GetKeys()), (std::vector<int>{DIK_TAB, DIK_F}));
    EXPECT_EQ(input.GetMouseState().rgbButtons[0], 0x80);
    input.Update();
    EXPECT_EQ(Down(input.GetKeys()), std::vector<int>{});
    EXPECT_EQ(input.GetMouseState().rgbButtons[0], 0);
    // Held across reads it simply stays down; let go, it is up at the next read.
    Key(SDL_SCANCODE_W, true);
    for (int i = 0; i < 2; ++i) {
        input.Update();
        EXPECT_EQ(Down(input.GetKeys()), std::vector<int>{DIK_W});
    }
    Key(SDL_SCANCODE_W, false);
    input.Update();
    EXPECT_EQ(Down(input.GetKeys()), std::vector<int>{});
    // A press made while the window is in the background is not kept for later.
    Focus(false);
    Key(SDL_SCANCODE_Q, true);
    Key(SDL_SCANCODE_Q, false);
    Focus(true);
    input.Update(); // re-acquires
    // The read that would reveal a remembered Q; the Update before it only gets the devices back.
    input.Update();
    EXPECT_EQ(Down(input.GetKeys()), std::vector<int>{});
    input.Release();
}

// Events may be pushed from any thread while the program polls: every press and every movement
// arrives, none twice.
TEST_F(Input, EventsPushedFromAnotherThreadAllArrive)
{
    TUserInput input;
    input.Init(m_Window, nullptr);
    const int N = 2000;
    // Written by one thread and read by the other, hence atomic. The lambda captures it by
    // reference, so the thread must be joined before this function returns.
    std::atomic<bool> done{false};
    std::thread pusher([&] {
        for (int i = 0; i < N; ++i) {
            Motion(1, 2);
            Key(SDL_SCANCODE_K, true);
            Key(SDL_SCANCODE_K, false);
        }
        done = true;
    });
    long x = 0, y = 0;
    int seen = 0, reads = 0;
    // The flag is tested after a read, so the first counted read may have begun before the last
    // push. The second one certainly began after it.
    while (!done || reads < 2) {
        input.Update();
        const DIMOUSESTATE m = input.GetMouseState();
        x += m.lX, y += m.lY;
        // Counts reads that saw K, not taps: many taps can fall between two reads and merge into
        // one, so only a minimum of 1 can be expected.
        seen += (input.GetKeys()[DIK_K] & 0x80) != 0;
        reads += done ? 1 : 0;
    }
    pusher.join();
    // Picks up any rest, and a tap caught by the previous read must have cleared by now.
    input.Update();
    x += input.GetMouseState().lX, y += input.GetMouseState().lY;
    EXPECT_EQ(x, N);
    EXPECT_EQ(y, 2 * N);
    EXPECT_GE(seen, 1);
    EXPECT_EQ(Down(input.GetKeys()), std::vector<int>{});
    input.Release();
}

// The device layer's answers that TUserInput's loop depends on, and its refusals.
TEST_F(Input, DeviceLayerResults)
{
    IDirectInput *di = nullptr;
    EXPECT_EQ(DirectInputCreateA(nullptr, 0x0800, &di, nullptr), DIERR_OLDDIRECTINPUT);
    EXPECT_EQ(di, nullptr);
    ASSERT_EQ(DirectInputCreateA(nullptr, 0x0300, &di, nullptr), DI_OK);
    ASSERT_NE(di, nullptr);

    IDirectInputDevice *none = nullptr;
    // Stands for a device that is neither the keyboard nor the mouse.
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(di->CreateDevice(other, &none, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(none, nullptr);

    IDirectInputDevice *kb = nullptr, *mouse = nullptr;
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &kb, nullptr), DI_OK);
    ASSERT_EQ(di->CreateDevice(GUID_SysMouse, &mouse, nullptr), DI_OK);
    unsigned char keys[256];
    DIMOUSESTATE m;

    // The order is fixed: a data format has to be set before Acquire, and it cannot be changed
    // while the device is acquired.
    EXPECT_EQ(kb->Acquire(), DIERR_INVALIDPARAM) << "no data format yet";
    EXPECT_EQ(kb->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);
    EXPECT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    EXPECT_EQ(mouse->SetDataFormat(&c_dfDIMouse), DI_OK);
    EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_INVALIDPARAM);
    // Refused because neither foreground nor background was chosen.
    EXPECT_EQ(kb->SetCooperativeLevel(m_Window, DISCL_NONEXCLUSIVE), DIERR_INVALIDPARAM);
    EXPECT_EQ(kb->SetCooperativeLevel(m_Window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);

    Focus(false);
    EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO);
    // After an Acquire refused for lack of focus the answer is "lost", no longer "not acquired",
    // and it stays so until an Acquire succeeds.
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);
    Focus(true);
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST) << "until acquired again";
    EXPECT_EQ(kb->Acquire(), DI_OK);
    EXPECT_EQ(kb->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    // The size must match exactly; 255 bytes for a 256-byte state is refused.
    EXPECT_EQ(kb->GetDeviceState(sizeof keys - 1, keys), DIERR_INVALIDPARAM);
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);

    // A background mouse ignores the focus.
    EXPECT_EQ(mouse->SetCooperativeLevel(m_Window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    EXPECT_EQ(mouse->Acquire(), DI_OK);
    Focus(false);
    EXPECT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);

    // Giving up a lost device still counts as a change. After that, reads answer "not acquired"
    // again instead of "lost".
    EXPECT_EQ(kb->Unacquire(), DI_OK);
    EXPECT_EQ(kb->Unacquire(), DI_NOEFFECT);
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    // Devices keep the DirectInput object alive until they go.
    EXPECT_EQ(di->Release(), 2u);
    // The count of 2 above is one reference per device. Each device has its own count, so 0 means
    // it is gone.
    EXPECT_EQ(kb->Release(), 0u);
    EXPECT_EQ(mouse->Release(), 0u);
}

} // namespace
