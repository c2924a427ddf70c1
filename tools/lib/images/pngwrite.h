// Writes 8-bit RGB or RGBA images as PNG files (top row first), for previews and captured frames.
#pragma once

#include <string>

bool WritePng(const std::string &path, const unsigned char *pixels, int width, int height, int channels);
