// Bitmap fonts on a real Mesa context: the description file reader, the geometry Render emits
// (through GL feedback), the state it leaves, that drawn text with the generated font reads as
// the glyphs FreeType draws (upright, not mirrored, not transposed), and the debug log.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "assertrecorder.h"
#include "glfeedback.h"
#include "images/images.h"
#include "qorassert.h"
#include "testsupport.h"
#include "tfont.h"
#include "ttexture.h"

namespace fs = std::filesystem;

namespace
{

// The log opens where the first TFont is made: a scratch folder, so tests never write the build
// tree's working directory.
class InScratch : public ::testing::Environment
{
  public:
    void SetUp() override
    {
        // A death-test child ends with exit(), which would leave its folder behind.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty())
            return;
        m_Dir = std::make_unique<ScratchDir>("tfont");
        m_Cwd = std::make_unique<CurrentDir>(m_Dir->path());
    }
    void TearDown() override
    {
        m_Cwd.reset();
        m_Dir.reset();
    }

  private:
    std::unique_ptr<ScratchDir> m_Dir;
    std::unique_ptr<CurrentDir> m_Cwd;
};
const auto *const gEnvironment = ::testing::AddGlobalTestEnvironment(new InScratch);

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class Font : public GLTest
{
  protected:
    void SetUp() override
    {
        m_Dir = std::make_unique<ScratchDir>("font");
        // Window coordinates equal the font's virtual 640 x 480 screen.
        glViewport(0, 0, 640, 480);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // A description file in the scratch folder naming a small white texture there.
    std::string Description(const std::string &name, const std::string &afterTexture)
    {
        const std::string tex = m_Dir->file("white.tga");
        std::vector<unsigned char> tga(18 + 4 * 4 * 4, 255);
        std::fill(tga.begin(), tga.begin() + 18, 0);
        tga[2] = 2, tga[12] = 4, tga[14] = 4, tga[16] = 32;
        WriteBytes(tex, tga);
        const std::string path = m_Dir->file(name);
        WriteText(path, tex + "\n" + afterTexture);
        return path;
    }

    std::unique_ptr<ScratchDir> m_Dir;
};

TEST_F(Font, DescriptionFilesFillTheDescriptor)
{
    struct Case {
        const char *name;
        std::string afterTexture; // lines 2 onwards
        int gradient;
        float c1[3], c2[3];
        int size, spacing;
    };
    const Case cases[] = {
        {"plain", "0.5\n0.25\n1\n16\n2\nNO_GRADIENT\n", 0, {0.5f, 0.25f, 1}, {0, 0, 0}, 16, 2},
        {"gradient",
         "1\n0.8\n0.2\n32\n-4\nUSE_GRADIENT\n0.1\n0.2\n0.3\n",
         1,
         {1, 0.8f, 0.2f},
         {0.1f, 0.2f, 0.3f},
         32,
         -4},
        // Keywords are exact and case-sensitive; a trailing blank is another text.
        {"lower case", "1\n1\n1\n16\n0\nuse_gradient\n0.1\n0.2\n0.3\n", 0, {1, 1, 1}, {0, 0, 0}, 16, 0},
        {"trailing blank", "1\n1\n1\n16\n0\nUSE_GRADIENT \n0.1\n0.2\n0.3\n", 0, {1, 1, 1}, {0, 0, 0}, 16, 0},
        // Line ends written on another system still read.
        {"CR LF", "1\r\n0\r\n0\r\n8\r\n1\r\nUSE_GRADIENT\r\n0\r\n1\r\n0\r\n", 1, {1, 0, 0}, {0, 1, 0}, 8, 1},
        // Numbers convert as atof / atoi: leading blanks skipped, stop at the first misfit, 0 if none.
        {"atof and atoi", "  0.75xyz\nabc\n.5\n 24.9px\n-3e2\n\n", 0, {0.75f, 0, 0.5f}, {0, 0, 0}, 24, -3},
        // A plain font may end after its spacing line.
        {"six lines", "1\n1\n1\n12\n3", 0, {1, 1, 1}, {0, 0, 0}, 12, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Description(std::string(c.name) + ".fnt", c.afterTexture);
        TFont font;
        IFontDescriptor d = {};
        font.Init(path.c_str(), &d);
        EXPECT_EQ(d.m_UseGradient, c.gradient);
        EXPECT_FLOAT_EQ(d.m_Color1.x, c.c1[0]);
        EXPECT_FLOAT_EQ(d.m_Color1.y, c.c1[1]);
        EXPECT_FLOAT_EQ(d.m_Color1.z, c.c1[2]);
        EXPECT_FLOAT_EQ(d.m_Color2.x, c.c2[0]);
        EXPECT_FLOAT_EQ(d.m_Color2.y, c.c2[1]);
        EXPECT_FLOAT_EQ(d.m_Color2.z, c.c2[2]);
        EXPECT_EQ(d.m_Size, c.size);
        EXPECT_EQ(d.m_Spacing, c.spacing);
        EXPECT_EQ(std::string(d.m_TextureFile), m_Dir->file("white.tga"));
        // The texture came from the shared loader: asking again gives the same name.
        TTexture loader;
        EXPECT_EQ(long(d.m_TexID), loader.Load(d.m_TextureFile, 2, 2, 1));
        EXPECT_NE(d.m_TexID, 0u);
    }
}

TEST_F(Font, ALongTextureLineKeeps255CharactersAndTheNextLinesStayInPlace)
{
    const std::string path = m_Dir->file("long.fnt");
    WriteText(path, std::string(300, 'x') + "\n1\n0\n0\n20\n5\nUSE_GRADIENT\n0\n0\n1\n");
    TFont font;
    IFontDescriptor d = {};
    ::testing::internal::CaptureStderr(); // the texture itself does not exist
    font.Init(path.c_str(), &d);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(d.m_TextureFile), std::string(255, 'x'));
    EXPECT_EQ(d.m_Size, 20);
    EXPECT_EQ(d.m_Spacing, 5);
    EXPECT_EQ(d.m_UseGradient, 1);
    EXPECT_FLOAT_EQ(d.m_Color2.z, 1.0f);
}

TEST_F(Font, ADescriptorUsedAgainForAPlainFontLosesItsGradient)
{
    TFont font;
    IFontDescriptor d = {};
    font.Init(Description("g.fnt", "1\n1\n1\n16\n0\nUSE_GRADIENT\n0\n0\n0\n").c_str(), &d);
    ASSERT_EQ(d.m_UseGradient, 1);
    font.Init(Description("p.fnt", "1\n1\n1\n16\n0\nplain\n").c_str(), &d);
    EXPECT_EQ(d.m_UseGradient, 0);
}

// Missing and short files: one line naming the file, and a descriptor that draws nothing.
TEST_F(Font, UnreadableDescriptionFilesLeaveADescriptorThatDrawsNothing)
{
    const struct {
        const char *name;
        std::string text; // empty: no file at all
        const char *message;
    } cases[] = {
        {"missing.fnt", "", "cannot open"},
        {"five.fnt", "tex.tga\n1\n1\n1\n16\n", "ends after line 5"},
        {"gradient-short.fnt", "tex.tga\n1\n1\n1\n16\n0\nUSE_GRADIENT\n1\n", "ends after line 8"},
        {"empty.fnt", "\n", "ends after line 1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_Dir->file(c.name);
        if (!c.text.empty())
            WriteText(path, c.text);
        TFont font;
        IFontDescriptor d;
        std::memset(&d, 0x5A, sizeof d); // whatever was there before
        ::testing::internal::CaptureStderr();
        font.Init(path.c_str(), &d);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(d.m_Size, 0);
        EXPECT_EQ(d.m_TexID, 0u);
        EXPECT_EQ(d.m_UseGradient, 0);
        EXPECT_EQ(d.m_TextureFile[0], '\0');

        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        font.Render(&d, "WWWW", 10, 10);
        glDisable(GL_TEXTURE_2D);
        std::vector<unsigned char> px(640 * 480 * 4);
        glReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        EXPECT_EQ(std::count(px.begin(), px.end(), 0), long(px.size()));
    }
}

// The driver may hand quads back split into triangles, so geometry is checked by corner: every
// vertex at a corner's position carries that corner's attributes, and the areas add up to the
// quads expected (nothing more is drawn).
struct Corner {
    float x, y, s, t, r, b;
};

// Draws and checks what came out: polygons only, of the given signed area, with a vertex at
// every corner carrying its texture coordinates and colour.
void ExpectCorners(const std::function<void()> &draw, const std::vector<Corner> &corners, double area)
{
    const std::vector<FeedbackPrimitive> polygons = RecordFeedback(draw);
    for (const FeedbackPrimitive &p : polygons)
        EXPECT_EQ(p.token, GLenum(GL_POLYGON_TOKEN));
    EXPECT_NEAR(PolygonArea(polygons), area, 1e-2);
    for (const Corner &c : corners) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        int found = 0;
        for (const FeedbackPrimitive &p : polygons)
            for (const FeedbackVertex &v : p.v)
                if (std::fabs(v.x - c.x) < 1e-3 && std::fabs(v.y - c.y) < 1e-3) {
                    ++found;
                    EXPECT_NEAR(v.s, c.s, 1e-6);
                    EXPECT_NEAR(v.t, c.t, 1e-6);
                    EXPECT_FLOAT_EQ(v.r, c.r);
                    EXPECT_FLOAT_EQ(v.b, c.b);
                }
        EXPECT_GT(found, 0);
    }
}

TEST_F(Font, QuadsFollowSizeSpacingAndTheCharacterGrid)
{
    TFont font;
    IFontDescriptor d = {};
    font.Init(Description("ab.fnt", "1\n0.5\n0.25\n16\n2\nplain\n").c_str(), &d);
    // 'A' is 65: row 4, column 1; 'B' column 2. Row 0 is the top of the image, which is the
    // texture's high t, so each quad's top edge gets the cell's top.
    std::vector<Corner> corners;
    for (int i = 0; i < 2; ++i) {
        const float x0 = 10.0f + 18.0f * i, x1 = x0 + 16.0f;
        const float s0 = (1 + i) / 16.0f, s1 = s0 + 1 / 16.0f, tTop = 1 - 4 / 16.0f,
                    tBottom = tTop - 1 / 16.0f;
        corners.push_back({x0, 460, s0, tTop, 1, 0.25f});
        corners.push_back({x1, 460, s1, tTop, 1, 0.25f});
        corners.push_back({x1, 444, s1, tBottom, 1, 0.25f});
        corners.push_back({x0, 444, s0, tBottom, 1, 0.25f});
    }
    // Counter-clockwise on screen, as emitted top-left, top-right, bottom-right, bottom-left with
    // y up: a positive area.
    ExpectCorners([&] { font.Render(&d, "AB", 10, 20); }, corners, 2 * 16 * 16 * -1.0);

    // Codes above 127 index the grid unsigned: 0xFF is row 15, column 15.
    const char high[] = {char(0xFF), 0};
    ExpectCorners([&] { font.Render(&d, high, 0, 0); }, {{0, 480, 15 / 16.0f, 1 / 16.0f, 1, 0.25f}}, -256.0);
}

TEST_F(Font, GradientCharactersAreTwoQuadsMeetingHalfASizeBelowTheTop)
{
    TFont font;
    IFontDescriptor d = {};
    // Colour 1 red, colour 2 blue.
    font.Init(Description("grad.fnt", "1\n0\n0\n16\n2\nUSE_GRADIENT\n0\n0\n1\n").c_str(), &d);
    std::vector<Corner> corners;
    for (int ch = 0; ch < 2; ++ch) {
        const float x0 = 100.0f + 18.0f * ch, x1 = x0 + 16;
        const unsigned char code = ch == 0 ? 'H' : 'i';
        const float s0 = (code % 16) / 16.0f, s1 = s0 + 1 / 16.0f, tTop = 1 - (code / 16) / 16.0f;
        // Colour 1 on the top and bottom edges, colour 2 across the middle, 8 below the top; the
        // halves share the cell, its middle row of texels on the middle edge.
        for (const auto &[y, t, red] : {std::tuple<float, float, float>{430, tTop, 1},
                                        {422, tTop - 1 / 32.0f, 0},
                                        {414, tTop - 1 / 16.0f, 1}}) {
            corners.push_back({x0, y, s0, t, red, 1 - red});
            corners.push_back({x1, y, s1, t, red, 1 - red});
        }
    }
    ExpectCorners([&] { font.Render(&d, "Hi", 100, 50); }, corners, 2 * 16 * 16 * -1.0);

    // An odd size puts the middle edge between pixel rows, not rounded.
    d.m_Size = 15;
    ExpectCorners([&] { font.Render(&d, "x", 0, 0); },
                  {{0, 480 - 7.5f, ('x' % 16) / 16.0f, 1 - ('x' / 16) / 16.0f - 1 / 32.0f, 0, 1}}, -225.0);
}

TEST_F(Font, RenderSetsProjectionBlendingAndTextureAndLeavesTheRestAlone)
{
    TFont font;
    IFontDescriptor d = {};
    font.Init(Description("state.fnt", "1\n1\n1\n16\n0\nx\n").c_str(), &d);
    for (const bool texturing : {false, true}) {
        SCOPED_TRACE(texturing);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(3, 4, 5);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_TEXTURE);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTexture(GL_TEXTURE_2D, 0);
        texturing ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);

        // An empty string draws nothing but still sets everything up.
        EXPECT_TRUE(RecordFeedback([&] { font.Render(&d, "", 5, 5); }).empty());

        GLint mode = 0, src = 0, dst = 0, bound = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glGetIntegerv(GL_BLEND_SRC, &src);
        glGetIntegerv(GL_BLEND_DST, &dst);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(mode, GL_PROJECTION);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_EQ(src, GL_SRC_ALPHA);
        EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_EQ(GLuint(bound), d.m_TexID);
        EXPECT_EQ(bool(glIsEnabled(GL_TEXTURE_2D)), texturing);
        GLfloat projection[16], modelview[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        // gluOrtho2D(0, 640, 0, 480)
        const GLfloat ortho[16] = {2 / 640.0f, 0, 0, 0, 0, 2 / 480.0f, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(projection[i], ortho[i], 1e-6) << i;
        EXPECT_FLOAT_EQ(modelview[12], 3);
        EXPECT_FLOAT_EQ(modelview[13], 4);
        EXPECT_FLOAT_EQ(modelview[14], 5);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Text shows whichever faces the caller culls, and culling is left as the caller had it.
TEST_F(Font, TextShowsUnderAnyCullingAndLeavesItAsItWas)
{
    TFont font;
    IFontDescriptor d = {};
    font.Init(Description("cull.fnt", "1\n1\n1\n16\n0\nx\n").c_str(), &d);
    const struct {
        bool culling;
        GLenum cull, front;
    } cases[] = {
        {false, GL_BACK, GL_CCW}, {true, GL_BACK, GL_CCW}, {true, GL_BACK, GL_CW},
        {true, GL_FRONT, GL_CCW}, {true, GL_FRONT, GL_CW}, {true, GL_FRONT_AND_BACK, GL_CCW},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.culling) + " " + std::to_string(c.cull) + " " +
                     std::to_string(c.front));
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        c.culling ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
        glCullFace(c.cull);
        glFrontFace(c.front);
        font.Render(&d, "A", 100, 100);
        EXPECT_EQ(bool(glIsEnabled(GL_CULL_FACE)), c.culling);
        glDisable(GL_CULL_FACE);
        glDisable(GL_TEXTURE_2D);
        unsigned char p[3] = {};
        glReadPixels(108, 480 - 108, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, p); // inside the character's quad
        EXPECT_EQ(p[0], 255);
    }
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glMatrixMode(GL_MODELVIEW);
}

TEST_F(Font, NullDescriptorIsReportedNamingTheSourceFile)
{
    AssertRecorder asserts;
    TFont font;
    font.Init("whatever.fnt", nullptr);
    asserts.Expect({{"p != NULL", "src/tfont.cpp"}});
}

// ---- drawn text reads as the glyphs ----

// A glyph image cropped to its ink and resampled to a fixed grid, so placement and scale drop out
// while orientation and shape stay.
using Shape = std::vector<float>;
const int SHAPE_W = 12, SHAPE_H = 16;

Shape Normalise(const std::vector<float> &img, int w, int h)
{
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (img[y * w + x] > 0.3f)
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    Shape s(SHAPE_W * SHAPE_H, 0.0f);
    if (x1 < 0)
        return s;
    for (int sy = 0; sy < SHAPE_H; ++sy)
        for (int sx = 0; sx < SHAPE_W; ++sx) {
            const float fx = x0 + (sx + 0.5f) * (x1 - x0 + 1) / SHAPE_W - 0.5f;
            const float fy = y0 + (sy + 0.5f) * (y1 - y0 + 1) / SHAPE_H - 0.5f;
            const int ix = std::clamp(int(std::lround(fx)), 0, w - 1),
                      iy = std::clamp(int(std::lround(fy)), 0, h - 1);
            s[sy * SHAPE_W + sx] = img[iy * w + ix];
        }
    return s;
}

double Correlation(const Shape &a, const Shape &b)
{
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i)
        ma += a[i], mb += b[i];
    ma /= a.size(), mb /= b.size();
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i)
        ab += (a[i] - ma) * (b[i] - mb), aa += (a[i] - ma) * (a[i] - ma), bb += (b[i] - mb) * (b[i] - mb);
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// What FreeType draws for a character, top row first, with its mirror images and transpose.
struct Reference {
    std::vector<float> img;
    int w = 0, h = 0;
};

Reference FreeTypeGlyph(unsigned char ch)
{
    Reference r;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    const std::string path = std::string(KALEIDRA_FONT_DIR) + "/DejaVuSansMono.ttf";
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
        ADD_FAILURE() << "FreeType cannot open " << path;
        return r;
    }
    FT_Set_Pixel_Sizes(face, 0, 26);
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER) == 0) {
        const FT_Bitmap &b = face->glyph->bitmap;
        r.w = int(b.width), r.h = int(b.rows);
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                r.img.push_back(b.buffer[y * b.pitch + x] / 255.0f);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return r;
}

