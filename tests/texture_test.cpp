#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "images/images.h"
#include "qor3dpacker.h"
#include "testsupport.h"
#include "timage.h"
#include "ttexture.h"

namespace
{

using Byte = unsigned char;
using Bytes = std::vector<Byte>;

// A TGA as the loader reads it: 18-byte header, then the pixel bytes exactly as given.
Bytes TgaFile(int width, int height, int bits, const Bytes &pixels)
{
    Bytes f(18 + pixels.size(), 0);
    f[2] = bits == 8 ? 3 : 2;
    f[12] = width & 0xFF;
    f[13] = width >> 8;
    f[14] = height & 0xFF;
    f[15] = height >> 8;
    f[16] = static_cast<unsigned char>(bits);
    std::copy(pixels.begin(), pixels.end(), f.begin() + 18);
    return f;
}

// Writes a file with ImageMagick, an independent TGA writer.
void Convert(const std::string &args, const std::string &out)
{
    const std::string cmd = "convert " + args + " -compress none tga:'" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

GLint TexParameter(GLenum pname)
{
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
    return v;
}

GLint LevelParameter(int level, GLenum pname)
{
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, pname, &v);
    return v;
}

Bytes TexImage(GLenum format, int channels, int width, int height)
{
    Bytes out(static_cast<size_t>(width * height * channels));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    return out;
}

GLint Bound()
{
    GLint v = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    return v;
}

long Load(const std::string &name, long kind, long filter, long mipmaps)
{
    std::string copy = name;
    TTexture loader;
    return loader.Load(&copy[0], kind, filter, mipmaps);
}

class Texture : public GLTest
{
  protected:
    ScratchDir m_Dir{"texture"};
    std::string Write(const std::string &name, const Bytes &bytes)
    {
        const std::string path = m_Dir.file(name);
        EXPECT_TRUE(WriteBytes(path, bytes));
        return path;
    }
};

} // namespace

TEST_F(Texture, PixelsArriveAsRgbOrAlpha)
{
    struct Case {
        const char *name;
        int bits;
        Bytes file;    // pixel bytes as stored, two pixels in one row
        GLenum format; // expected internal format
        int channels;
        Bytes expected; // glGetTexImage in that format
    } cases[] = {
        {"rgb24.tga", 24, {10, 20, 30, 1, 2, 3}, GL_RGB, 3, {30, 20, 10, 3, 2, 1}},
        {"rgba32.tga", 32, {10, 20, 30, 40, 5, 6, 7, 8}, GL_RGBA, 4, {30, 20, 10, 40, 7, 6, 5, 8}},
        {"alpha8.tga", 8, {17, 200}, GL_ALPHA, 1, {17, 200}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const long name = Load(Write(c.name, TgaFile(2, 1, c.bits, c.file)), 2, 0, 0);
        EXPECT_EQ(Bound(), name);
        EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), 2);
        EXPECT_EQ(LevelParameter(0, GL_TEXTURE_HEIGHT), 1);
        const GLint internal = LevelParameter(0, GL_TEXTURE_INTERNAL_FORMAT);
        if (c.format == GL_ALPHA)
            EXPECT_TRUE(internal == GL_ALPHA || internal == GL_ALPHA8) << internal;
        else
            EXPECT_TRUE(internal == static_cast<GLint>(c.format) ||
                        internal == (c.format == GL_RGB ? GL_RGB8 : GL_RGBA8))
                << internal;
        EXPECT_EQ(TexImage(c.format, c.channels, 2, 1), c.expected);
    }
}

TEST_F(Texture, ImagesWrittenByImageMagick)
{
    // One row each, so only the channel order and the depth are at stake.
    const std::string rgb = m_Dir.file("im24.tga");
    Convert("xc:red xc:lime xc:'rgb(10,20,30)' +append -type TrueColor", rgb);
    long name = Load(rgb, 2, 0, 0);
    EXPECT_EQ(Bound(), name);
    EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), 3);
    EXPECT_EQ(TexImage(GL_RGB, 3, 3, 1), (Bytes{255, 0, 0, 0, 255, 0, 10, 20, 30}));

    const std::string rgba = m_Dir.file("im32.tga");
    Convert("xc:'rgba(255,0,0,0.2)' xc:'rgba(0,255,0,1)' +append", rgba);
    name = Load(rgba, 2, 0, 0);
    const Bytes px = TexImage(GL_RGBA, 4, 2, 1);
    EXPECT_EQ(Bytes(px.begin(), px.begin() + 3), (Bytes{255, 0, 0}));
    EXPECT_NEAR(px[3], 51, 1);
    EXPECT_EQ(Bytes(px.begin() + 4, px.end()), (Bytes{0, 255, 0, 255}));

    const std::string grey = m_Dir.file("im8.tga");
    Convert("xc:'gray(40)' xc:'gray(200)' +append -type Grayscale -depth 8", grey);
    name = Load(grey, 2, 2, 1);
    const GLint internal = LevelParameter(0, GL_TEXTURE_INTERNAL_FORMAT);
    EXPECT_TRUE(internal == GL_ALPHA || internal == GL_ALPHA8) << internal;
    EXPECT_EQ(TexImage(GL_ALPHA, 1, 2, 1), (Bytes{40, 200}));
}

