/*
 * Runs the picture generators in turn into one list and holds the helpers that finish a picture:
 * glow, gradient text and layering. Pixels stay float and may pass 1 until MakeShowImage has them
 * clamped to bytes. The first generator that fails ends the run, leaving any earlier pictures in
 * the list.
 */
#include "showimages.h"

#include "imageparts.h"

#include <algorithm>

ShowImage MakeShowImage(const std::string &stem, const Raster &img)
{
    ShowImage s;
    s.stem = stem;
    s.width = img.width;
    s.height = img.height;
    s.channels = img.channels;
    s.pixels = ToBytes(img);
    return s;
}

Raster GlowOf(const Raster &mask, float radius)
{
    Raster narrow = mask, wide = mask;
    Blur(narrow, radius, false);
    Blur(wide, radius * 3.0f, false);
    // The weights sum to 1.2, so deep inside a large solid area the glow exceeds the mask.
    for (size_t i = 0; i < narrow.px.size(); ++i)
        narrow.px[i] = 0.7f * narrow.px[i] + 0.5f * wide.px[i];
    return narrow;
}

Raster ShadeText(const Raster &mask, float top, float bottom, const float c0[3], const float c1[3],
                 const float glowColour[3], float glowRadius, float glowGain)
{
    Raster out(mask.width, mask.height, 3);
    const Raster glow = GlowOf(mask, glowRadius);
    for (int y = 0; y < mask.height; ++y) {
        // With top 10 and bottom 30, row 20 gives 0.5; the max avoids dividing by zero when they
        // are equal.
        const float t = Clamp01((y - top) / std::max(1.0f, bottom - top));
        for (int x = 0; x < mask.width; ++x) {
            const float m = mask.at(x, y)[0], g = glow.at(x, y)[0] * glowGain;
            float *p = out.at(x, y);
            // Glow is scaled by 1 - m, so it never brightens solid letters.
            for (int c = 0; c < 3; ++c)
                p[c] = m * Mix(c0[c], c1[c], t) + (1.0f - m) * g * glowColour[c];
        }
    }
    return out;
}

void AddInto(Raster &out, const Raster &layer, float weight)
{
    for (size_t i = 0; i < out.px.size() && i < layer.px.size(); ++i)
        out.px[i] += layer.px[i] * weight;
}

bool GenerateShowImages(const ShowTexts &texts, std::vector<ShowImage> *images, std::string *error)
{
    images->clear();
    if (!AddEmblemImages(*images, error) || !AddLetteringImages(texts, *images, error) ||
        !AddGreetingImages(texts, *images, error))
        return false;
    AddSkyImages(*images);
    return true;
}
