// dimousestate: the mouse state record of the DirectInput stand-in on its own, for interfaces
// that hand it out without bringing in the rest of dinput7.h (window handles, result codes, ...).
#pragma once

#include <cstdint>

struct DIMOUSESTATE {
    int32_t lX, lY, lZ;
    uint8_t rgbButtons[4];
};
static_assert(sizeof(DIMOUSESTATE) == 16, "DIMOUSESTATE is 16 bytes");
