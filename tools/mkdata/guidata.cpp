/*
 * Draws the font sheet and the widget images in memory and writes them through a ShowWriter,
 * together with the small text files that refer to them. WriteFontAndGuiData drives the work: it
 * makes the two folders, loads two fonts, writes the descriptions, then draws the images and hands
 * them to WriteTexture for encoding as TGA. Plate draws the body of the panel, the buttons and the
 * check box from RoundedBox distances and Blend. The two font objects are shared and carry their
 * current size, so a drawing function sets the size before it draws text.
 */
#include "guidata.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "images/images.h"

namespace
{

// FontTexture multiplies this by 16 in both directions, giving a sheet of 512 x 512 pixels.
const int CELL = 32;                // pixels per character cell; 16 x 16 cells
const float GLYPH_EM = 26.0f;       // em height of the glyphs inside a cell
// Leaves 32 - 25 = 7 pixels under the baseline for descenders.
const float GLYPH_BASELINE = 25.0f; // from the cell's top edge

// Code points as UTF-8, for the rasteriser.
std::string Utf8(unsigned cp)
{
    // Handles one- and two-byte sequences, so cp must be below 0x800; Latin-1 codes stay well
    // under that. For example 0xE9 becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else {
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

// Codes are Latin-1; control codes stay empty.
bool Printable(int code)
{
    return (code >= 32 && code < 127) || code >= 160;
}

// White glyphs whose alpha is their coverage, code 16 r + c in row r, column c, row 0 at the top.
Raster FontTexture(FontRaster &font)
{
    Raster out(16 * CELL, 16 * CELL, 4);
    font.SetSize(GLYPH_EM, GLYPH_EM);
    for (int code = 0; code < 256; ++code) {
        Raster cell(CELL, CELL, 1);
        if (Printable(code))
            font.DrawCentred(cell, Utf8(unsigned(code)), CELL / 2.0f, GLYPH_BASELINE);
        // Code 65 ('A') is row 4, column 1, so its cell starts at pixel (32, 128).
        const int ox = (code % 16) * CELL, oy = (code / 16) * CELL;
        for (int y = 0; y < CELL; ++y)
            for (int x = 0; x < CELL; ++x) {
                float *p = out.at(ox + x, oy + y);
                // Colour is white even where the alpha is zero, so filtering between neighbouring
                // texels cannot pull a dark fringe into the glyph edges.
                p[0] = p[1] = p[2] = 1.0f;
                p[3] = cell.at(x, y)[0];
            }
    }
    return out;
}

// Signed distance to a rounded box centred in a w x h image (negative inside).
float RoundedBox(float x, float y, int w, int h, float inset, float radius)
{
    // Half extents of the box left after taking off the inset and the corner radius; the radius is
    // given back at the end, which rounds the corners. Inset plus radius must stay below half the
    // shorter side. For 256 x 64 with inset 1 and radius 12 this gives 115 and 19, and pixel (0,
    // 31) comes out at 12.5 - 12 = 0.5, just outside the edge.
    const float hx = w / 2.0f - inset - radius, hy = h / 2.0f - inset - radius;
    const float dx = std::max(std::fabs(x + 0.5f - w / 2.0f) - hx, 0.0f);
    const float dy = std::max(std::fabs(y + 0.5f - h / 2.0f) - hy, 0.0f);
    const float outside = std::sqrt(dx * dx + dy * dy);
    // Nonzero only when the point is within both half extents, where the outside term is zero; it
    // keeps the distance falling towards the middle.
    const float inside =
        std::min(std::max(std::fabs(x + 0.5f - w / 2.0f) - hx, std::fabs(y + 0.5f - h / 2.0f) - hy), 0.0f);
    return outside + inside - radius;
}

void Blend(float *p, const float rgb[3], float a)
{
    // The colour is mixed by a alone, without regard to the alpha already in the pixel, while
    // alpha accumulates: 0.5 over 0.5 gives 0.75. The pixel must have four channels.
    for (int i = 0; i < 3; ++i)
        p[i] = p[i] * (1 - a) + rgb[i] * a;
    p[3] = p[3] + a * (1 - p[3]);
}

// A rounded plate with a rim, vertical shading and an optional label.
Raster Plate(int w, int h, const float top[3], const float bottom[3], const float rim[3], float radius,
             FontRaster *font, const std::string &label, const float ink[3])
{
    Raster img(w, h, 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = RoundedBox(float(x), float(y), w, h, 1.0f, radius);
            // Dividing by h - 1 lets the last row reach the bottom colour exactly, and requires h
            // to be above 1.
            const float t = float(y) / (h - 1);
            const float fill[3] = {Mix(top[0], bottom[0], t), Mix(top[1], bottom[1], t),
                                   Mix(top[2], bottom[2], t)};
            float *p = img.at(x, y);
            Blend(p, fill, Coverage(d));
            // The inner expression is negative for d between -2.5 and -0.5, so the band lies just
            // within the plate. It goes on after the fill, which would otherwise cover it.
            Blend(p, rim, Coverage(std::fabs(d + 1.5f) - 1.0f)); // a 2-pixel rim along the edge
        }
    // With a null font or an empty label the plate stays bare and ink is not used.
    if (font && !label.empty()) {
        Raster mask(w, h, 1);
        font->SetSize(h * 0.5f, h * 0.5f);
        // Rows count downwards, so adding a share of the ascent puts the baseline below the middle
        // and the letters straddle it.
        font->DrawCentred(mask, label, w / 2.0f, h * 0.5f + font->Ascent() * 0.36f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                Blend(img.at(x, y), ink, mask.at(x, y)[0]);
    }
    return img;
}

Raster Background()
{
    const int side = 512;
    Raster img(side, side, 3);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // u and v stop short of 1, so the last column or row does not repeat the first one
            // when the noise is tiled.
            const float u = float(x) / side, v = float(y) / side;
            const float cloud = 0.5f + 0.5f * TileFbm(u, v, 4, 5, 0.55f, 7177);
            // A faint line every 32 pixels; 512 is a multiple of 32, so the spacing also holds
            // across the image border.
            const float grid = (x % 32 == 0 || y % 32 == 0) ? 0.04f : 0.0f;
            float *p = img.at(x, y);
            p[0] = Clamp01(0.05f + 0.10f * v + 0.10f * cloud + grid);
            p[1] = Clamp01(0.07f + 0.05f * v + 0.08f * cloud + grid);
            p[2] = Clamp01(0.20f + 0.25f * (1 - v) + 0.15f * cloud + grid);
        }
    return img;
}

// Panels show the texture's first stored row at their top edge, so the image is stored upside
// down to appear upright there.
Raster Panel(FontRaster &font)
{
    const float top[3] = {0.16f, 0.20f, 0.32f}, bottom[3] = {0.08f, 0.10f, 0.18f},
                rim[3] = {0.55f, 0.70f, 0.95f};
    const float ink[3] = {0.85f, 0.92f, 1.0f};
    // The null font makes Plate skip its label, because the title belongs in the strip and not in
    // the middle.
    Raster img = Plate(256, 256, top, bottom, rim, 14.0f, nullptr, "", ink);
    // A title strip along the top.
    Raster title(256, 40, 1);
    font.SetSize(20.0f, 20.0f);
    font.DrawCentred(title, "Settings", 128.0f, 28.0f);
    const float strip[3] = {0.30f, 0.42f, 0.70f};
    // The title mask is 40 rows high and shares the panel's coordinates, so y must stay below 40
    // here.
    for (int y = 4; y < 40; ++y)
        for (int x = 4; x < 252; ++x) {
            // Keeps the strip off the rim and out of the rounded corners. Pixel (4, 4) has a
            // distance of about 0.85 and is skipped; pixel (4, 20) has -3.5 and is painted.
            if (RoundedBox(float(x), float(y), 256, 256, 1.0f, 14.0f) > -2.0f)
                continue;
            float *p = img.at(x, y);
            Blend(p, strip, 0.8f);
            Blend(p, ink, title.at(x, y)[0]);
        }
    // Has to follow the blending, since Blend raises alpha again wherever it paints.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            img.at(x, y)[3] *= 0.88f; // lets the background show through a little
    // Copies whole rows in reverse order, row 0 to row 255, without mirroring left and right.
    Raster flipped(img.width, img.height, img.channels);
    for (int y = 0; y < img.height; ++y)
        std::copy(img.at(0, y), img.at(0, y) + img.width * img.channels, flipped.at(0, img.height - 1 - y));
    return flipped;
}

Raster Button(FontRaster &font, const std::string &label, bool hover)
{
    const float top[3] = {0.20f, 0.45f, 0.55f}, bottom[3] = {0.10f, 0.25f, 0.35f};
    const float hoverTop[3] = {0.35f, 0.70f, 0.80f}, hoverBottom[3] = {0.18f, 0.42f, 0.55f};
    const float rim[3] = {0.60f, 0.85f, 0.95f}, hoverRim[3] = {1.0f, 0.95f, 0.70f};
    const float ink[3] = {0.92f, 0.97f, 1.0f};
    // Both states share size, radius and label placement, so swapping the textures changes colours
    // without moving the text.
    return Plate(256, 64, hover ? hoverTop : top, hover ? hoverBottom : bottom, hover ? hoverRim : rim, 12.0f,
                 &font, label, ink);
}

Raster CheckBox(bool checked)
{
    const float top[3] = {0.14f, 0.18f, 0.28f}, bottom[3] = {0.08f, 0.10f, 0.18f},
                rim[3] = {0.60f, 0.85f, 0.95f};
    // The rim colour fills the ink parameter, which has no effect without a label.
    Raster img = Plate(64, 64, top, bottom, rim, 8.0f, nullptr, "", rim);
    if (checked) {
        // A tick: two strokes as distances to segments.
        const float tick[3] = {0.55f, 1.0f, 0.55f};
        // Each row is x0, y0, x1, y1 in pixels. The strokes meet at (28, 45), the lowest point of
        // the tick because y grows downwards.
        const float seg[2][4] = {{16, 33, 28, 45}, {28, 45, 49, 18}};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                float d = 1e9f;
                for (const auto &s : seg) {
                    const float px = x + 0.5f - s[0], py = y + 0.5f - s[1], vx = s[2] - s[0],
                                vy = s[3] - s[1];
                    // Position of the nearest point along the stroke, clamped to its ends, which
                    // gives round caps. For the first stroke and pixel (21, 38) it is 132 / 288,
                    // about 0.46, and the distance is 0.
                    const float t = Clamp01((px * vx + py * vy) / (vx * vx + vy * vy));
                    d = std::min(d, std::hypot(px - t * vx, py - t * vy));
                }
                // Strokes reach 3.5 pixels to either side. Taking the nearer stroke first and
                // blending once keeps the joint from being painted twice.
                Blend(img.at(x, y), tick, Coverage(d - 3.5f));
            }
    }
    return img;
}

bool WriteTexture(ShowWriter &writer, const std::string &relative, const Raster &img, std::string *error)
{
    // The channel count travels with the raster, so the three-channel background and the
    // four-channel widgets take the same path.
    const std::vector<uint8_t> bytes = ToBytes(img);
    const std::vector<uint8_t> tga = EncodeTga(bytes.data(), img.width, img.height, img.channels);
    return writer.WriteFile(relative, tga, error);
}

// A widget's tail: blend switch with the usual alpha blend, then the colour.
const char *const BLEND_WHITE = "1\n770\n771\n1.0\n1.0\n1.0\n1.0\n";

} // namespace

