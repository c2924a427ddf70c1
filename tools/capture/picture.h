// Where the show's 4:3 picture goes in a captured frame, and the pixel steps between the GL's
// read-back and a file: the filter that brings a supersampled picture down to its size and the
// black bars beside it in a 16:9 frame.
//
//   PictureLayout l = PictureLayout::For(1920, 1080, 2);  // picture 1440x1080, drawn at 2880x2160
//   Downscale(l, bgraBottomUp, &picture);                  // picture size, still bottom-up BGRA
//   ComposeRgb(l, picture.data(), rgbTopDown);             // the whole frame, bars included
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PictureLayout {
    int width = 800, height = 600;       // the frame in the file
    int picWidth = 800, picHeight = 600; // the show's picture, centred at full height
    int scale = 1;                       // the picture is drawn at scale times its size

    // A 4:3 frame is all picture; a 16:9 one has the 4:3 picture between two black bars.
    static PictureLayout For(int width, int height, int scale);
    int RenderWidth() const { return picWidth * scale; }
    int RenderHeight() const { return picHeight * scale; }
    int BarWidth() const { return (width - picWidth) / 2; }
};

constexpr int READ_BYTES_PER_PIXEL = 4; // BGRA, the renderer's own order: read back without conversion
// The colour conversion reads a little past the last row it is given (SIMD): zeros there keep
// the result the same from run to run.
constexpr size_t PICTURE_PADDING = 64;

// Averages each scale x scale block of the rendered picture into one pixel; a copy at scale 1.
void Downscale(const PictureLayout &layout, const uint8_t *bgra, std::vector<uint8_t> *picture);

// The whole frame as RGB, top row first: bars black, the bottom-up BGRA picture between them.
void ComposeRgb(const PictureLayout &layout, const uint8_t *pictureBgra, uint8_t *rgb);
