// The cloud backdrop, the scan lines and the 2D overlay scenes, drawn into a real offscreen GL
// context with small textures made here, so every pixel value can be worked out by hand.
#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "demo.h"
#include "images/images.h"
#include "overlays.h"
#include "qor3dpacker.h"
#include "testsupport.h"

namespace
{

constexpr int W = 800, H = 600;

struct Rgb {
    int r, g, b;
};

using Texel = std::function<Rgb(int x, int y)>; // y = 0 is the first (bottom) image row

long MakeTexture(int size, const Texel &texel)
{
    std::vector<unsigned char> px(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Rgb c = texel(x, y);
            unsigned char *p = &px[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = static_cast<unsigned char>(c.r);
            p[1] = static_cast<unsigned char>(c.g);
            p[2] = static_cast<unsigned char>(c.b);
            p[3] = 255;
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return static_cast<long>(id);
}

long Solid(int r, int g, int b)
{
    return MakeTexture(4, [=](int, int) { return Rgb{r, g, b}; });
}

// Pixel at a point of a 2D coordinate system of the given size (origin bottom left).
Rgb PixelAt(double x, double y, double width = 1.5, double height = 1.0)
{
    unsigned char p[4] = {};
    glReadPixels(static_cast<int>(x / width * W), static_cast<int>(y / height * H), 1, 1, GL_RGBA,
                 GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

void ExpectRgb(const Rgb &got, const Rgb &want, const char *what, int tolerance = 3)
{
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

void ClearBlack()
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Keep(const char *name)
{
    std::vector<unsigned char> raw(static_cast<size_t>(W) * H * 3), rgb(raw.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
    for (int y = 0; y < H; ++y)
        std::copy(raw.begin() + (H - 1 - y) * W * 3, raw.begin() + (H - y) * W * 3, rgb.begin() + y * W * 3);
    KeepArtifact(name, rgb.data(), W, H);
}

class Overlays : public GLTest
{
  protected:
    void SetUp() override
    {
        glViewport(0, 0, W, H);
        glDisable(GL_DEPTH_TEST);
        for (long &t : gTextures)
            t = 0;
    }
};

} // namespace

// Each layer adds its texture at the grey level onto the frame halved: with three layers of
// value v the frame ends at v g (1 + 1/2 + 1/4), whatever was there before the clear.
TEST_F(Overlays, BackdropBlendsThreeLayersAndFadesInTheLastSecond)
{
    gTextures[TEX_CLOUD1] = gTextures[TEX_CLOUD2] = gTextures[TEX_CLOUD3] = Solid(100, 60, 20);
    const struct {
        float t, grey;
    } cases[] = {{0.5f, 1.0f}, {30.0f, 1.0f}, {61.0f, 1.0f}, {61.5f, 0.5f}, {61.9f, 0.1f}};
    for (const auto &c : cases) {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
        gShowTime = c.t;
        SceneBackdrop();
        const float k = 1.75f * c.grey;
        ExpectRgb(PixelAt(0.5, 0.5, 1, 1),
                  {int(std::lround(100 * k)), int(std::lround(60 * k)), int(std::lround(20 * k))},
                  ("t = " + std::to_string(c.t)).c_str());
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    }
    gShowTime = 61.5f;
    SceneBackdrop();
    Keep("overlays-backdrop-61.5");
}

// Layer 1 scrolls up a quarter of the texture per second, layer 3 sideways by t/6 and down by
// t/8; a texture with one value per row (or column) shows the offset at the screen centre.
TEST_F(Overlays, BackdropLayersScroll)
{
    const long rows = MakeTexture(64, [](int, int y) { return Rgb{y * 4, 0, 0}; });
    const long cols = MakeTexture(64, [](int x, int) { return Rgb{0, x * 4, 0}; });
    const long black = Solid(0, 0, 0);
    struct Case {
        float t;
        int layer;
        float coord; // v of layer 1 or u of layer 3 at the screen centre
    };
    const Case cases[] = {{1.0f, 1, 0.75f}, {3.0f, 1, 0.25f}, {3.0f, 3, 0.0f}, {2.4f, 3, 0.9f}};
    for (const Case &c : cases) {
        gShowTime = c.t;
        ClearBlack();
        if (c.layer == 1) {
            DrawCloudBackdrop(rows, black, black, 1.0f);
            // Row y holds 4 y, halved by each of the two later layers.
            EXPECT_NEAR(PixelAt(0.5, 0.5, 1, 1).r, static_cast<int>(std::floor(c.coord * 64)), 2)
                << "t = " << c.t;
        } else {
            DrawCloudBackdrop(black, black, cols, 1.0f);
            EXPECT_NEAR(PixelAt(0.5, 0.5, 1, 1).g, static_cast<int>(std::floor(c.coord * 64)) * 4, 5)
                << "t = " << c.t;
        }
    }
}

// The scenes clear and draw the backdrop in one call, which skips the first layer's blend onto a
// frame cleared to zero: the picture, alpha included, is the one the blend gives, to the byte.
TEST_F(Overlays, ClearingToTheBackdropGivesTheBlendedPicture)
{
    unsigned seed = 12345;
    auto noise = [&seed](int size) {
        std::vector<unsigned char> px(static_cast<size_t>(size) * size * 4);
        for (unsigned char &c : px) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<unsigned char>(seed >> 16);
        }
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return static_cast<long>(id);
    };
    const long a = noise(64), b = noise(32), c = noise(128);
    const struct {
        float t, grey;
        GLfloat clear[4];
    } cases[] = {
        {1.3f, 1.0f, {0, 0, 0, 0}},
        {61.6f, 0.4f, {0, 0, 0, 0}},
        {95.0f, 1.0f, {0.3f, 0.1f, 0.0f, 0.5f}}, // not zero: the first layer blends onto it
    };
    for (const auto &k : cases) {
        std::vector<unsigned char> frames[2];
        for (int oneCall = 0; oneCall < 2; ++oneCall) {
            glClearColor(0.9f, 0.5f, 0.2f, 1.0f); // what the last frame left
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(k.clear[0], k.clear[1], k.clear[2], k.clear[3]);
            glEnable(GL_BLEND);
            gShowTime = k.t;
            if (oneCall) {
                ClearToCloudBackdrop(a, b, c, k.grey);
            } else {
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                DrawCloudBackdrop(a, b, c, k.grey);
            }
            EXPECT_FALSE(glIsEnabled(GL_BLEND)) << k.t;
            frames[oneCall].resize(static_cast<size_t>(W) * H * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, frames[oneCall].data());
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "t = " << k.t;
        if (k.grey == 1.0f) { // the sums reach the top, where each step clamps
            EXPECT_GT(std::count(frames[0].begin(), frames[0].end(), 255), 0) << "t = " << k.t;
        }
    }
    glClearColor(0, 0, 0, 0);
}

// Layers never shrunk on screen are drawn from their full image without the mip chain (the same
// picture, cheaper); a viewport smaller than the texture still blends in the smaller levels, and
// the texture keeps its own filter afterwards.
TEST_F(Overlays, BackdropUsesTheMipChainOnlyWhenShrunk)
{
    // Level 0 red, every smaller level green: green on screen means a smaller level was used.
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    for (int level = 0, n = 128; n >= 1; ++level, n /= 2) {
        std::vector<unsigned char> px(static_cast<size_t>(n) * n * 4, 0);
        for (size_t i = 0; i < px.size(); i += 4) {
            px[i + (level == 0 ? 0 : 1)] = 200;
            px[i + 3] = 255;
        }
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const long black = Solid(0, 0, 0);
    const struct {
        int width, height;
        bool green;
    } cases[] = {{W, H, false}, {128, 128, false}, {100, 75, true}};
    for (const auto &c : cases) {
        ClearBlack();
        glViewport(0, 0, c.width, c.height);
        gShowTime = 1.0f;
        DrawCloudBackdrop(black, black, static_cast<long>(id), 1.0f);
        unsigned char p[4] = {};
        glReadPixels(c.width / 2, c.height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        EXPECT_NEAR(p[0] + p[1], 200, 3) << c.width;
        EXPECT_EQ(p[1] > 10, c.green) << c.width << " x " << c.height;
        GLint minFilter = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR) << c.width;
    }
    glViewport(0, 0, W, H);
}

// Lines in front of a perspective camera: some rows turn black, some stay clear, and the
// pattern changes from one frame to the next because each frame draws fresh spacings.
TEST_F(Overlays, ScanLinesAreRespacedEveryFrame)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 4.0 / 3.0, 0.1, 100.0);
    auto column = [] {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        const unsigned int before = DemoRandState();
        DrawScanLines();
        EXPECT_NE(DemoRandState(), before);
        std::vector<unsigned char> px(H * 4);
        glReadPixels(W / 2, 0, 1, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        std::vector<bool> black(H);
        for (int y = 0; y < H; ++y)
            black[y] = px[y * 4] == 0 && px[y * 4 + 1] == 0 && px[y * 4 + 2] == 0;
        return black;
    };
    const std::vector<bool> a = column(), b = column();
    const long blackRows = std::count(a.begin(), a.end(), true);
    EXPECT_GT(blackRows, H / 10);
    EXPECT_LT(blackRows, H - 10);
    EXPECT_NE(a, b);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    float colour[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[2], 1.0f);
    Keep("overlays-scanlines");
}

// At t = 4 both rows of circles have moved by one unit and turned a full circle.
TEST_F(Overlays, CirclesMoveAlongTheirRows)
{
    gTextures[TEX_CIRCLE_S] = Solid(255, 0, 0);
    gTextures[TEX_CIRCLE_K] = Solid(0, 255, 0);
    gTextures[TEX_CIRCLE_P] = Solid(0, 0, 255);
    gShowTime = 4.0f;
    ClearBlack();
    SceneCircles();
    Keep("overlays-circles-4");
    const struct {
        double x, y;
        Rgb want;
    } cases[] = {
        {0.05, 0.5, {255, 0, 0}},
        {0.9, 0.6, {255, 0, 0}},
        {0.2, 0.5, {0, 255, 0}},
        {0.9, 0.8, {0, 255, 0}},
        {0.4, 0.5, {0, 0, 255}},
        {0.9, 1.0, {0, 0, 255}},
        {0.6, 0.5, {0, 0, 0}},
        {0.5, 1.2, {0, 0, 0}},
        // Half-size 0.1 on a y range of 1.5: the square ends 0.1 above its centre.
        {0.4, 0.58, {0, 0, 255}},
        {0.4, 0.62, {0, 0, 0}},
    };
    for (const auto &c : cases)
        ExpectRgb(PixelAt(c.x, c.y, 1.0, 1.5), c.want,
                  ("circles at " + std::to_string(c.x) + ", " + std::to_string(c.y)).c_str());
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// The upper half of a logo image is drawn on the left, the lower half on the right.
TEST_F(Overlays, LogosShowBothHalvesAndFade)
{
    const long logo = MakeTexture(16, [](int, int y) { return y >= 8 ? Rgb{200, 0, 0} : Rgb{0, 200, 0}; });
    gTextures[TEX_LOGO01] = gTextures[TEX_LOGO02] = gTextures[TEX_LOGO03] = logo;
    const struct {
        float t, grey;
    } times[] = {{6.5f, 0.5f}, {8.0f, 1.0f}, {10.75f, 0.25f}};
    for (const auto &c : times) {
        gShowTime = c.t;
        ClearBlack();
        SceneLogos();
        const int v = static_cast<int>(std::lround(200 * c.grey));
        for (int k = 0; k < 3; ++k) {
            const double x = 0.15 + 0.4 * k;
            ExpectRgb(PixelAt(x + 0.1, 0.5), {v, 0, 0}, "left half");
            ExpectRgb(PixelAt(x + 0.3, 0.5), {0, v, 0}, "right half");
        }
        ExpectRgb(PixelAt(0.1, 0.5), {0, 0, 0}, "left of the logos");
        ExpectRgb(PixelAt(0.75, 0.8), {0, 0, 0}, "above the logos");
    }
    gShowTime = 8.0f;
    SceneLogos();
    Keep("overlays-logos-8");
}

// The page rises a third of the screen per second; the blurred copy flashes in two intervals.
TEST_F(Overlays, RisingTextAndItsFlashes)
{
    gTextures[TEX_TEXT] = Solid(100, 0, 0);
    gTextures[TEX_TEXTBLUR] = Solid(0, 0, 200);
    const struct {
        float t;
        double on, off; // a y on the page and one off it (negative: none)
        int blur;
    } cases[] = {
        {11.0f, 0.25, 0.75, 0}, {13.1f, 0.5, -1, 100}, // (13.2 - t) 5
        {13.2f, 0.5, -1, 0},                           // first flash over, second not begun
        {14.35f, 0.8, 0.6, 99},                        // (14.5 - t) 3.3; the page starts at 0.617
        {14.5f, 0.8, -1, 0},
    };
    for (const auto &c : cases) {
        gShowTime = c.t;
        ClearBlack();
        SceneRisingText();
        const std::string what = "t = " + std::to_string(c.t);
        ExpectRgb(PixelAt(0.5, c.on), {100, 0, c.blur}, what.c_str());
        if (c.off >= 0)
            ExpectRgb(PixelAt(0.5, c.off), {0, 0, 0}, what.c_str());
        ExpectRgb(PixelAt(1.2, c.on), {0, 0, 0}, what.c_str());
    }
}

// Three lines of credits in three bands; the blurred flashes are exclusive, one interval at a time.
TEST_F(Overlays, CreditsBandsFlashesAndToast)
{
    // Rows of the sharp texture: bottom line blue, middle green, top red; the blur is white.
    gTextures[TEX_CREDITS] = MakeTexture(96, [](int, int y) {
        return y < 32 ? Rgb{0, 0, 255} : y < 64 ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
    });
    gTextures[TEX_CREDITSBLUR] = Solid(255, 255, 255);
    // Image top rows yellow, bottom rows cyan: drawn upside down, yellow ends at the bottom.
    gTexProst = MakeTexture(16, [](int, int y) { return y >= 8 ? Rgb{255, 255, 0} : Rgb{0, 255, 255}; });
    const int f = 84; // a flash 0.1 s into its interval: 0.33 of 255
    const struct {
        float t;
        Rgb top, middle, bottom;
    } cases[] = {
        {16.5f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},       {16.9f, {128, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {19.0f, {255, f, f}, {0, 0, 0}, {0, 0, 0}},     {19.5f, {255, 0, 0}, {0, 128, 0}, {0, 0, 0}},
        {20.0f, {255, f, f}, {f, 255, f}, {0, 0, 0}},   {21.5f, {255, f, f}, {f, 255, f}, {f, f, 252}},
        {23.0f, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {24.5f, {128, 0, 0}, {0, 128, 0}, {0, 0, 128}},
    };
    for (const auto &c : cases) {
        gShowTime = c.t;
        ClearBlack();
        SceneCredits();
        const std::string what = "t = " + std::to_string(c.t);
        ExpectRgb(PixelAt(0.75, 0.7), c.top, (what + " top").c_str(), 4);
        ExpectRgb(PixelAt(0.75, 0.5), c.middle, (what + " middle").c_str(), 4);
        ExpectRgb(PixelAt(0.75, 0.35), c.bottom, (what + " bottom").c_str(), 4);
        ExpectRgb(PixelAt(0.3, 0.5), {0, 0, 0}, (what + " left of the bands").c_str());
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
    }
    gShowTime = 23.0f;
    ClearBlack();
    SceneCredits();
    ExpectRgb(PixelAt(0.75, 0.13), {255, 255, 0}, "toast, lower edge");
    ExpectRgb(PixelAt(0.75, 0.27), {0, 255, 255}, "toast, upper edge");
    Keep("overlays-credits-23");
    gShowTime = 21.5f;
    ClearBlack();
    SceneCredits();
    Keep("overlays-credits-21.5");
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

// Four circles in the corners rise for a second and fall for three; the particle layer covers
// the whole screen at the same grey level.
TEST_F(Overlays, CornerCirclesRiseAndFall)
{
    gTextures[TEX_CIRCLE] = Solid(200, 200, 200);
    gTexParticledings = Solid(0, 0, 40);
    const struct {
        float t, grey;
    } cases[] = {{34.5f, 0.5f}, {35.0f, 1.0f}, {36.5f, 0.5f}, {37.7f, 0.1f}};
    for (const auto &c : cases) {
        gShowTime = c.t;
        ClearBlack();
        SceneCornerCircles();
        const int circle = static_cast<int>(std::lround(200 * c.grey)),
                  dings = static_cast<int>(std::lround(40 * c.grey));
        const std::string what = "t = " + std::to_string(c.t);
        const double corners[4][2] = {{0.15, 0.15}, {1.35, 0.15}, {1.35, 0.85}, {0.15, 0.85}};
        for (const auto &p : corners)
            ExpectRgb(PixelAt(p[0], p[1]), {circle, circle, circle + dings}, what.c_str());
        ExpectRgb(PixelAt(0.75, 0.5), {0, 0, dings}, what.c_str());
        ExpectRgb(PixelAt(0.45, 0.5), {0, 0, dings}, what.c_str());
    }
    Keep("overlays-corners");
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

// Start-up of the overlay textures: each packed image is unpacked next to itself, loaded and
// its temporary TGA removed; the packed files stay.
TEST_F(Overlays, SetUpLoadsPackedTexturesAndRemovesTheTemporaryFiles)
{
    ScratchDir dir("overlays");
    ASSERT_FALSE(dir.path().empty());
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("data")));
    const struct {
        const char *stem;
        unsigned char r, g, b;
    } images[] = {{"prost", 250, 120, 10}, {"data/particledings", 5, 60, 200}};
    for (const auto &im : images) {
        std::vector<unsigned char> rgb;
        for (int n = 0; n < 8 * 8; ++n)
            rgb.insert(rgb.end(), {im.r, im.g, im.b});
        const std::vector<uint8_t> tga = EncodeTga(rgb.data(), 8, 8, 3);
        std::vector<uint8_t> packed;
        ASSERT_EQ(qor3DPacker::PackBuffer(tga, packed), E_PACK_DONE);
        ASSERT_TRUE(WriteBytes(dir.file(std::string(im.stem) + ".paq"), packed));
    }
    {
        CurrentDir cwd(dir.path());
        OverlaySetUp();
    }
    const long textures[2] = {gTexProst, gTexParticledings};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(images[n].stem);
        ASSERT_NE(textures[n], 0);
        EXPECT_TRUE(glIsTexture(static_cast<GLuint>(textures[n])));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures[n]));
        GLint w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        ASSERT_EQ(w, 8);
        std::vector<unsigned char> px(8 * 8 * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ(px[0], images[n].r);
        EXPECT_EQ(px[1], images[n].g);
        EXPECT_EQ(px[2], images[n].b);
        EXPECT_FALSE(FileExists(dir.file(std::string(images[n].stem) + ".tga")));
        EXPECT_TRUE(FileExists(dir.file(std::string(images[n].stem) + ".paq")));
    }
    EXPECT_NE(gTexProst, gTexParticledings);
}
