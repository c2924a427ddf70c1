// Logos, the rising page of text, the credits and the cheers picture. Each is laid out in the
// proportions it has on screen and then fitted into its power-of-two texture.
#include "imageparts.h"

#include <algorithm>
#include <cmath>

#include "fontraster.h"

namespace {

constexpr float PI = 3.14159265f;

Raster Crop(const Raster &img, int x0, int y0, int w, int h)
{
    Raster out(w, h, img.channels);
    for (int y = 0; y < h; ++y)
        std::copy(img.at(x0, y0 + y), img.at(x0, y0 + y) + size_t(w) * img.channels, out.at(0, y));
    return out;
}

void Paste(Raster &dst, const Raster &src, int x0, int y0)
{
    for (int y = 0; y < src.height; ++y)
        std::copy(src.at(0, y), src.at(0, y) + size_t(src.width) * src.channels, dst.at(x0, y0 + y));
}

Raster FlipVertical(const Raster &img)
{
    Raster out(img.width, img.height, img.channels);
    for (int y = 0; y < img.height; ++y)
        std::copy(img.at(0, y), img.at(0, y) + size_t(img.width) * img.channels, out.at(0, img.height - 1 - y));
    return out;
}

// The three logos are shown side by side as one 1.2 x 0.4 band (640 x 240 pixels on screen);
// the band is designed at 1200 x 450 and cut into six half-logos.
// One letter's pen advance and ink columns relative to the pen.
struct LetterBox {
    std::string text;
    float advance, ink0, ink1;
};

std::vector<LetterBox> MeasureLetters(FontRaster &font, const std::string &word, float tracking, int height)
{
    std::vector<LetterBox> letters;
    for (size_t i = 0; i < word.size();) {
        size_t n = 1;
        while (i + n < word.size() && (static_cast<unsigned char>(word[i + n]) & 0xC0) == 0x80)
            ++n;
        const std::string one = word.substr(i, n);
        i += n;
        const float advance = font.Measure(one, 0.0f) + tracking;
        const int pad = height / 2, w = static_cast<int>(advance) + 2 * pad;
        Raster scratch(w, height, 1);
        font.Draw(scratch, one, static_cast<float>(pad), height * 0.8f);
        int x0 = w, x1 = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < w; ++x)
                if (scratch.at(x, y)[0] > 0.02f) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                }
        if (x1 < x0) // a space
            x0 = x1 = pad;
        letters.push_back({one, advance, float(x0 - pad), float(x1 + 1 - pad)});
    }
    return letters;
}

// Lays the word out from pen position start with extra spacing between letters; false when
// some letter's ink comes within gap of a multiple of cutEvery. Gives the ink's extent.
bool LayOutBetweenCuts(const std::vector<LetterBox> &letters, float start, float spacing, float cutEvery, float gap,
                       std::vector<float> *pens, float *ink0, float *ink1)
{
    pens->clear();
    float pen = start;
    *ink0 = 1e9f;
    *ink1 = -1e9f;
    for (const LetterBox &l : letters) {
        if (l.ink1 > l.ink0) {
            const float a = pen + l.ink0 - gap, b = pen + l.ink1 + gap;
            if (std::ceil(a / cutEvery) * cutEvery < b)
                return false;
            *ink0 = std::min(*ink0, pen + l.ink0);
            *ink1 = std::max(*ink1, pen + l.ink1);
        }
        pens->push_back(pen);
        pen += l.advance + spacing;
    }
    return true;
}