// However the file is laid out, the picture reaches OpenGL the same way: bottom row first.
TEST_F(Texture, OriginImageIdAndUnusedColourMapAreHonoured)
{
    // 1 x 2, top pixel red, bottom pixel blue; stored bottom row first unless top-left.
    const Bytes bottomUp = {255, 0, 0, 0, 0, 255}; // blue, red (BGR)
    const Bytes topDown = {0, 0, 255, 255, 0, 0};  // red, blue
    const Bytes expected = {0, 0, 255, 255, 0, 0}; // OpenGL row 0 (bottom) blue, then red
    auto withExtras = [](Bytes f, int idLength, int mapEntries) {
        const Bytes pixels(f.begin() + 18, f.end());
        f.resize(18);
        f[0] = static_cast<unsigned char>(idLength);
        if (mapEntries) {
            f[1] = 1; // a colour map the true-colour image does not use
            f[5] = static_cast<unsigned char>(mapEntries);
            f[7] = 24;
        }
        f.insert(f.end(), static_cast<size_t>(idLength + mapEntries * 3), 0x5A);
        f.insert(f.end(), pixels.begin(), pixels.end());
        return f;
    };
    Bytes topLeft = TgaFile(1, 2, 24, topDown);
    topLeft[17] = 0x20;
    const struct {
        const char *name;
        Bytes file;
    } cases[] = {
        {"bottom-left.tga", TgaFile(1, 2, 24, bottomUp)},
        {"top-left.tga", topLeft},
        {"image-id.tga", withExtras(TgaFile(1, 2, 24, bottomUp), 5, 0)},
        {"unused-map.tga", withExtras(topLeft, 2, 4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        Load(Write(c.name, c.file), 2, 0, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(TexImage(GL_RGB, 3, 1, 2), expected);
    }
    // A top-left file written by ImageMagick too.
    const std::string im = m_Dir.file("im-top.tga");
    Convert("xc:red xc:blue -append -type TrueColor -orient TopLeft", im);
    Load(im, 2, 0, 0);
    EXPECT_EQ(TexImage(GL_RGB, 3, 1, 2), expected);
}

namespace
{

// A 16 x 8 picture (top row first, RGB), smooth so that JPEG keeps it close and with at most 256
// colours so that palette kinds keep it exactly. Values are multiples of 8 with their top bits
// repeated below, so 5-bit channels (15- and 16-bit TGA) hold them exactly too.
Bytes Picture()
{
    Bytes rgb;
    auto five = [](int v) { return static_cast<unsigned char>(v << 3 | v >> 2); };
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            rgb.insert(rgb.end(), {five(x * 2), five(31 - y * 4), five((x + y) % 32)});
    return rgb;
}

// TGA files of the kinds ImageMagick does not write, built from the picture: 15/16-bit true
// colour, colour-mapped with 15-bit or 32-bit entries, run-length grey, right to left.
Bytes HandTga(const Bytes &rgb, const std::string &kind)
{
    const int w = 16, h = 8;
    Bytes f(18, 0);
    f[12] = w, f[14] = h;
    auto at = [&](int x, int y) { return &rgb[(size_t(y) * w + x) * 3]; }; // y counts from the top
    auto five = [](const unsigned char *p) { return (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3; };
    auto put16 = [&](int v) {
        f.insert(f.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    };
    if (kind == "16" || kind == "15") {
        f[2] = 2, f[16] = static_cast<unsigned char>(std::stoi(kind));
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x)
                put16(five(at(x, y)) | (kind == "16" ? 0x8000 : 0)); // the attribute bit is not alpha
    } else if (kind == "map15" || kind == "map32") {
        // One palette entry per pixel, the map starting at index 3 (the first entry's number).
        const bool wide = kind == "map32";
        f[1] = 1, f[2] = 1, f[3] = 3, f[5] = w * h, f[7] = wide ? 32 : 15, f[16] = 8;
        for (int y = h - 1; y >= 0; --y)
            for (int x = 0; x < w; ++x) {
                const unsigned char *p = at(x, y);
                if (wide)
                    f.insert(f.end(), {p[2], p[1], p[0], 255});
                else
                    put16(five(p));
            }
        for (int i = 0; i < w * h; ++i)
            f.push_back(static_cast<unsigned char>(3 + i));
    } else if (kind == "rle-grey") { // grey = the green channel; a run, then literal packets
        f[2] = 11, f[16] = 8;
        for (int y = h - 1; y >= 0; --y) {
            f.insert(f.end(), {0x83, at(0, y)[1]}); // pixels 0..3 as one run of pixel 0's grey
            f.push_back(11);                        // 12 literal pixels follow
            for (int x = 4; x < w; ++x)
                f.push_back(at(x, y)[1]);
        }
    } else if (kind == "right-to-left") {
        f[2] = 2, f[16] = 24, f[17] = 0x10;
        for (int y = h - 1; y >= 0; --y)
            for (int x = w - 1; x >= 0; --x)
                f.insert(f.end(), {at(x, y)[2], at(x, y)[1], at(x, y)[0]});
    }
    return f;
}

} // namespace

// Every kind the loader reads gives the texels of an uncompressed TGA of the same picture, bottom
// row first; JPEG within its loss.
TEST_F(Texture, EveryKindGivesTheTexelsOfTheSameTga)
{
    const Bytes rgb = Picture();
    const int w = 16, h = 8;
    const std::string png = m_Dir.file("picture.png"), tga = m_Dir.file("picture.tga");
    ASSERT_TRUE(WritePng(png, rgb.data(), w, h, 3));
    ASSERT_TRUE(WriteTga(tga, rgb.data(), w, h, 3));
    Load(tga, 2, 0, 0);
    const Bytes expected = TexImage(GL_RGB, 3, w, h);
    ASSERT_EQ(Bytes(expected.begin(), expected.begin() + 3),
              Bytes(&rgb[(h - 1) * w * 3], &rgb[(h - 1) * w * 3] + 3));
    // The grey of the picture is its green channel.
    Bytes grey;
    for (size_t i = 1; i < expected.size(); i += 3)
        grey.insert(grey.end(), 3, expected[i]);

    const struct {
        const char *file;
        const char *convert; // ImageMagick output options from the PNG; null: HandTga(kind)
        const char *kind;
        int tolerance; // largest difference in any channel
        bool grey;     // compared with the picture's grey, as an alpha texture
    } cases[] = {
        {"picture-magick.png", "", nullptr, 0, false},
        {"picture.bmp", "-type TrueColor bmp3:", nullptr, 0, false},
        {"picture-32.bmp", "-type TrueColorAlpha -define bmp:format=bmp4 bmp:", nullptr, 0, false},
        {"picture.pcx", "-type Palette pcx:", nullptr, 0, false},
        {"picture-24.pcx", "-type TrueColor pcx:", nullptr, 0, false},
        {"picture.jpg", "-quality 100 -sampling-factor 1x1 jpg:", nullptr, 12, false},
        {"picture.gif", "gif:", nullptr, 0, false},
        // ImageMagick 6 stores the rows of a bottom-left TGA top row first (ffmpeg reads its
        // files upside down too), so its TGA files here are top-left ones, which it writes right.
        {"picture-rle.tga", "-orient TopLeft -type TrueColor -compress RLE tga:", nullptr, 0, false},
        {"picture-mapped.tga", "-orient TopLeft -type Palette -compress none tga:", nullptr, 0, false},
        {"picture-mapped-rle.tga", "-orient TopLeft -type Palette -compress RLE tga:", nullptr, 0, false},
        {"picture-15.tga", nullptr, "15", 0, false},
        {"picture-16.tga", nullptr, "16", 0, false},
        {"picture-map15.tga", nullptr, "map15", 0, false},
        {"picture-map32.tga", nullptr, "map32", 0, false},
        {"picture-rtl.tga", nullptr, "right-to-left", 0, false},
        {"picture-rle-grey.tga", nullptr, "rle-grey", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = m_Dir.file(c.file);
        if (c.convert) {
            const std::string cmd = "convert '" + png + "' " + c.convert + "'" + path + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        } else {
            ASSERT_TRUE(WriteBytes(path, HandTga(rgb, c.kind)));
        }
        testing::internal::CaptureStderr();
        const long name = Load(path, 2, 2, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Bound(), name);
        ASSERT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), w);
        ASSERT_EQ(LevelParameter(0, GL_TEXTURE_HEIGHT), h);
        EXPECT_GT(LevelParameter(1, GL_TEXTURE_WIDTH), 0); // mip-maps built as for a TGA
        Bytes got;
        if (c.grey) {
            const GLint internal = LevelParameter(0, GL_TEXTURE_INTERNAL_FORMAT);
            EXPECT_TRUE(internal == GL_ALPHA || internal == GL_ALPHA8) << internal;
            for (unsigned char a : TexImage(GL_ALPHA, 1, w, h))
                got.insert(got.end(), 3, a);
        } else {
            got = TexImage(GL_RGB, 3, w, h);
        }
        const Bytes &want = c.grey ? grey : expected;
        ASSERT_EQ(got.size(), want.size());
        int worst = 0;
        size_t where = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (std::abs(got[i] - want[i]) > worst)
                worst = std::abs(got[i] - want[i]), where = i;
        EXPECT_LE(worst, c.tolerance) << "at texel " << where / 3 << " channel " << where % 3;
    }
}

// A TGA carrying a colour map that its true-colour or grey pixels do not use: the pixels start
// after the map, whatever the size of its entries.
TEST_F(Texture, UnusedColourMapsOfEveryEntrySizeAreSkipped)
{
    for (int entryBits : {15, 16, 24, 32}) {
        for (int bits : {8, 24}) {
            SCOPED_TRACE("entries of " + std::to_string(entryBits) + " bits, pixels of " +
                         std::to_string(bits));
            // 3 x 1 pixels after a 5-entry map whose bytes would read as other colours.
            Bytes f = TgaFile(3, 1, bits, {});
            f.resize(18);
            f[1] = 1, f[3] = 0, f[5] = 5, f[7] = static_cast<unsigned char>(entryBits);
            f.insert(f.end(), static_cast<size_t>(5 * ((entryBits + 7) / 8)), 0xEE);
            const Bytes pixels = bits == 8 ? Bytes{10, 20, 30} : Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9};
            f.insert(f.end(), pixels.begin(), pixels.end());
            testing::internal::CaptureStderr();
            Load(Write("unused-map-" + std::to_string(entryBits) + "-" + std::to_string(bits) + ".tga", f), 2,
                 0, 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            if (bits == 8)
                EXPECT_EQ(TexImage(GL_ALPHA, 1, 3, 1), (Bytes{10, 20, 30}));
            else
                EXPECT_EQ(TexImage(GL_RGB, 3, 3, 1), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}));
        }
    }
}

// A texture the program made itself under the name the counter would give next stays its own.
TEST_F(Texture, TheCounterPassesNamesInUseElsewhere)
{
    const long first = Load(Write("first.tga", TgaFile(1, 1, 24, {1, 2, 3})), 2, 0, 0);
    const GLuint theirs = static_cast<GLuint>(first + 1);
    const unsigned char red[] = {255, 0, 0};
    glBindTexture(GL_TEXTURE_2D, theirs);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, red);
    const long next = Load(Write("next.tga", TgaFile(1, 1, 24, {0, 255, 0})), 2, 0, 0);
    EXPECT_EQ(next, first + 2);
    EXPECT_EQ(TexImage(GL_RGB, 3, 1, 1), (Bytes{0, 255, 0}));
    glBindTexture(GL_TEXTURE_2D, theirs);
    EXPECT_EQ(TexImage(GL_RGB, 3, 1, 1), (Bytes{255, 0, 0}));
    EXPECT_EQ(Load(Write("after.tga", TgaFile(1, 1, 24, {1, 2, 3})), 2, 0, 0), first + 3);
}