Shape Variant(const Reference &r, int kind) // 0 as is, 1 upside down, 2 mirrored, 3 transposed
{
    std::vector<float> out(r.img.size());
    int w = r.w, h = r.h;
    if (kind == 3)
        std::swap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = kind == 2 ? r.w - 1 - x : kind == 3 ? y : x;
            const int sy = kind == 1 ? r.h - 1 - y : kind == 3 ? x : y;
            out[y * w + x] = r.img[sy * r.w + sx];
        }
    return Normalise(out, w, h);
}

class GeneratedFont : public Font
{
  protected:
    void SetUp() override
    {
        Font::SetUp();
        const std::string fonts = ShowDir() + "/data/fonts";
        if (!FileExists(fonts + "/plain.fnt"))
            GTEST_SKIP() << "no generated data set in " << ShowDir();
        // The description names its texture relative to the show folder.
        fs::create_directories(m_Dir->file("data"));
        fs::copy(fonts, m_Dir->file("data/fonts"));
        m_Cwd = std::make_unique<CurrentDir>(m_Dir->path());
    }
    void TearDown() override
    {
        m_Cwd.reset();
        Font::TearDown();
    }

    // Draws the word with each character in a 32-pixel cell and compares each cell with FreeType.
    void ExpectReadable(const char *fnt, const char *word)
    {
        TFont font;
        IFontDescriptor d = {};
        font.Init(fnt, &d);
        ASSERT_NE(d.m_TexID, 0u);
        d.m_Size = 32; // one screen pixel per texel
        d.m_Spacing = 0;
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        const int left = 16, top = 40;
        font.Render(&d, word, left, top);
        glDisable(GL_TEXTURE_2D);
        std::vector<unsigned char> px(640 * 480 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        std::vector<unsigned char> topFirst(px.size());
        for (int y = 0; y < 480; ++y)
            std::memcpy(&topFirst[y * 640 * 3], &px[(479 - y) * 640 * 3], 640 * 3);
        KeepArtifact(std::string("font-") + word, topFirst.data(), 640, 480);

        const size_t n = std::strlen(word);
        std::vector<Shape> drawn(n);
        for (size_t i = 0; i < n; ++i) {
            std::vector<float> cell(32 * 32);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const unsigned char *p = &topFirst[((top + y) * 640 + left + 32 * int(i) + x) * 3];
                    cell[y * 32 + x] = std::max({p[0], p[1], p[2]}) / 255.0f;
                }
            drawn[i] = Normalise(cell, 32, 32);
        }
        for (size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(std::string("character ") + word[i]);
            const Reference ref = FreeTypeGlyph(static_cast<unsigned char>(word[i]));
            const double match = Correlation(drawn[i], Variant(ref, 0));
            EXPECT_GT(match, 0.8);
            for (int kind = 1; kind <= 3; ++kind)
                EXPECT_GT(match, Correlation(drawn[i], Variant(ref, kind)) + 0.1) << "variant " << kind;
            for (size_t j = 0; j < n; ++j)
                if (j != i) {
                    EXPECT_GT(match, Correlation(drawn[j], Variant(ref, 0)) + 0.1) << "cell " << j;
                }
        }
    }

