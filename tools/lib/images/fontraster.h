// Antialiased text into float masks with FreeType and the DejaVu fonts. Glyph sizes may differ
// in x and y, so text can be drawn into a texture that the show stretches on screen and still
// look right there.
#pragma once

#include <memory>
#include <string>

#include "raster.h"

class FontRaster {
public:
    // file: a font file name inside the font directory ("DejaVuSans-Bold.ttf").
    explicit FontRaster(const std::string &file);
    ~FontRaster();
    bool Ok() const;
    const std::string &Error() const;

    // Glyph size in pixels: height of the em square, and its width (anisotropic when different).
    void SetSize(float widthPx, float heightPx);
    // Advance width of the UTF-8 text in pixels, with kerning and extra letter spacing.
    float Measure(const std::string &text, float tracking = 0.0f);
    // Ascender height (above the baseline) in pixels at the current size.
    float Ascent() const;
    // Adds the text's coverage into channel 0 of mask (max of coverages), baseline at y.
    void Draw(Raster &mask, const std::string &text, float x, float baseline, float tracking = 0.0f);
    // Centred on cx.
    void DrawCentred(Raster &mask, const std::string &text, float cx, float baseline, float tracking = 0.0f);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
