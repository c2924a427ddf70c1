/*
 * Draws UTF-8 text into a float mask through FreeType. The constructor opens the library and the
 * font; if that fails, Error holds the reason, measuring gives 0 and drawing does nothing, so
 * callers should check Ok first. Measure and Draw share one walk over the glyphs, which keeps
 * measured widths and drawn positions in step. SetSize affects the calls that follow it.
 */
#include "fontraster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

std::vector<uint32_t> DecodeUtf8(const std::string &s)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A stray byte or a sequence cut off by the end of the text becomes one question mark, and
        // decoding resumes at the next byte.
        if (n < 0 || (n > 0 && i + n >= s.size())) {
            out.push_back('?');
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload. For the bytes C3 A9, n is 1, C3 & 1F is 3, and
        // adding the six bits 29 gives E9.
        uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (int k = 1; k <= n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += n + 1;
    }
    return out;
}

} // namespace

struct FontRaster::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    std::string error;
    float width = 32.0f, height = 32.0f;

    // Walks the text, calling f(glyph slot, pen x) for each glyph, and returns the advance.
    template <typename F> float Walk(const std::string &text, float tracking, F f)
    {
        float pen = 0.0f;
        FT_UInt prev = 0;
        for (uint32_t cp : DecodeUtf8(text)) {
            const FT_UInt index = FT_Get_Char_Index(face, cp);
            // Index 0 means the font lacks the character, so no kerning is looked up on either
            // side of it.
            if (prev && index && FT_HAS_KERNING(face)) {
                FT_Vector k;
                if (FT_Get_Kerning(face, prev, index, FT_KERNING_UNFITTED, &k) == 0)
                    pen += k.x / 64.0f;
            }
            // A glyph that fails to load takes no space. Measuring renders the glyphs too, since
            // it uses the same walk.
            if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) != 0)
                continue;
            f(face->glyph, pen);
            // The linear advance is an unhinted 16.16 value, hence 65536; kerning above is 26.6,
            // hence 64.
            pen += face->glyph->linearHoriAdvance / 65536.0f + tracking;
            prev = index;
        }
        // Tracking belongs between letters, so the last one is taken off: three letters at
        // tracking 2 gain 4, not 6.
        return pen - (prev ? tracking : 0.0f);
    }
};

FontRaster::FontRaster(const std::string &file) : m(new Impl)
{
    const std::string path = std::string(KALEIDRA_FONT_DIR) + "/" + file;
    if (FT_Init_FreeType(&m->lib) != 0)
        m->error = "cannot start FreeType";
    else if (FT_New_Face(m->lib, path.c_str(), 0, &m->face) != 0)
        m->error = path + ": cannot open the font (is fonts-dejavu-core installed?)";
    else
        SetSize(32.0f, 32.0f);
}

FontRaster::~FontRaster()
{
    // The face belongs to the library and has to be released first.
    if (m->face)
        FT_Done_Face(m->face);
    if (m->lib)
        FT_Done_FreeType(m->lib);
}

bool FontRaster::Ok() const { return m->face != nullptr; }
const std::string &FontRaster::Error() const { return m->error; }

void FontRaster::SetSize(float widthPx, float heightPx)
{
    m->width = widthPx;
    m->height = heightPx;
    // Sizes are in 64ths of a point, and at 72 dpi a point is one pixel: 32 becomes 2048.
    if (m->face)
        FT_Set_Char_Size(m->face, FT_F26Dot6(std::lround(widthPx * 64.0f)), FT_F26Dot6(std::lround(heightPx * 64.0f)),
                         72, 72);
}

float FontRaster::Ascent() const
{
    return m->face ? float(m->face->ascender) / m->face->units_per_EM * m->height : 0.0f;
}

float FontRaster::Measure(const std::string &text, float tracking)
{
    if (!m->face)
        return 0.0f;
    return m->Walk(text, tracking, [](FT_GlyphSlot, float) {});
}

void FontRaster::Draw(Raster &mask, const std::string &text, float x, float baseline, float tracking)
{
    if (!m->face)
        return;
    // Bitmaps land on whole pixels; the fractional pen position is rounded, which at these sizes
    // is invisible and keeps glyph edges crisp.
    m->Walk(text, tracking, [&](FT_GlyphSlot g, float pen) {
        const int ox = int(std::lround(x + pen)) + g->bitmap_left;
        // bitmap_top counts upward from the baseline while mask rows run downward, so it is
        // subtracted.
        const int oy = int(std::lround(baseline)) - g->bitmap_top;
        const FT_Bitmap &b = g->bitmap;
        for (unsigned r = 0; r < b.rows; ++r) {
            const int y = oy + int(r);
            if (y < 0 || y >= mask.height)
                continue;
            for (unsigned c = 0; c < b.width; ++c) {
                const int px = ox + int(c);
                if (px < 0 || px >= mask.width)
                    continue;
                float &dst = mask.at(px, y)[0];
                // Taking the larger value keeps overlapping glyph edges from adding up beyond full
                // coverage.
                dst = std::max(dst, b.buffer[r * b.pitch + c] / 255.0f);
            }
        }
    });
}

void FontRaster::DrawCentred(Raster &mask, const std::string &text, float cx, float baseline, float tracking)
{
    Draw(mask, text, cx - 0.5f * Measure(text, tracking), baseline, tracking);
}