    std::unique_ptr<CurrentDir> m_Cwd;
};

TEST_F(GeneratedFont, PlainTextReadsAsTheGlyphsFreeTypeDraws)
{
    ExpectReadable("data//fonts//plain.fnt", "Fg7RJq4L");
}

TEST_F(GeneratedFont, GradientTextReadsAsTheGlyphsToo)
{
    ExpectReadable("data//fonts//gradient.fnt", "PdbQ2kZ");
}

// The usual sheets without alpha, white characters on black: RGB stored bottom row first, and
// grey stored top row first. Their brightness is the coverage, in the right row order, and text
// still shows while the caller culls faces.
TEST_F(GeneratedFont, GreyAndRgbSheetsOfEitherOriginReadAsTheGlyphs)
{
    const std::vector<unsigned char> sheet = ReadBytes("data/fonts/dejavumono.tga");
    ASSERT_GT(sheet.size(), 18u);
    ASSERT_EQ(sheet[16], 32);
    const int w = sheet[12] | sheet[13] << 8, h = sheet[14] | sheet[15] << 8;
    ASSERT_EQ(sheet.size(), 18u + size_t(w) * h * 4);
    std::vector<unsigned char> rgb(18, 0), grey(18, 0);
    rgb[2] = 2, rgb[16] = 24;
    grey[2] = 3, grey[16] = 8, grey[17] = 0x20; // top-left origin
    for (int i = 12; i < 16; ++i)
        rgb[i] = grey[i] = sheet[i];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char *p = &sheet[18 + (size_t(y) * w + x) * 4];
            const unsigned char v = static_cast<unsigned char>(p[3] * std::max({p[0], p[1], p[2]}) / 255);
            rgb.insert(rgb.end(), {v, v, v});
        }
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x)
            grey.push_back(rgb[18 + (size_t(y) * w + x) * 3]);
    ASSERT_TRUE(WriteBytes("data/fonts/rgb.tga", rgb));
    ASSERT_TRUE(WriteBytes("data/fonts/grey.tga", grey));
    std::string rest = ReadText("data/fonts/plain.fnt");
    rest = rest.substr(rest.find('\n'));
    WriteText("rgb.fnt", "data//fonts//rgb.tga" + rest);
    WriteText("grey.fnt", "data//fonts//grey.tga" + rest);

    glEnable(GL_CULL_FACE);
    ExpectReadable("rgb.fnt", "Fg7RJq4L");
    ExpectReadable("grey.fnt", "PdbQ2kZ");
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    glDisable(GL_CULL_FACE);
}

