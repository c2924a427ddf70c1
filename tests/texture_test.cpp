#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "images/images.h"
#include "testsupport.h"
#include "ttexture.h"

namespace
{

using Bytes = std::vector<unsigned char>;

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

// Kinds the loader does not read are named, not loaded as something else.
TEST_F(Texture, KindsNotReadAreNamed)
{
    const std::string bmp = m_Dir.file("skin.bmp"), mapped = m_Dir.file("mapped.tga"),
                      rle = m_Dir.file("rle.tga");
    ASSERT_EQ(std::system(("convert -size 8x40 xc:red bmp3:'" + bmp + "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert -size 8x4 xc:red xc:blue -append -type Palette -compress none tga:'" +
                           mapped + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(
                  ("convert -size 8x4 xc:red xc:blue -append -type TrueColor -compress RLE tga:'" + rle + "'")
                      .c_str()),
              0);
    const struct {
        const std::string &path;
        const char *says;
    } cases[] = {{bmp, "not a TGA image"}, {mapped, "colour-mapped"}, {rle, "run-length"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        Load(c.path, 2, 2, 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.path), std::string::npos) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(LevelParameter(0, GL_TEXTURE_WIDTH), 0);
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
        {"sixteen-bits.tga", true, TgaFile(4, 4, 16, Bytes(32, 1)), true},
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
