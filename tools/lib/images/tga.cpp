/*
 * Builds an uncompressed TGA in memory and, through WriteTga, saves it to disk. EncodeTga answers
 * unusable input with an empty vector, which WriteTga turns into false before opening the file, so
 * an existing one stays untouched. A failed write deletes the file.
 */
#include "tga.h"

#include <cstdio>

std::vector<uint8_t> EncodeTga(const unsigned char *pixels, int width, int height, int channels)
{
    std::vector<uint8_t> out;
    if (!pixels || width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
        (channels != 1 && channels != 3 && channels != 4))
        return out;
    // Zero-fills the 18-byte header too, so fields not set below stay 0.
    out.resize(18 + static_cast<size_t>(width) * height * channels);
    uint8_t *h = out.data();
    h[2] = channels == 1 ? 3 : 2;
    // Low byte first: 800 becomes 0x20, 0x03.
    h[12] = width & 0xFF;
    h[13] = width >> 8;
    h[14] = height & 0xFF;
    h[15] = height >> 8;
    h[16] = static_cast<uint8_t>(channels * 8);
    h[17] = channels == 4 ? 8 : 0; // alpha bits; origin bottom-left
    uint8_t *p = out.data() + 18;
    for (int y = height - 1; y >= 0; --y) {
        const unsigned char *row = pixels + static_cast<size_t>(y) * width * channels;
        for (int x = 0; x < width; ++x, row += channels) {
            if (channels == 1) {
                *p++ = row[0];
                continue;
            }
            *p++ = row[2];
            *p++ = row[1];
            *p++ = row[0];
            if (channels == 4)
                *p++ = row[3];
        }
    }
    return out;
}

bool WriteTga(const std::string &path, const unsigned char *pixels, int width, int height, int channels)
{
    const std::vector<uint8_t> bytes = EncodeTga(pixels, width, height, channels);
    if (bytes.empty())
        return false;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write; its flush can also be
    // what reveals a full disk.
    if (std::fclose(f) != 0 || !ok) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}