namespace
{

// The generated sheet (RGBA, bottom row first) as RGBA pixels top row first, for PNG files.
std::vector<unsigned char> SheetTopFirst(int *w, int *h)
{
    const std::vector<unsigned char> sheet = ReadBytes("data/fonts/dejavumono.tga");
    if (sheet.size() < 18 || sheet[16] != 32)
        return {};
    *w = sheet[12] | sheet[13] << 8, *h = sheet[14] | sheet[15] << 8;
    if (sheet.size() != 18u + size_t(*w) * *h * 4)
        return {};
    std::vector<unsigned char> rgba;
    for (int y = *h - 1; y >= 0; --y)
        for (int x = 0; x < *w; ++x) {
            const unsigned char *p = &sheet[18 + (size_t(y) * *w + x) * 4];
            rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
        }
    return rgba;
}

} // namespace

// PNG sheets: with alpha, and white characters on black without it.
TEST_F(GeneratedFont, PngSheetsReadAsTheGlyphs)
{
    int w = 0, h = 0;
    const std::vector<unsigned char> rgba = SheetTopFirst(&w, &h);
    ASSERT_FALSE(rgba.empty());
    std::vector<unsigned char> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned char v =
            static_cast<unsigned char>(rgba[i + 3] * std::max({rgba[i], rgba[i + 1], rgba[i + 2]}) / 255);
        rgb.insert(rgb.end(), {v, v, v});
    }
    ASSERT_TRUE(WritePng("data/fonts/alpha.png", rgba.data(), w, h, 4));
    ASSERT_TRUE(WritePng("data/fonts/white.png", rgb.data(), w, h, 3));
    std::string rest = ReadText("data/fonts/plain.fnt");
    rest = rest.substr(rest.find('\n'));
    WriteText("alpha.fnt", "data//fonts//alpha.png" + rest);
    WriteText("white.fnt", "data//fonts//white.png" + rest);
    ExpectReadable("alpha.fnt", "Fg7RJq4L");
    ExpectReadable("white.fnt", "PdbQ2kZ");
}

