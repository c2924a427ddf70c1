// Uncompressed TGA encoding (image type 2, 24 or 32 bits; type 3, 8 bits) as the engine's texture
// loader reads it. Pixels are given top row first, RGB(A) or grey; the file stores BGR(A) rows
// bottom row first, as TGA does by default.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> EncodeTga(const unsigned char *pixels, int width, int height, int channels);
bool WriteTga(const std::string &path, const unsigned char *pixels, int width, int height, int channels);
