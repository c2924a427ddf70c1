// dimousestate: the mouse state record of the DirectInput stand-in on its own, for interfaces
// that hand it out without bringing in the rest of dinput7.h (window handles, result codes, ...).
#pragma once

#include <cstdint>

// The mouse's movement since the last read and its buttons.
struct DIMOUSESTATE {
    int32_t lX;            // movement right, in pixels
    int32_t lY;            // movement down, in pixels
    int32_t lZ;            // wheel movement, 120 a notch, positive away from the user
    uint8_t rgbButtons[4]; // left, right, middle, fourth: 0x80 while held or pressed since the last read
};
static_assert(sizeof(DIMOUSESTATE) == 16, "DIMOUSESTATE is 16 bytes");