// A sheet of orange characters on black, without alpha: the text reads and is drawn orange, not
// as white coverage.
TEST_F(GeneratedFont, ColouredCharactersKeepTheirColour)
{
    int w = 0, h = 0;
    const std::vector<unsigned char> rgba = SheetTopFirst(&w, &h);
    ASSERT_FALSE(rgba.empty());
    std::vector<unsigned char> orange;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const int v = rgba[i + 3] * std::max({rgba[i], rgba[i + 1], rgba[i + 2]}) / 255;
        orange.insert(orange.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v / 2), 0});
    }
    ASSERT_TRUE(WritePng("data/fonts/orange.png", orange.data(), w, h, 3));
    std::string rest = ReadText("data/fonts/plain.fnt");
    rest = rest.substr(rest.find('\n'));
    WriteText("orange.fnt", "data//fonts//orange.png" + rest);
    ExpectReadable("orange.fnt", "Fg7RJq4L"); // white as the font's colour 1

    std::vector<unsigned char> px(640 * 480 * 3);
    glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    long lit = 0, r = 0, g = 0, b = 0;
    for (size_t i = 0; i < px.size(); i += 3)
        if (std::max({px[i], px[i + 1], px[i + 2]}) > 160)
            ++lit, r += px[i], g += px[i + 1], b += px[i + 2];
    ASSERT_GT(lit, 200);
    EXPECT_GT(r / lit, 200);
    EXPECT_NEAR(double(g) / r, 0.5, 0.08);
    EXPECT_LT(b / lit, 20);
}