bool WriteFontAndGuiData(ShowWriter &writer, std::string *error)
{
    // Uses the error_code form so that a failure is reported through *error instead of thrown;
    // folders that already exist are not an error.
    for (const char *dir : {"data/fonts", "data/gui"}) {
        std::error_code ec;
        std::filesystem::create_directories(writer.Path(dir), ec);
        if (ec) {
            *error = writer.Path(dir) + ": cannot create the folder: " + ec.message();
            return false;
        }
    }
    // Both fonts are checked before the first file is written.
    FontRaster mono("DejaVuSansMono.ttf"), bold("DejaVuSans-Bold.ttf");
    for (const FontRaster *f : {&mono, &bold})
        if (!f->Ok()) {
            *error = f->Error();
            return false;
        }

    // Text at size 16 steps 9 pixels and the gradient title at 32 steps 20: the glyphs are
    // narrower than their cells, so the spacing is negative.
    const std::string blend = BLEND_WHITE;
    // The texture paths inside these texts must match the names in the textures table below,
    // character for character, so a rename has to be made in both places.
    const std::pair<const char *, std::string> texts[] = {
        {"data//fonts//plain.fnt", "data//fonts//dejavumono.tga\n1.0\n1.0\n1.0\n16\n-7\nNO_GRADIENT\n"},
        {"data//fonts//gradient.fnt",
         "data//fonts//dejavumono.tga\n1.0\n0.85\n0.3\n32\n-12\nUSE_GRADIENT\n0.9\n0.3\n0.1\n"},
        {"data//gui//background.gui", "1\ndata//gui//background.tga\n0\n1.0\n1.0\n1.0\n1.0\n"},
        {"data//gui//panel.gui", "0.7\n0.2\n0.6\n0.4\n1\ndata//gui//panel.tga\n" + blend},
        {"data//gui//start.gui",
         "0.35\n0.34\n0.1\n0.3\ndata//gui//start.tga\ndata//gui//start_hover.tga\n" + blend},
        {"data//gui//quit.gui",
         "0.35\n0.48\n0.1\n0.3\ndata//gui//quit.tga\ndata//gui//quit_hover.tga\n" + blend},
        // The check box reads its destination factor as a decimal.
        {"data//gui//checkbox.gui", "0.35\n0.63\n0.06\n0.045\ndata//gui//checkbox_off.tga\n"
                                    "data//gui//checkbox_on.tga\n1\n770\n771.0\n1.0\n1.0\n1.0\n1.0\n"},
    };
    // Stops at the first failure and leaves the files written so far in place.
    for (const auto &[file, text] : texts)
        if (!writer.WriteText(file, text, error))
            return false;

    // Building this table draws all the images, so they are in memory before the first one is
    // written.
    const std::pair<const char *, Raster> textures[] = {
        {"data//fonts//dejavumono.tga", FontTexture(mono)},
        {"data//gui//background.tga", Background()},
        {"data//gui//panel.tga", Panel(bold)},
        {"data//gui//start.tga", Button(bold, "Start", false)},
        {"data//gui//start_hover.tga", Button(bold, "Start", true)},
        {"data//gui//quit.tga", Button(bold, "Quit", false)},
        {"data//gui//quit_hover.tga", Button(bold, "Quit", true)},
        {"data//gui//checkbox_off.tga", CheckBox(false)},
        {"data//gui//checkbox_on.tga", CheckBox(true)},
    };
    for (const auto &[file, image] : textures)
        if (!WriteTexture(writer, file, image, error))
            return false;
    return true;
}
