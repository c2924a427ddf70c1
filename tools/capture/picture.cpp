/*
 * Works out where the 4:3 picture sits in a frame and turns rendered pixels into frame pixels.
 * Downscale's output, still bottom-up BGRA, is what ComposeRgb takes, and both rely on the same
 * PictureLayout for their row lengths.
 */
#include "picture.h"

#include <cstring>

PictureLayout PictureLayout::For(int width, int height, int scale)
{
    PictureLayout l;
    l.width = width;
    l.height = height;
    l.picHeight = height;
    l.picWidth = height * 4 / 3;
    l.scale = scale < 1 ? 1 : scale;
    return l;
}

void Downscale(const PictureLayout &l, const uint8_t *bgra, std::vector<uint8_t> *picture)
{
    const size_t size = static_cast<size_t>(l.picWidth) * l.picHeight * READ_BYTES_PER_PIXEL;
    picture->resize(size + PICTURE_PADDING); // the tail stays zero
    if (l.scale == 1) {
        std::memcpy(picture->data(), bgra, size);
        return;
    }
    const int n = l.scale, area = n * n;
    const size_t srcRow = static_cast<size_t>(l.RenderWidth()) * READ_BYTES_PER_PIXEL;
    // One running sum per channel and column; a block of n x n bytes adds up to at most 255 * n *
    // n, which 8 or 16 bits would soon overflow.
    std::vector<uint32_t> sums(static_cast<size_t>(l.picWidth) * 3);
    for (int y = 0; y < l.picHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < n; ++dy) {
            const uint8_t *p = bgra + (static_cast<size_t>(y) * n + dy) * srcRow;
            for (int x = 0; x < l.picWidth; ++x)
                for (int dx = 0; dx < n; ++dx, p += READ_BYTES_PER_PIXEL)
                    for (int c = 0; c < 3; ++c)
                        sums[x * 3 + c] += p[c];
        }
        uint8_t *out = picture->data() + static_cast<size_t>(y) * l.picWidth * READ_BYTES_PER_PIXEL;
        for (int x = 0; x < l.picWidth; ++x, out += READ_BYTES_PER_PIXEL) {
            // Adding half the area rounds to nearest: at scale 2 a sum of 10 gives (10 + 2) / 4 =
            // 3, where plain division gives 2.
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>((sums[x * 3 + c] + area / 2) / area); // rounded
            out[3] = 255;
        }
    }
}

void ComposeRgb(const PictureLayout &l, const uint8_t *pictureBgra, uint8_t *rgb)
{
    const size_t row = static_cast<size_t>(l.width) * 3;
    std::memset(rgb, 0, row * l.height);
    for (int y = 0; y < l.height; ++y) {
        // Flips the picture: in a 1080-row frame, output row 0 reads source row 1079. This counts
        // on the picture being as high as the frame.
        const uint8_t *src =
            pictureBgra + static_cast<size_t>(l.height - 1 - y) * l.picWidth * READ_BYTES_PER_PIXEL;
        uint8_t *dst = rgb + y * row + static_cast<size_t>(l.BarWidth()) * 3;
        for (int x = 0; x < l.picWidth; ++x, src += READ_BYTES_PER_PIXEL, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
}