// ---- the log, in processes of their own (it opens once per process) ----

// The child process that runs each case finds its folder in the environment.
const char *const LOG_DIR_VARIABLE = "TFONT_TEST_LOG_DIR";

class FontLog : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char *dir = std::getenv(LOG_DIR_VARIABLE)) {
            m_Path = dir;
            return;
        }
        m_Dir = std::make_unique<ScratchDir>("fontlog");
        m_Path = m_Dir->path();
        setenv(LOG_DIR_VARIABLE, m_Path.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_Dir) {
            unsetenv(LOG_DIR_VARIABLE);
            chmod(m_Path.c_str(), 0755);
        }
    }
    std::string File(const std::string &name) const { return m_Path + "/" + name; }

    std::unique_ptr<ScratchDir> m_Dir;
    std::string m_Path;
};

TEST_F(FontLog, LinesAreExactAndASecondFontAppends)
{
    const std::string log = File("TFont - Debug.txt");
    WriteText(log, "left over from an earlier run\n");
    EXPECT_EXIT(
        {
            fs::current_path(m_Path);
            {
                TFont first;
                IFontDescriptor d = {};
                ::testing::internal::CaptureStderr();
                first.Init("fonts//none.fnt", &d);
                ::testing::internal::GetCapturedStderr();
            }
            TFont second;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadText(log), "TFont::TFont() - Constructor Called\n"
                             "TFont::Init() - Loading font description file fonts//none.fnt\n"
                             "TFont::~TFont() - Destructor Called\n"
                             "TFont::TFont() - Constructor Called\n");
}

TEST_F(FontLog, ALogThatCannotBeCreatedDoesNotStopTheFont)
{
    // Root may write anywhere, so a folder stands where the log file would go, too.
    fs::create_directory(File("TFont - Debug.txt"));
    chmod(m_Path.c_str(), 0555);
    EXPECT_EXIT(
        {
            fs::current_path(m_Path);
            qorSetAssertHandler([](const char *, const char *, int) -> EAssertAction { std::exit(3); });
            {
                TFont font;
                IFontDescriptor d = {};
                font.Init("none.fnt", &d);
            }
            TFont again;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "cannot create \"TFont - Debug.txt\" in the working directory; not logging");
}

} // namespace
