/*
 * Writes the particle configurations, the sprites they use and the environment file. The table in
 * Configs drives both the folders and the configuration files, with Lines turning an entry into
 * text in the engine's line order. Each sprite is a small shading function that Sprite calls once
 * per pixel, and Explosion puts sixteen such sprites into one sheet. WriteParticleData creates the
 * folders first, since the files go into them, then writes configurations, sprites and
 * environment, and stops at the first failure.
 */
#include "particledata.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "images/images.h"

namespace
{

constexpr float PI = 3.14159265f;

// One effect's configuration. The engine fixes which line fills which field, not what the
// values mean; these files use values[0] as the start velocity, values[1] as its random spread,
// values[2] as the colour, values[3] as size, lifetime in seconds and particles per second, and
// the integer as the most particles alive at once.
struct ParticleConfig {
    // Used for both, so 'rain' ends up in data//config//particles//rain//rain.cfg.
    const char *type;    // folder and file stem
    const char *texture; // line 1
    const char *first, *second;
    float values[12];
    int count;
    std::vector<std::string> extra; // lines 17 and on
};

std::string Lines(const ParticleConfig &c)
{
    // The order of output is the file format: the engine goes by line position, so a line added or
    // left out here would shift the fields after it.
    std::string s = std::string(c.texture) + "\n" + c.first + "\n" + c.second + "\n";
    char number[64];
    for (float v : c.values) {
        // %g drops trailing zeros and rounds to six significant digits, so 1.2f is written as 1.2
        // and -60 as -60 in spite of float rounding.
        std::snprintf(number, sizeof number, "%g\n", v);
        s += number;
    }
    s += std::to_string(c.count) + "\n";
    for (const std::string &l : c.extra)
        s += l + "\n";
    return s;
}

const std::vector<ParticleConfig> &Configs()
{
    // Built on the first call and shared afterwards; WriteParticleData walks it twice. The numbers
    // depend on each other: rain makes 400 particles a second that live 1.5 seconds, about 600 at
    // once, which fits its limit of 1500, and the explosion's 16 frames at 16 a second fill its
    // lifetime of 1 second.
    static const std::vector<ParticleConfig> configs = {
        // Explosion names carry their own separator: the engine puts no "/" before them.
        // 17: frames per second, 18: frames in the 4 x 4 sheet.
        {"bitmapped_explosions",
         "//explosion.tga",
         "E_RAND",
         "E_RAND",
         {0, 0, 0, 0, 0, 0, 1, 1, 1, 48, 1, 2},
         8,
         {"16", "16"}},
        // 17: burst at the top, 18: rise speed, 19-21: sideways drift, 22: wobble, 23: wobble speed.
        {"bubbles",
         "bubble.tga",
         "E_SIN",
         "E_COS",
         {0, 6, 0, 1.5f, 1, 1.5f, 0.75f, 0.9f, 1, 2.5f, 5, 20},
         200,
         {"TRUE", "6", "0.4", "0", "0.2", "0.6", "2.5"}},
        {"rain",
         "rain.tga",
         "E_RAND",
         "E_RAND",
         {0, -60, 0, 1, 4, 1, 0.7f, 0.75f, 0.85f, 3, 1.5f, 400},
         1500,
         {}},
        // 17: grows, 18: rise speed, 19: growth per second, 20-22: wind, 23: fade per second.
        {"smoke",
         "smoke.tga",
         "E_SIN",
         "E_RAND",
         {0, 4, 0, 1, 0.5f, 1, 0.45f, 0.45f, 0.45f, 8, 6, 12},
         120,
         {"TRUE", "4", "1.5", "1.2", "0", "0.4", "0.18"}},
        {"snow", "snow.tga", "E_SIN", "E_COS", {0, -3, 0, 2, 0.5f, 2, 1, 1, 1, 1.2f, 12, 150}, 1200, {}},
        {"sparks",
         "spark.tga",
         "E_RAND",
         "E_TAN",
         {0, 18, 0, 10, 8, 10, 1, 0.8f, 0.35f, 0.8f, 1.2f, 90},
         300,
         {}},
    };
    return configs;
}

// Fog over the terrain, kept off the sky; the sky is the show's own.
const char *const ENVIRONMENT = "USE_FOG\n"
                                "USE_FOG_WITH_PARTICLES\n"
                                "NO_FOG_WITH_SKY\n"
                                "0.35\n"
                                "1400\n"
                                "250\n"
                                "0.62\n"
                                "0.66\n"
                                "0.74\n"
                                "USE_SKYSYSTEM\n"
                                "sky.cfg\n";

// A sprite drawn by a function of the centred coordinates (-1..1, y up) returning RGBA.
Raster Sprite(int width, int height, const std::function<void(float, float, float *)> &shade)
{
    Raster r(width, height, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples pixel centres: in a 32-pixel row u runs from -0.96875 to 0.96875. Row 0 is
            // the top, so v is reversed. Both axes span the full range even when the image is not
            // square, so shapes stretch with it.
            const float u = (x + 0.5f) / width * 2 - 1, v = 1 - (y + 0.5f) / height * 2;
            shade(u, v, r.at(x, y));
        }
    return r;
}

void Set(float *p, float r, float g, float b, float a)
{
    // Alpha alone is clamped, which lets the shaders simply add up their layers; in Spark the sum
    // comes close to 1.6 near the centre.
    p[0] = r, p[1] = g, p[2] = b, p[3] = Clamp01(a);
}

Raster Spark()
{
    return Sprite(32, 32, [](float u, float v, float *p) {
        const float d = std::sqrt(u * u + v * v);
        const float core = std::exp(-d * d * 18);
        // The product u * v is zero on both axes, so the rays form a four-pointed star. At (0.5,
        // 0) the ray is 0.5; at (0.35, 0.35) it has all but vanished. The second factor ends the
        // rays at radius 1.
        const float rays = std::exp(-std::fabs(u * v) * 90) * Clamp01(1 - d);
        const float a = core + 0.6f * rays;
        // The core also steers the colour, from orange in the rays to nearly white in the middle.
        Set(p, 1, Mix(0.75f, 1, core), Mix(0.35f, 0.9f, core), a);
    });
}

Raster Smoke()
{
    return Sprite(64, 64, [](float u, float v, float *p) {
        const float d = std::sqrt(u * u + v * v);
        // The offsets pick a patch of the noise, and the fixed seed keeps the sprite the same on
        // every run.
        const float puff = 0.55f + 0.45f * Fbm(u * 3 + 7, v * 3 + 3, 4, 0.5f, 4711);
        // The edges are given in falling order, so the puff is full up to 0.2 from the centre and
        // gone at 1, before the corners of the sprite.
        const float a = SmoothStep(1, 0.2f, d) * puff * 0.8f;
        // The same noise sets alpha and brightness, which makes the denser parts lighter as well.
        const float g = 0.55f + 0.25f * puff;
        Set(p, g, g, g, a);
    });
}

Raster Bubble()
{
    return Sprite(32, 32, [](float u, float v, float *p) {
        const float d = std::sqrt(u * u + v * v);
        // A soft ring that peaks at radius 0.82. At radius 1 it is still about 0.07, so the last
        // factor cuts it off there.
        const float rim = std::exp(-std::pow((d - 0.82f) * 9, 2.0f)) * (d < 1 ? 1.0f : 0.0f);
        const float inside = d < 0.85f ? 0.12f : 0.0f;
        // Centres the highlight at u = -0.35, v = 0.35, which is the upper left because v points
        // up.
        const float hx = u + 0.35f, hy = v - 0.35f;
        const float highlight = std::exp(-(hx * hx + hy * hy) * 40);
        Set(p, Mix(0.7f, 1, highlight), Mix(0.85f, 1, highlight), 1, rim * 0.85f + inside + highlight);
    });
}

Raster Rain()
{
    return Sprite(8, 64, [](float u, float v, float *p) {
        const float across = std::exp(-u * u * 6);
        // Fades out over the last 0.4 at both ends; the second factor grows from 0.6 at the top to
        // 1 at the bottom, so the lower part of the streak is stronger.
        const float along = SmoothStep(1, 0.6f, std::fabs(v)) * (0.6f + 0.4f * (1 - v) / 2);
        Set(p, 0.8f, 0.85f, 0.95f, across * along * 0.8f);
    });
}

Raster Snow()
{
    return Sprite(32, 32, [](float u, float v, float *p) {
        const float d = std::sqrt(u * u + v * v);
        const float angle = std::atan2(v, u);
        // The absolute cosine of three times the angle peaks six times per turn, which gives six
        // arms. The high power makes them thin: 10 degrees off an arm, 0.866 to the 24th is about
        // 0.03.
        const float arms = std::pow(std::fabs(std::cos(angle * 3)), 24.0f) * Clamp01(1 - d) * 0.8f;
        const float centre = std::exp(-d * d * 10);
        Set(p, 1, 1, 1, centre + arms * SmoothStep(0.95f, 0.3f, d));
    });
}

// Sixteen frames of a fireball in a 4 x 4 sheet, left to right, top to bottom.
Raster Explosion()
{
    Raster sheet(256, 256, 4);
    for (int frame = 0; frame < 16; ++frame) {
        // Dividing by 15 makes the last frame land exactly on t = 1.
        const float t = frame / 15.0f;
        // The square root makes the ball grow fast at first: from 0.25 to about 0.61 by frame 4,
        // and to 0.95 at the end.
        const float radius = 0.25f + 0.7f * std::sqrt(t);
        const uint32_t seed = 900 + frame;
        // Capturing by reference works because Sprite calls the function before it returns and
        // does not keep it.
        const Raster f = Sprite(64, 64, [&](float u, float v, float *p) {
            const float d = std::sqrt(u * u + v * v) / radius;
            const float turbulence = Fbm(u * 4 + t * 3, v * 4, 4, 0.55f, seed);
            const float body = SmoothStep(1.1f, 0.5f, d + 0.3f * turbulence);
            // Heat falls with time and with distance from the centre. Blue uses its square below,
            // so it fades before green, and red gets an extra 0.3 and lasts longest.
            const float heat = Clamp01((1 - t) * 1.4f - d * 0.6f + 0.2f * turbulence);
            Set(p, Mix(0.5f, 1, heat + 0.3f), Mix(0.08f, 0.95f, heat), Mix(0.02f, 0.6f, heat * heat),
                body * (1 - t * t));
        });
        // Frame 6 goes to column 2, row 1, so its corner is at (128, 64).
        const int ox = (frame % 4) * 64, oy = (frame / 4) * 64;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (int c = 0; c < 4; ++c)
                    sheet.at(ox + x, oy + y)[c] = f.at(x, y)[c];
    }
    return sheet;
}

bool WriteSprite(ShowWriter &writer, const std::string &name, const Raster &r, std::string *error)
{
    const std::vector<uint8_t> bytes = ToBytes(r);
    return writer.WriteFile("data//textures//particles//" + name,
                            EncodeTga(bytes.data(), r.width, r.height, r.channels), error);
}

} // namespace