TEST_F(Texture, FiltersWrapEnvironmentAndMipLevels)
{
    const GLint DEFAULT_MIN = GL_NEAREST_MIPMAP_LINEAR, DEFAULT_MAG = GL_LINEAR;
    struct Case {
        long filter, mipmaps;
        GLint mag, min;
        bool levels;
    } cases[] = {
        {0, 0, GL_NEAREST, GL_NEAREST, false},
        {1, 0, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, false},
        {2, 0, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, false},
        {0, 1, GL_NEAREST, GL_NEAREST, true},
        {1, 1, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, true},
        {2, 1, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, true},
        {7, 1, DEFAULT_MAG, DEFAULT_MIN, true},
        {-1, 2, DEFAULT_MAG, DEFAULT_MIN, false},
    };
    int i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE("filter " + std::to_string(c.filter) + " mipmaps " + std::to_string(c.mipmaps));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        const std::string path = Write("f" + std::to_string(i++) + ".tga", TgaFile(4, 4, 24, Bytes(48, 99)));
        Load(path, 2, c.filter, c.mipmaps);
        EXPECT_EQ(TexParameter(GL_TEXTURE_MAG_FILTER), c.mag);
        EXPECT_EQ(TexParameter(GL_TEXTURE_MIN_FILTER), c.min);
        EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_T), GL_REPEAT);
        GLint env = 0, alignment = 0;
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(env, GL_MODULATE);
        EXPECT_EQ(alignment, 1);
        EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), 4);
        EXPECT_EQ(LevelParameter(1, GL_TEXTURE_WIDTH), c.levels ? 2 : 0);
        EXPECT_EQ(LevelParameter(2, GL_TEXTURE_WIDTH), c.levels ? 1 : 0);
    }
    // Rows of 9 bytes arrive intact under the unpack alignment of 1, in file order. (Mip-maps
    // stay off: GLU scales a 3-pixel-wide base level to a power of two.)
    Bytes odd(3 * 2 * 3);
    for (size_t k = 0; k < odd.size(); ++k)
        odd[k] = static_cast<unsigned char>(k * 13);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    Load(Write("odd.tga", TgaFile(3, 2, 24, odd)), 2, 2, 0);
    Bytes expected = odd;
    for (size_t k = 0; k < expected.size(); k += 3)
        std::swap(expected[k], expected[k + 2]);
    EXPECT_EQ(TexImage(GL_RGB, 3, 3, 2), expected);
}