bool Logos(const ShowTexts &texts, std::vector<ShowImage> &out, std::string *error)
{
    FontRaster title("DejaVuSans-Bold.ttf"), sub("DejaVuSans-ExtraLight.ttf");
    if (!title.Ok() || !sub.Ok()) {
        *error = !title.Ok() ? title.Error() : sub.Error();
        return false;
    }
    const int W = 1200, H = 450;
    Raster mask(W, H, 1), subMask(W, H, 1);
    const std::string name = texts.logo.empty() ? std::string() : texts.logo[0];
    const std::string line2 = texts.logo.size() > 1 ? texts.logo[1] : std::string();
    // The band is cut into six 200-pixel pieces that the show draws with repeating wrap, so a
    // letter cut in two shows a dark seam: every letter's ink stays inside one piece. Searched
    // for: the largest size, then the least extra spacing, then the most centred start, with
    // which every cut falls into a gap between letters.
    const float piece = 200.0f, gap = 6.0f;
    float size = 260.0f;
    std::vector<LetterBox> letters;
    std::vector<float> pens;
    for (bool found = false; !found && size > 40.0f;) {
        size *= 0.97f;
        title.SetSize(size, size);
        letters = MeasureLetters(title, name, 0.06f * size, H);
        for (float spacing = 0.0f; !found && spacing <= 0.25f * size; spacing += 1.0f) {
            float best = 1e9f;
            for (float start = 0; start < piece; start += 1.0f) {
                std::vector<float> p;
                float a, b;
                if (!LayOutBetweenCuts(letters, start, spacing, piece, gap, &p, &a, &b) || a < 60.0f ||
                    b > W - 60.0f)
                    continue;
                const float offCentre = std::fabs((a + b) * 0.5f - W * 0.5f);
                if (offCentre < best) {
                    best = offCentre;
                    pens = p;
                    found = true;
                }
            }
        }
    }
    const float cap = 0.73f * size;
    const float baseline = 0.56f * H;
    for (size_t i = 0; i < letters.size() && i < pens.size(); ++i)
        title.Draw(mask, letters[i].text, pens[i], baseline, 0.0f);
    const float subSize = 46.0f;
    sub.SetSize(subSize, subSize);
    const float subBase = baseline + 0.12f * H + 0.73f * subSize;
    sub.DrawCentred(subMask, line2, W * 0.5f, subBase, 0.35f * subSize);
    // Rules either side of the subtitle.
    const float subW = sub.Measure(line2, 0.35f * subSize);
    const float ruleY = subBase - 0.36f * subSize;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float d = std::fabs(x + 0.5f - W * 0.5f);
            const float inRule = SmoothStep(subW * 0.5f + 20.0f, subW * 0.5f + 40.0f, d) *
                                 SmoothStep(W * 0.46f, W * 0.36f, d);
            const float v = Coverage(std::fabs(y + 0.5f - ruleY) - 1.5f) * inRule;
            subMask.at(x, y)[0] = std::max(subMask.at(x, y)[0], v);
        }
    // Chrome: pale above the middle of the letters, a sharp horizon, then a violet-to-rose lower half.
    Raster band(W, H, 3);
    const Raster glow = GlowOf(mask, 10.0f);
    const float top = baseline - cap, mid = baseline - cap * 0.48f;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float c[3];
            if (y < mid) {
                const float t = Clamp01((y - top) / (mid - top));
                c[0] = Mix(0.80f, 0.45f, t);
                c[1] = Mix(0.95f, 0.75f, t);
                c[2] = 1.0f;
            } else {
                const float t = Clamp01((y - mid) / (baseline - mid));
                c[0] = Mix(0.55f, 1.0f, t);
                c[1] = Mix(0.18f, 0.45f, t);
                c[2] = Mix(0.75f, 0.65f, t);
            }
            const float shine = std::exp(-std::pow((y - mid) / 3.0f, 2.0f)) * 0.8f;
            const float m = mask.at(x, y)[0], g = glow.at(x, y)[0], s = subMask.at(x, y)[0];
            float *p = band.at(x, y);
            const float glowColour[3] = {0.35f, 0.45f, 1.0f};
            for (int k = 0; k < 3; ++k)
                p[k] = m * (c[k] + shine) + (1.0f - m) * g * glowColour[k] * 0.9f + s * (k == 2 ? 1.0f : 0.85f);
        }
    for (int k = 0; k < 3; ++k) {
        Raster tex(128, 512, 3);
        Paste(tex, Resample(Crop(band, 400 * k, 0, 200, H), 128, 256), 0, 0);
        Paste(tex, Resample(Crop(band, 400 * k + 200, 0, 200, H), 128, 256), 0, 256);
        out.push_back(MakeShowImage("logo0" + std::to_string(k + 1), tex));
    }
    return true;
}

// The page is drawn 0.8 x 1 screen units (427 x 600 pixels) from a 512 x 512 texture.
bool Page(const ShowTexts &texts, std::vector<ShowImage> &out, std::string *error)
{
    FontRaster font("DejaVuSans.ttf"), heading("DejaVuSans-Bold.ttf");
    if (!font.Ok() || !heading.Ok()) {
        *error = !font.Ok() ? font.Error() : heading.Error();
        return false;
    }
    const int n = 512;
    const float sx = n / 427.0f, sy = n / 600.0f;
    const int lines = std::max<int>(1, int(texts.page.size()));
    float f = std::min(27.0f, 540.0f / (lines * 1.5f));
    // Shrink until the widest line fits 400 screen pixels.
    for (const std::string &l : texts.page) {
        font.SetSize(f * sx, f * sy);
        const float w = font.Measure(l) / sx;
        if (w > 400.0f)
            f *= 400.0f / w;
    }
    font.SetSize(f * sx, f * sy);
    heading.SetSize(f * 1.3f * sx, f * 1.3f * sy);
    Raster mask(n, n, 1);
    const float lineH = f * 1.5f * sy;
    float y = n * 0.5f - lineH * lines * 0.5f + lineH * 0.75f;
    for (size_t i = 0; i < texts.page.size(); ++i, y += lineH) {
        // The first line is the heading.
        FontRaster &use = i == 0 ? heading : font;
        use.DrawCentred(mask, texts.page[i], n * 0.5f, y);
    }
    const float white[3] = {1.0f, 1.0f, 1.0f}, ice[3] = {0.70f, 0.85f, 1.0f}, glow[3] = {0.3f, 0.5f, 1.0f};
    out.push_back(MakeShowImage("text", ShadeText(mask, 0.0f, float(n), white, ice, glow, 3.0f, 0.35f)));
    Raster blur = mask;
    Blur(blur, 6.0f, false);
    for (float &v : blur.px)
        v = std::min(1.0f, v * 2.6f);
    out.push_back(MakeShowImage("textblur", Tint(blur, 0.75f, 0.88f, 1.0f)));
    return true;
}