bool WriteParticleData(ShowWriter &writer, std::string *error)
{
    // One folder per configuration is added from the same table that names the files, so a new
    // entry needs no change here.
    std::vector<std::string> folders = {"data/textures/particles", "data/config/environment"};
    for (const ParticleConfig &c : Configs())
        folders.push_back(std::string("data/config/particles/") + c.type);
    for (const std::string &folder : folders) {
        std::error_code ec;
        std::filesystem::create_directories(writer.Path(folder), ec);
        if (ec) {
            *error = writer.Path(folder) + ": cannot create the folder: " + ec.message();
            return false;
        }
    }
    for (const ParticleConfig &c : Configs()) {
        const std::string file = std::string("data//config//particles//") + c.type + "//" + c.type + ".cfg";
        if (!writer.WriteText(file, Lines(c), error))
            return false;
    }
    // Each sprite is drawn when its turn comes, so after a failed write the remaining ones are
    // neither drawn nor written.
    return WriteSprite(writer, "explosion.tga", Explosion(), error) &&
           WriteSprite(writer, "bubble.tga", Bubble(), error) &&
           WriteSprite(writer, "rain.tga", Rain(), error) &&
           WriteSprite(writer, "smoke.tga", Smoke(), error) &&
           WriteSprite(writer, "snow.tga", Snow(), error) &&
           WriteSprite(writer, "spark.tga", Spark(), error) &&
           writer.WriteText("data//config//environment//landscape.cfg", ENVIRONMENT, error);
}