TEST_F(Texture, CacheByNameWithoutRegardToCase)
{
    ASSERT_EQ(mkdir(m_Dir.file("data").c_str(), 0755), 0);
    WriteBytes(m_Dir.file("data/sky.tga"), TgaFile(1, 1, 24, {1, 2, 3}));
    CurrentDir here(m_Dir.path());

    const long first = Load("data//sky.tga", 2, 2, 1);
    const long next = Load("data//other-not-there.tga", 2, 2, 1); // failed loads count too
    EXPECT_EQ(next, first + 1);

    // Hits: any letter case, any kind or filter; no GL state changes.
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    for (auto [spelling, kind, filter] : {std::tuple<const char *, long, long>{"data//sky.tga", 2, 2},
                                          {"DATA//SKY.TGA", 2, 0},
                                          {"Data//Sky.Tga", 1, 1},
                                          {"data//SKY.tga", 5, 9}}) {
        SCOPED_TRACE(spelling);
        EXPECT_EQ(Load(spelling, kind, filter, 0), first);
        EXPECT_EQ(Bound(), 0);
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 8);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(first));
    EXPECT_EQ(TexParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);

    // The same file under another spelling of its path is another texture.
    const long slash = Load("data/sky.tga", 2, 0, 0);
    const long dot = Load("./data//sky.tga", 2, 0, 0);
    EXPECT_EQ(slash, first + 2);
    EXPECT_EQ(dot, first + 3);
    EXPECT_EQ(TexImage(GL_RGB, 3, 1, 1), (Bytes{3, 2, 1}));
}