// Three bands of 0.6 x 0.2 screen units (320 x 120 pixels), each a third of a 512 x 512 texture;
// the top band is the upper third of the picture.
bool Credits(const ShowTexts &texts, std::vector<ShowImage> &out, std::string *error)
{
    FontRaster role("DejaVuSans-ExtraLight.ttf"), name("DejaVuSans-Bold.ttf");
    if (!role.Ok() || !name.Ok()) {
        *error = !role.Ok() ? role.Error() : name.Error();
        return false;
    }
    const int n = 512;
    const float sx = n / 320.0f, sy = (n * 0.32f) / 120.0f;
    const float bandTop[3] = {0.01f, 0.34f, 0.67f}; // top-first fractions of each band's start
    Raster roles(n, n, 1), names(n, n, 1);
    for (int b = 0; b < 3 && b < int(texts.credits.size()); ++b) {
        const float y0 = bandTop[b] * n, hgt = 0.32f * n;
        float fr = 20.0f;
        role.SetSize(fr * sx, fr * sy);
        // Role and name keep to the band's upper part: the cheers picture overlaps the lower
        // half of the bottom band on screen.
        role.DrawCentred(roles, texts.credits[b].first, n * 0.5f, y0 + hgt * 0.22f, 4.0f * sx);
        float fn = 46.0f;
        name.SetSize(fn * sx, fn * sy);
        const float w = name.Measure(texts.credits[b].second) / sx;
        if (w > 290.0f) {
            fn *= 290.0f / w;
            name.SetSize(fn * sx, fn * sy);
        }
        name.DrawCentred(names, texts.credits[b].second, n * 0.5f, y0 + hgt * 0.64f);
    }
    Raster sharp(n, n, 3), all(n, n, 1);
    for (size_t i = 0; i < size_t(n) * n; ++i) {
        sharp.px[i * 3 + 0] = roles.px[i] * 1.0f + names.px[i];
        sharp.px[i * 3 + 1] = roles.px[i] * 0.75f + names.px[i];
        sharp.px[i * 3 + 2] = roles.px[i] * 0.45f + names.px[i];
        all.px[i] = std::max(roles.px[i], names.px[i]);
    }
    Raster glow = GlowOf(names, 4.0f);
    for (size_t i = 0; i < size_t(n) * n; ++i) {
        sharp.px[i * 3 + 0] += glow.px[i] * 0.25f * (1.0f - names.px[i]);
        sharp.px[i * 3 + 1] += glow.px[i] * 0.35f * (1.0f - names.px[i]);
        sharp.px[i * 3 + 2] += glow.px[i] * 0.60f * (1.0f - names.px[i]);
    }
    out.push_back(MakeShowImage("credits", sharp));
    Blur(all, 7.0f, false);
    for (float &v : all.px)
        v = std::min(1.0f, v * 2.8f);
    out.push_back(MakeShowImage("creditsblur", Tint(all, 1.0f, 0.9f, 0.8f)));
    return true;
}

