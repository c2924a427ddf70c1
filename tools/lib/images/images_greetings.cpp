// Greeting logos: one 256 x 128 logo per name (shown at 2.4 : 1, close to the texture's own
// proportions), drawn additively over the terrain. Eight styles take turns so consecutive
// logos look like different groups' marks.
#include "imageparts.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "fontraster.h"

namespace {

constexpr int GW = 256, GH = 128;

// One look for a logo. The letters run from top to bottom colour; the decoration is drawn in the
// bottom colour, and both take their halo from glow.
struct GreetStyle {
    const char *font;
    float top[3], bottom[3], glow[3];
    // Multiplied by the final font size, so the spacing shrinks together with a long name.
    float tracking;  // in ems
    int decoration;  // 0 underline, 1 double rule, 2 brackets, 3 outline, 4 dots, 5 echo, 6 speed lines, 7 split
};

// The order matters: AddGreetingImages loads one font per entry and uses the same index for both.
// Its modulo 8 has to follow this length.
const GreetStyle STYLES[8] = {
    {"DejaVuSans-Bold.ttf", {0.75f, 1.0f, 1.0f}, {0.15f, 0.55f, 1.0f}, {0.1f, 0.4f, 1.0f}, 0.02f, 0},
    {"DejaVuSerif-BoldItalic.ttf", {1.0f, 0.95f, 0.6f}, {1.0f, 0.5f, 0.1f}, {1.0f, 0.45f, 0.1f}, 0.0f, 1},
    {"DejaVuSansMono-Bold.ttf", {0.7f, 1.0f, 0.75f}, {0.1f, 0.8f, 0.6f}, {0.1f, 0.9f, 0.5f}, 0.0f, 2},
    {"DejaVuSansCondensed-Bold.ttf", {1.0f, 0.6f, 1.0f}, {0.6f, 0.25f, 1.0f}, {0.7f, 0.2f, 1.0f}, 0.04f, 3},
    {"DejaVuSans-ExtraLight.ttf", {1.0f, 1.0f, 1.0f}, {0.65f, 0.8f, 1.0f}, {0.5f, 0.7f, 1.0f}, 0.18f, 4},
    {"DejaVuSerif-Bold.ttf", {1.0f, 0.8f, 0.6f}, {1.0f, 0.25f, 0.2f}, {1.0f, 0.2f, 0.1f}, 0.02f, 5},
    {"DejaVuSans-BoldOblique.ttf", {0.95f, 1.0f, 0.5f}, {0.45f, 0.95f, 0.2f}, {0.5f, 1.0f, 0.2f}, 0.0f, 6},
    {"DejaVuSerifCondensed-Bold.ttf", {0.9f, 0.97f, 1.0f}, {0.45f, 0.6f, 0.85f}, {0.4f, 0.6f, 1.0f}, 0.05f, 7},
};

// Draws a soft-edged horizontal bar from x0 to x1 centred on y, as the product of three edge
// coverages. x0 must be the smaller end, since a clearly reversed span covers no pixels.
void HLine(Raster &mask, float x0, float x1, float y, float halfWidth, float strength = 1.0f)
{
    // Two extra pixels leave room for the soft edge, and clamping to the mask lets a bar run past
    // the picture.
    for (int yy = std::max(0, int(y - halfWidth - 2)); yy <= std::min(mask.height - 1, int(y + halfWidth + 2)); ++yy)
        for (int x = std::max(0, int(x0 - 2)); x <= std::min(mask.width - 1, int(x1 + 2)); ++x) {
            const float cov = Coverage(std::fabs(yy + 0.5f - y) - halfWidth) * Coverage(x0 - (x + 0.5f)) *
                              Coverage((x + 0.5f) - x1);
            float &d = mask.at(x, yy)[0];
            // Keeping the maximum instead of adding stops crossing bars from building up a bright
            // spot, as at the bracket corners.
            d = std::max(d, cov * strength);
        }
}

void VLine(Raster &mask, float x, float y0, float y1, float halfWidth)
{
    for (int yy = std::max(0, int(y0 - 2)); yy <= std::min(mask.height - 1, int(y1 + 2)); ++yy)
        for (int xx = std::max(0, int(x - halfWidth - 2)); xx <= std::min(mask.width - 1, int(x + halfWidth + 2)); ++xx) {
            const float cov = Coverage(std::fabs(xx + 0.5f - x) - halfWidth) * Coverage(y0 - (yy + 0.5f)) *
                              Coverage((yy + 0.5f) - y1);
            float &d = mask.at(xx, yy)[0];
            d = std::max(d, cov);
        }
}

// Draws the letters into mask and the ornament into deco, so each can be coloured and glowed
// separately before the two are summed.
Raster Greeting(const std::string &name, const GreetStyle &s, FontRaster &font)
{
    Raster mask(GW, GH, 1), deco(GW, GH, 1);
    float size = 70.0f;
    // The font is shared by all names of this style, so the size left by the previous name has to
    // be reset before measuring.
    font.SetSize(size, size);
    // Brackets stand 12 pixels outside the text with a half width of 1.5. At 204 they start at 128
    // - 102 - 13.5 = 12.5; at 230 they would start at -0.5, off the texture.
    const float maxW = s.decoration == 2 ? 204.0f : 230.0f;
    const float w = font.Measure(name, s.tracking * size);
    if (w > maxW) {
        // Names are only ever shrunk: one measuring 460 against a limit of 230 drops from size 70
        // to 35. An empty name never gets here, so w is not zero.
        size *= maxW / w;
        font.SetSize(size, size);
    }
    const float cap = 0.73f * size, width = font.Measure(name, s.tracking * size);
    // Rows count downward, so half the letter height is added to centre the capitals. At size 70,
    // cap is 51.1 and the letters span about 38.5 to 89.6.
    const float baseline = GH * 0.5f + cap * 0.5f;
    const float cx = GW * 0.5f, x0 = cx - width * 0.5f, x1 = cx + width * 0.5f;
    font.DrawCentred(mask, name, cx, baseline, s.tracking * size);
    switch (s.decoration) {
    case 0:
        HLine(deco, x0, x1, baseline + 10.0f, 2.0f);
        break;
    case 1:
        HLine(deco, x0 - 10.0f, x1 + 10.0f, baseline - cap - 9.0f, 0.8f);
        HLine(deco, x0 - 10.0f, x1 + 10.0f, baseline + 9.0f, 0.8f);
        break;
    case 2:
        for (int side = 0; side < 2; ++side) {
            // dir points inward from either side; the min and max below put the ends in the order
            // HLine needs.
            const float bx = side == 0 ? x0 - 12.0f : x1 + 12.0f, dir = side == 0 ? 1.0f : -1.0f;
            VLine(deco, bx, baseline - cap - 8.0f, baseline + 8.0f, 1.5f);
            HLine(deco, std::min(bx, bx + dir * 9.0f), std::max(bx, bx + dir * 9.0f), baseline - cap - 8.0f, 1.5f);
            HLine(deco, std::min(bx, bx + dir * 9.0f), std::max(bx, bx + dir * 9.0f), baseline + 8.0f, 1.5f);
        }
        break;
    case 3: {
        // Outline: a grown copy minus the letters.
        Raster grown = mask;
        Blur(grown, 1.6f, false);
        // Tripling the blur makes every pixel at a third or more solid, which widens the letters;
        // subtracting them leaves the rim. This has to read mask before it is dimmed below.
        for (size_t i = 0; i < mask.px.size(); ++i)
            deco.px[i] = Clamp01(Clamp01(grown.px[i] * 3.0f) - mask.px[i]);
        for (float &v : mask.px)
            v *= 0.35f;
        break;
    }
    case 4:
        for (int k = 0; k < 9; ++k) {
            // Dividing by 8 puts the first and last of the nine dots exactly on the text's two
            // ends.
            const float dx = x0 + (x1 - x0) * k / 8.0f, dy = baseline + 12.0f;
            for (int y = int(dy) - 4; y <= int(dy) + 4; ++y)
                for (int x = int(dx) - 4; x <= int(dx) + 4; ++x)
                    if (x >= 0 && y >= 0 && x < GW && y < GH) {
                        const float d = std::sqrt((x + 0.5f - dx) * (x + 0.5f - dx) + (y + 0.5f - dy) * (y + 0.5f - dy));
                        deco.at(x, y)[0] = std::max(deco.at(x, y)[0], Coverage(d - 1.8f));
                    }
        }
        break;
    case 5:
        // Echo: fainter copies trailing up and left.
        for (int k = 2; k >= 1; --k) {
            Raster echo(GW, GH, 1);
            // Copy 2 sits 10 left and 8 up at strength 0.225, copy 1 sits 5 left and 4 up at 0.45.
            font.DrawCentred(echo, name, cx - 5.0f * k, baseline - 4.0f * k, s.tracking * size);
            for (size_t i = 0; i < echo.px.size(); ++i)
                deco.px[i] = std::max(deco.px[i], echo.px[i] * (0.45f / k));
        }
        break;
    case 6:
        for (int k = 0; k < 5; ++k) {
            const float y = baseline - cap * (0.1f + 0.2f * k);
            // Each higher row shifts 6 pixels right at its outer ends. A wide name leaves little
            // room: at width 230 the left bar for k = 4 would run from 32 to 7, so nothing is
            // drawn.
            HLine(deco, 8.0f + 6.0f * k, x0 - 6.0f, y, 0.7f, 0.7f);
            HLine(deco, x1 + 6.0f, GW - 8.0f - 6.0f * (4 - k), y, 0.7f, 0.7f);
        }
        break;
    default:
        HLine(deco, x0, x1, baseline - cap * 0.5f, 0.6f);
        break;
    }
    // Thin faces get more glow so they still read over the bright terrain.
    const float glowGain = s.decoration == 4 ? 0.9f : 0.55f;
    // The gradient spans only the capitals' height, so even a shrunken name shows both colours in
    // full.
    Raster out = ShadeText(mask, baseline - cap, baseline, s.top, s.bottom, s.glow, 3.0f, glowGain);
    Raster decoGlow = GlowOf(deco, 2.0f);
    for (size_t i = 0; i < size_t(GW) * GH; ++i)
        for (int c = 0; c < 3; ++c)
            out.px[i * 3 + c] += deco.px[i] * s.bottom[c] + decoGlow.px[i] * s.glow[c] * 0.3f;
    return out;
}

} // namespace

// Loads every font before making a picture, so a font that fails to load leaves out unchanged.
// This happens even when there are no greetings.
bool AddGreetingImages(const ShowTexts &texts, std::vector<ShowImage> &out, std::string *error)
{
    std::vector<std::unique_ptr<FontRaster>> fonts;
    for (const GreetStyle &s : STYLES) {
        fonts.emplace_back(new FontRaster(s.font));
        if (!fonts.back()->Ok()) {
            *error = fonts.back()->Error();
            return false;
        }
    }
    for (size_t i = 0; i < texts.greetings.size(); ++i) {
        const int style = int(i % 8);
        // The greeting's text is both the lettering and the end of the stem, so a repeated name
        // yields two images with the same stem.
        out.push_back(MakeShowImage(std::string(GREETINGS_DIR) + texts.greetings[i],
                                    Greeting(texts.greetings[i], STYLES[style], *fonts[style])));
    }
    return true;
}
