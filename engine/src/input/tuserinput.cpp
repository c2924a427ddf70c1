#include "tuserinput.h"

#include "dinput7.h"

#include <cstring>

namespace
{

IDirectInputDevice *OpenDevice(IDirectInput *di, REFGUID guid, LPCDIDATAFORMAT format, HWND window)
{
    IDirectInputDevice *device = nullptr;
    if (FAILED(di->CreateDevice(guid, &device, nullptr)) || !device)
        return nullptr;
    device->SetDataFormat(format);
    device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    device->Acquire();
    return device;
}

// Unacquires only when this is the last holder: other copies keep reading through the device.
void ReleaseDevice(IDirectInputDevice *&device)
{
    if (!device)
        return;
    if (device->AddRef() == 2)
        device->Unacquire();
    device->Release();
    device->Release();
    device = nullptr;
}

template <typename T> void Share(T *p)
{
    if (p)
        p->AddRef();
}

} // namespace

TUserInput::TUserInput() : m_pDirectInput(nullptr), m_pKeyboard(nullptr), m_pMouse(nullptr)
{
    std::memset(&m_MouseState, 0, sizeof m_MouseState);
    std::memset(m_KeyState, 0, sizeof m_KeyState);
}

// Copies share the interfaces; the extra reference keeps a second Release from freeing them twice.
TUserInput::TUserInput(const TUserInput &other)
    : m_pDirectInput(other.m_pDirectInput), m_pKeyboard(other.m_pKeyboard), m_pMouse(other.m_pMouse),
      m_MouseState(other.m_MouseState)
{
    std::memcpy(m_KeyState, other.m_KeyState, sizeof m_KeyState);
    Share(m_pDirectInput);
    Share(m_pKeyboard);
    Share(m_pMouse);
}

TUserInput &TUserInput::operator=(const TUserInput &other)
{
    if (this == &other)
        return *this;
    Share(other.m_pDirectInput);
    Share(other.m_pKeyboard);
    Share(other.m_pMouse);
    Release();
    m_pDirectInput = other.m_pDirectInput;
    m_pKeyboard = other.m_pKeyboard;
    m_pMouse = other.m_pMouse;
    m_MouseState = other.m_MouseState;
    std::memcpy(m_KeyState, other.m_KeyState, sizeof m_KeyState);
    return *this;
}

TUserInput::~TUserInput()
{
    Release(); // each copy holds its own references
}

void TUserInput::Init(HWND window, HINSTANCE instance)
{
    Release(); // a second Init must not leak the first set of devices
    if (FAILED(DirectInputCreateA(instance, 0x0700, &m_pDirectInput, nullptr)) &&
        FAILED(DirectInputCreateA(instance, 0x0300, &m_pDirectInput, nullptr)))
        m_pDirectInput = nullptr;
    if (!m_pDirectInput)
        return;
    m_pKeyboard = OpenDevice(m_pDirectInput, GUID_SysKeyboard, &c_dfDIKeyboard, window);
    m_pMouse = OpenDevice(m_pDirectInput, GUID_SysMouse, &c_dfDIMouse, window);
}

void TUserInput::Update()
{
    // On a lost device the old snapshot stays until the next Update.
    if (m_pKeyboard && m_pKeyboard->GetDeviceState(sizeof m_KeyState, m_KeyState) == DIERR_INPUTLOST)
        m_pKeyboard->Acquire();
    if (m_pMouse && m_pMouse->GetDeviceState(sizeof m_MouseState, &m_MouseState) == DIERR_INPUTLOST)
        m_pMouse->Acquire();
}

unsigned char *TUserInput::GetKeys()
{
    return m_KeyState;
}

DIMOUSESTATE TUserInput::GetMouseState()
{
    return m_MouseState;
}

void TUserInput::Release()
{
    if (!m_pDirectInput)
        return;
    ReleaseDevice(m_pKeyboard);
    ReleaseDevice(m_pMouse);
    m_pDirectInput->Release();
    m_pDirectInput = nullptr;
}