// Signed distance to a rounded box centred at the origin.
float BoxDistance(float x, float y, float hw, float hh, float r)
{
    const float qx = std::fabs(x) - hw + r, qy = std::fabs(y) - hh + r;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// One beer mug, tilted by angle (radians) around its centre, drawn into rgb (display space).
void DrawMug(Raster &rgb, float cx, float cy, float angle, bool handleLeft)
{
    const float ca = std::cos(angle), sa = std::sin(angle);
    const float hw = 44.0f, hh = 62.0f;
    for (int y = 0; y < rgb.height; ++y)
        for (int x = 0; x < rgb.width; ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            const float lx = ca * dx + sa * dy, ly = -sa * dx + ca * dy;
            if (std::fabs(lx) > 120.0f || std::fabs(ly) > 110.0f)
                continue;
            float *p = rgb.at(x, y);
            // Handle: a thick ring beside the body.
            const float hx = lx - (handleLeft ? -hw : hw), hy = ly + 4.0f;
            const float hr = std::sqrt(hx * hx * 1.2f + hy * hy * 0.55f);
            const float handle = Coverage(std::fabs(hr - 26.0f) - 7.0f) * SmoothStep(0.0f, 4.0f, handleLeft ? -lx - hw : lx - hw);
            const float body = Coverage(BoxDistance(lx, ly, hw, hh, 10.0f));
            const float glass = Coverage(BoxDistance(lx, ly + 2.0f, hw - 7.0f, hh - 9.0f, 6.0f));
            // Foam: a row of bubbles over the rim.
            float foam = 0.0f;
            for (int k = 0; k < 5; ++k) {
                const float fx = -hw + 6.0f + k * (2.0f * hw - 12.0f) / 4.0f, fy = -hh - 2.0f - (k % 2) * 6.0f;
                const float d = std::sqrt((lx - fx) * (lx - fx) + (ly - fy) * (ly - fy));
                foam = std::max(foam, Coverage(d - 16.0f));
            }
            foam = std::max(foam, Coverage(BoxDistance(lx, ly + hh - 4.0f, hw + 2.0f, 12.0f, 8.0f)));
            const float shine = std::exp(-std::pow((lx + hw * 0.45f) / 6.0f, 2.0f)) * glass;
            const float beer = glass * (0.75f + 0.25f * (ly + hh) / (2.0f * hh));
            const float rimGlass = std::max(body - glass, handle);
            const float col[3] = {rimGlass * 0.55f + beer * 1.0f + shine * 0.8f + foam,
                                  rimGlass * 0.65f + beer * 0.62f + shine * 0.8f + foam * 0.97f,
                                  rimGlass * 0.75f + beer * 0.12f + shine * 0.7f + foam * 0.9f};
            const float cover = std::max(std::max(body, handle), foam);
            for (int c = 0; c < 3; ++c)
                p[c] = Mix(p[c], std::min(col[c], 1.2f), cover);
        }
}

// Two mugs clinking and the cheers word; the show draws this quad upside down, so it is stored flipped.
bool Cheers(const ShowTexts &texts, std::vector<ShowImage> &out, std::string *error)
{
    FontRaster font("DejaVuSerif-BoldItalic.ttf");
    if (!font.Ok()) {
        *error = font.Error();
        return false;
    }
    const int W = 640, H = 240; // twice the 320 x 120 pixels it covers on screen
    Raster art(W, H, 3);
    DrawMug(art, 128.0f, 138.0f, 0.24f, true);
    DrawMug(art, 238.0f, 138.0f, -0.24f, false);
    // Splash where the rims meet.
    GenRandom rnd(21);
    for (int k = 0; k < 9; ++k) {
        const float a = -PI * 0.5f + rnd.Range(-1.1f, 1.1f), dist = rnd.Range(22.0f, 50.0f), rad = rnd.Range(2.5f, 6.0f);
        const float cx = 183.0f + std::cos(a) * dist, cy = 52.0f + std::sin(a) * dist;
        for (int y = int(cy - rad - 2); y <= int(cy + rad + 2); ++y)
            for (int x = int(cx - rad - 2); x <= int(cx + rad + 2); ++x) {
                if (x < 0 || y < 0 || x >= W || y >= H)
                    continue;
                const float d = std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy));
                const float v = Coverage(d - rad);
                float *p = art.at(x, y);
                p[0] = Mix(p[0], 1.0f, v);
                p[1] = Mix(p[1], 0.92f, v);
                p[2] = Mix(p[2], 0.75f, v);
            }
    }
    Raster mask(W, H, 1);
    float size = 120.0f;
    font.SetSize(size, size);
    const float w = font.Measure(texts.cheers);
    if (w > 300.0f) {
        size *= 300.0f / w;
        font.SetSize(size, size);
    }
    const float baseline = H * 0.5f + 0.36f * size;
    font.DrawCentred(mask, texts.cheers, 475.0f, baseline);
    const float c0[3] = {1.0f, 0.95f, 0.7f}, c1[3] = {1.0f, 0.6f, 0.15f}, glow[3] = {1.0f, 0.55f, 0.2f};
    AddInto(art, ShadeText(mask, baseline - 0.73f * size, baseline, c0, c1, glow, 6.0f, 0.6f), 1.0f);
    // The picture's upper part lies under the credits' bottom band, so the art keeps to the
    // lower two thirds.
    Raster placed(W, H, 3);
    const int pw = int(W * 0.68f), ph = int(H * 0.68f);
    Paste(placed, Resample(art, pw, ph), (W - pw) / 2, H - ph - 4);
    out.push_back(MakeShowImage("prost", FlipVertical(Resample(placed, 256, 128))));
    return true;
}

} // namespace

bool AddLetteringImages(const ShowTexts &texts, std::vector<ShowImage> &out, std::string *error)
{
    return Logos(texts, out, error) && Page(texts, out, error) && Credits(texts, out, error) &&
           Cheers(texts, out, error);
}