TEST_F(Texture, LongNamesKeepTheirOwnEntries)
{
    // Two paths of over 300 characters that differ only after the 255th.
    std::string dir = m_Dir.path() + "/" + std::string(150, 'x');
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    dir += "/" + std::string(150, 'y');
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    const std::string red = dir + "/red.tga", blue = dir + "/blu.tga";
    ASSERT_GT(red.size(), 300u);
    WriteBytes(red, TgaFile(1, 1, 24, {0, 0, 255}));
    WriteBytes(blue, TgaFile(1, 1, 24, {255, 0, 0}));
    const long a = Load(red, 2, 0, 0);
    const long b = Load(blue, 2, 0, 0);
    EXPECT_NE(a, b);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(a));
    EXPECT_EQ(TexImage(GL_RGB, 3, 1, 1), (Bytes{255, 0, 0}));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(b));
    EXPECT_EQ(TexImage(GL_RGB, 3, 1, 1), (Bytes{0, 0, 255}));
    EXPECT_EQ(Load(red, 2, 0, 0), a);
}

TEST_F(Texture, DamagedFilesLoadNothingAndSayWhich)
{
    Bytes header = TgaFile(64, 64, 32, {});
    struct Case {
        const char *name;
        bool write;
        Bytes bytes;
        bool storage; // whether level 0 gets storage (the depth the loader does not read)
    } cases[] = {
        {"missing.tga", false, {}, false},
        {"empty.tga", true, {}, false},
        {"half-header.tga", true, Bytes(header.begin(), header.begin() + 10), false},
        {"header-only.tga", true, header, false},
        {"short-pixels.tga", true, TgaFile(64, 64, 24, Bytes(64 * 64 * 3 - 1, 7)), false},
        {"huge.tga", true, TgaFile(65535, 65535, 32, Bytes(100, 1)), false},
        {"no-pixels.tga", true, TgaFile(0, 16, 24, {}), false},
        {"twelve-bits.tga", true, TgaFile(4, 4, 12, Bytes(32, 1)), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_Dir.file(c.name);
        if (c.write)
            WriteBytes(path, c.bytes);
        testing::internal::CaptureStderr();
        const long name = Load(path, 2, 2, 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_GT(name, 0);
        EXPECT_EQ(Bound(), name);
        EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), c.storage ? 4 : 0);
        EXPECT_EQ(LevelParameter(1, GL_TEXTURE_WIDTH), 0);
        // Cached like any other load: asked again, the same name and no second report.
        testing::internal::CaptureStderr();
        EXPECT_EQ(Load(path, 2, 2, 1), name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        while (glGetError() != GL_NO_ERROR) {
        }
    }
}

TEST_F(Texture, PngThroughGlNamesAndTheCounter)
{
    // 2 x 2 RGBA, top row first: red (half transparent), green / blue, white.
    const unsigned char rgba[] = {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const std::string png = m_Dir.file("image.png");
    ASSERT_TRUE(WritePng(png, rgba, 2, 2, 4));
    const long before = Load(Write("before.tga", TgaFile(1, 1, 24, {1, 1, 1})), 2, 0, 0);
    EXPECT_EQ(Load(Write("before2.tga", TgaFile(1, 1, 24, {1, 1, 1})), 2, 0, 0), before + 1);

    const long name = Load(png, 1, 1, 1);
    EXPECT_GT(name, 0);
    EXPECT_EQ(Bound(), name);
    EXPECT_EQ(TexParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TexParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(TexParameter(GL_TEXTURE_WRAP_T), GL_REPEAT);
    const GLint internal = LevelParameter(0, GL_TEXTURE_INTERNAL_FORMAT);
    EXPECT_TRUE(internal == GL_RGB || internal == GL_RGB8) << internal; // alpha dropped
    EXPECT_EQ(LevelParameter(1, GL_TEXTURE_WIDTH), 1); // the mip-maps asked for, so it is complete
    // Bottom row first, as TGA textures lie.
    EXPECT_EQ(TexImage(GL_RGB, 3, 2, 2), (Bytes{0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}));

    // The counter continues after the generated name; an unknown kind takes a name too but
    // reads no file and touches no GL state.
    EXPECT_EQ(Load(Write("after.tga", TgaFile(1, 1, 24, {1, 1, 1})), 2, 0, 0), name + 1);
    EXPECT_EQ(Load(png, 2, 0, 0), name);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(Load(m_Dir.file("no-such-file.xyz"), 3, 2, 1), name + 2);
    EXPECT_EQ(Bound(), 0);

    testing::internal::CaptureStderr();
    const std::string bad = Write("bad.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
    const long badName = Load(bad, 1, 0, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(bad), std::string::npos);
    EXPECT_EQ(Bound(), badName);
    EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), 0);
}

namespace
{

// A PCX header of the given size and planes, followed by `data` bytes of runs of zeros.
Bytes PcxFile(int width, int height, int planes, size_t data)
{
    Bytes f(128, 0);
    f[0] = 0x0A, f[1] = 5, f[2] = 1, f[3] = 8;
    f[8] = (width - 1) & 0xFF, f[9] = (width - 1) >> 8, f[10] = (height - 1) & 0xFF,
    f[11] = (height - 1) >> 8;
    f[65] = static_cast<unsigned char>(planes);
    f[66] = width & 0xFF, f[67] = width >> 8;
    for (size_t i = 0; i < data; i += 2)
        f.insert(f.end(), {0xFF, 0}); // 63 zeros a run
    if (planes == 1) {
        f.push_back(0x0C);
        f.insert(f.end(), 768, 0);
    }
    return f;
}

// A PNG whose header says width x height RGB pixels, followed by a few bytes of data.
Bytes PngClaiming(uint32_t width, uint32_t height)
{
    Bytes f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto u32 = [&](uint32_t v) { f.insert(f.end(), {Byte(v >> 24), Byte(v >> 16), Byte(v >> 8), Byte(v)}); };
    auto chunk = [&](const char *type, const Bytes &data) {
        u32(static_cast<uint32_t>(data.size()));
        f.insert(f.end(), type, type + 4);
        f.insert(f.end(), data.begin(), data.end());
        u32(0); // CRC, not checked by the reader
    };
    Bytes ihdr;
    for (uint32_t v : {width, height})
        ihdr.insert(ihdr.end(), {Byte(v >> 24), Byte(v >> 16), Byte(v >> 8), Byte(v)});
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", ihdr);
    chunk("IDAT", {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1});
    chunk("IEND", {});
    return f;
}

// A BMP header whose sizes and depth are as large as their fields hold, with no pixels.
Bytes GiantBmp()
{
    Bytes f(54, 0xFF);
    f[0] = 'B', f[1] = 'M';
    const unsigned char fixed[][2] = {{10, 54}, {11, 0}, {12, 0},    {13, 0},    {14, 40}, {15, 0},
                                      {16, 0},  {17, 0}, {21, 0x7F}, {25, 0x7F}, {26, 1},  {27, 0},
                                      {30, 0},  {31, 0}, {32, 0},    {33, 0}};
    for (const auto &b : fixed)
        f[b[0]] = b[1];
    return f;
}

// The JPEG with its first Huffman table claiming 510 codes of lengths 1 and 2 (at most 256 fit),
// with a byte of padding before it if asked (which readers skip).
Bytes HuffmanOverflow(Bytes b, bool padded = false)
{
    for (size_t i = 2; i + 7 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC4) {
            b[i + 5] = b[i + 6] = 0xFF;
            if (padded)
                b.insert(b.begin() + static_cast<long>(i), 0x28);
            break;
        }
    return b;
}

Bytes Cut(Bytes b, size_t keep)
{
    b.resize(std::min(keep, b.size()));
    return b;
}

Bytes Converted(const ScratchDir &dir, const std::string &options, const std::string &name)
{
    const std::string path = dir.file(name);
    const std::string cmd = "convert -size 64x64 plasma:fractal -seed 3 " + options + "'" + path + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return ReadBytes(path);
}

} // namespace

// Damaged files are refused with one line saying what is wrong, and nothing is kept. Headers are
// checked against the file before anything is allocated.
TEST(ImageReader, DamagedFilesAreRefusedWithTheirFault)
{
    ScratchDir dir("imagereader");
    const Bytes bmp = Converted(dir, "-type TrueColor bmp3:", "whole.bmp");
    const Bytes jpg = Converted(dir, "-quality 90 jpg:", "whole.jpg");
    const Bytes png = Converted(dir, "png:", "whole.png");
    const Bytes pcx24 = Converted(dir, "-type TrueColor pcx:", "whole24.pcx");
    const Bytes pcx8 = Converted(dir, "-type Palette pcx:", "whole8.pcx");
    const Bytes rle = Converted(dir, "-type TrueColor -compress RLE tga:", "whole.tga");
    Bytes badIndex = TgaFile(2, 1, 8, {0, 7});
    badIndex[1] = 1, badIndex[2] = 1, badIndex[5] = 2, badIndex[7] = 24; // a map of 2 entries
    badIndex.insert(badIndex.begin() + 18, 6, 0x40);
    const struct {
        const char *name;
        Bytes bytes;
        const char *says;
    } cases[] = {
        {"empty.png", {}, "empty"},
        {"text.tga",
         Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 'h', 'e', 'l', 'l', 'o', ' ',
               'w'},
         "not an image"},
        {"huge.pcx", PcxFile(65535, 65535, 1, 30000), "ends early"},
        {"huge24.pcx", PcxFile(10000, 10000, 3, 30000), "ends early"},
        {"no-palette.pcx", Cut(pcx8, pcx8.size() - 700), "palette is missing"},
        {"short24.pcx", Cut(pcx24, pcx24.size() / 2), "ends early"},
        {"short.bmp", Cut(bmp, bmp.size() - 100), "ends early"},
        {"header.bmp", Cut(bmp, 60), "ends early"},
        {"giant.bmp", GiantBmp(), "BMP"},
        {"short.jpg", Cut(jpg, jpg.size() / 2), "ends early"},
        {"huffman.jpg", HuffmanOverflow(jpg), "Huffman table"},
        {"padded-huffman.jpg", HuffmanOverflow(jpg, true), "Huffman table"},
        {"short.png", Cut(png, png.size() / 2), "PNG"},
        {"short-rle.tga", Cut(rle, rle.size() / 2), "ends early"},
        {"claims.png", PngClaiming(8000, 8000), "ends early"},
        {"huge-rle.tga", Cut(TgaFile(60000, 60000, 32, Bytes(2000, 0xFF)), 2018), "ends early"},
        {"bad-index.tga", badIndex, "outside"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        IImage image;
        std::string why;
        EXPECT_FALSE(TImage().Read(path.c_str(), &image, &why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_TRUE(image.pixels.empty());
    }
    // The whole files read, so the cuts above are what is refused.
    for (const char *whole :
         {"whole.bmp", "whole.jpg", "whole.png", "whole24.pcx", "whole8.pcx", "whole.tga"}) {
        IImage image;
        std::string why;
        EXPECT_TRUE(TImage().Read(dir.file(whole).c_str(), &image, &why)) << whole << ": " << why;
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.pixels.size(), 64u * 64u * static_cast<size_t>(image.channels)) << whole;
    }
}

// A header that claims far more than the file holds costs no memory: read in a process allowed
// 64 MB more than it has, small files claiming 8000 x 8000 pixels in three channels (192 MB) are
// refused, not allocated first: a PCX of our own reader and a PNG of stb_image's.
TEST(ImageReader, ClaimsAreCheckedBeforeAllocating)
{
    ScratchDir dir("imagereader");
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {{"claims.pcx", PcxFile(8000, 8000, 3, 30000)}, {"claims.png", PngClaiming(8000, 8000)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(WriteBytes(path, c.bytes));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            unsigned long pages = 0;
            FILE *statm = std::fopen("/proc/self/statm", "r");
            if (!statm || std::fscanf(statm, "%lu", &pages) != 1)
                _exit(5);
            std::fclose(statm);
            const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (64u << 20);
            struct rlimit r = {limit, limit};
            setrlimit(RLIMIT_AS, &r);
            IImage image;
            std::string why;
            bool read = true;
            try {
                read = TImage().Read(path.c_str(), &image, &why);
            } catch (...) {
                _exit(3);
            }
            _exit(read ? 2 : why.find("ends early") != std::string::npos ? 0 : 4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: read, 3: out of memory, 4: another fault, 5: no statm";
    }
}

namespace
{

// The upload the loader has always made of an uncompressed TGA, decoded here on its own: pixels
// from byte 18 + ID + map, blue and red exchanged, rows turned for a top-left file; 8 bits alpha.
struct Decoded {
    GLenum format = 0;
    int channels = 0, width = 0, height = 0;
    Bytes texels;
};
bool DecodeUncompressedTga(const Bytes &f, Decoded *d)
{
    if (f.size() < 18 || (f[2] != 2 && f[2] != 3))
        return false;
    d->width = f[12] | f[13] << 8, d->height = f[14] | f[15] << 8;
    const int bits = f[16];
    d->channels = bits / 8;
    d->format = bits == 8 ? GL_ALPHA : bits == 24 ? GL_RGB : GL_RGBA;
    const size_t at = 18 + f[0] + (f[1] ? (f[5] | f[6] << 8) * ((f[7] + 7) / 8) : 0);
    const size_t row = size_t(d->width) * d->channels, bytes = row * d->height;
    if ((bits != 8 && bits != 24 && bits != 32) || f.size() < at + bytes)
        return false;
    for (int y = 0; y < d->height; ++y) {
        const int from = f[17] & 0x20 ? d->height - 1 - y : y;
        d->texels.insert(d->texels.end(), f.begin() + at + from * row, f.begin() + at + (from + 1) * row);
    }
    if (bits != 8)
        for (size_t i = 0; i < bytes; i += d->channels)
            std::swap(d->texels[i], d->texels[i + 2]);
    return true;
}

} // namespace

// Every TGA image of the show (packed or plain) loads as it always has: named by the counter,
// level 0 the file's texels in the same format, and the mip-map chain GLU builds from them.
TEST_F(Texture, TheShowsImagesLoadAsTheyAlwaysHave)
{
    const std::string show = ShowDir();
    ASSERT_TRUE(FileExists(show + "/.stamp")) << "no data set in " << show;
    std::vector<std::pair<std::string, Bytes>> images; // name, TGA bytes
    for (const auto &e : std::filesystem::recursive_directory_iterator(show)) {
        const std::string path = e.path().string(), ext = e.path().extension().string();
        if (ext == ".tga") {
            images.emplace_back(path.substr(show.size() + 1), ReadBytes(path));
        } else if (ext == ".paq") {
            Bytes tga;
            if (qor3DPacker::UnpackBuffer(ReadBytes(path), tga) == E_PACK_DONE && tga.size() > 18 &&
                (tga[2] == 2 || tga[2] == 3) && tga[1] == 0)
                images.emplace_back(path.substr(show.size() + 1), tga);
        }
    }
    ASSERT_GE(images.size(), 80u); // the packed images and the plain ones beside them
    long previous = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(images[i].first);
        Decoded d;
        ASSERT_TRUE(DecodeUncompressedTga(images[i].second, &d));
        const long name = Load(Write("show" + std::to_string(i) + ".tga", images[i].second), 2, 2, 1);
        if (previous) {
            EXPECT_EQ(name, previous + 1); // the counter, one after the other
        }
        previous = name;
        EXPECT_EQ(Bound(), name);
        EXPECT_EQ(TexParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        ASSERT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), d.width);
        ASSERT_EQ(LevelParameter(0, GL_TEXTURE_HEIGHT), d.height);
        const GLint internal = LevelParameter(0, GL_TEXTURE_INTERNAL_FORMAT);
        EXPECT_TRUE(internal == static_cast<GLint>(d.format) || internal == (d.format == GL_ALPHA ? GL_ALPHA8
                                                                             : d.format == GL_RGB ? GL_RGB8
                                                                                                  : GL_RGBA8))
            << internal;
        EXPECT_TRUE(TexImage(d.format, d.channels, d.width, d.height) == d.texels);
        // Level 1 as GLU makes it from the same texels, in a texture under a name far from the
        // counter's.
        const int w1 = std::max(1, d.width / 2), h1 = std::max(1, d.height / 2);
        Bytes level1(size_t(w1) * h1 * d.channels), own(level1.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 1, d.format, GL_UNSIGNED_BYTE, level1.data());
        const GLuint reference = 0x7FFF0000;
        glBindTexture(GL_TEXTURE_2D, reference);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gluBuild2DMipmaps(GL_TEXTURE_2D, static_cast<GLint>(d.format), d.width, d.height, d.format,
                          GL_UNSIGNED_BYTE, d.texels.data());
        glGetTexImage(GL_TEXTURE_2D, 1, d.format, GL_UNSIGNED_BYTE, own.data());
        glDeleteTextures(1, &reference);
        EXPECT_TRUE(level1 == own);
    }
}

// Names may be given as const strings (a literal, a std::string's c_str()); the form taking a
// plain char pointer stays for programs built against it, and both share the one cache.
TEST_F(Texture, ConstAndPlainNamesLoadThroughTheSameCache)
{
    long (TTexture::*plain)(char *, long, long, long) = &TTexture::Load;
    long (TTexture::*constant)(const char *, long, long, long) = &TTexture::Load;
    const std::string path = Write("const.tga", TgaFile(1, 1, 24, {1, 2, 3}));
    TTexture loader;
    const long name = (loader.*constant)(path.c_str(), 2, 0, 0);
    EXPECT_EQ(TexImage(GL_RGB, 3, 1, 1), (Bytes{3, 2, 1}));
    std::string copy = path;
    EXPECT_EQ((loader.*plain)(&copy[0], 2, 0, 0), name);
    const std::string other = Write("plain.tga", TgaFile(1, 1, 24, {4, 5, 6}));
    copy = other;
    const long second = (loader.*plain)(&copy[0], 2, 0, 0);
    EXPECT_EQ(second, name + 1);
    EXPECT_EQ(TexImage(GL_RGB, 3, 1, 1), (Bytes{6, 5, 4}));
    EXPECT_EQ((loader.*constant)(other.c_str(), 2, 0, 0), second);
}
