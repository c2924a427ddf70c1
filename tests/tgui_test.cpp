// GUI widgets on a real Mesa context: the description file readers, widget rectangles, clicks,
// hover and toggling, Clear, the GL state each widget leaves, bad files, and the generated set.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "glfeedback.h"
#include "images/images.h"
#include "testsupport.h"
#include "tgui.h"
#include "ttexture.h"

namespace fs = std::filesystem;

namespace
{

// Area covered by the polygons in pixels (the driver may split quads into triangles); widgets
// draw nothing else, so any other primitive fails the test.
double Area(const std::vector<FeedbackPrimitive> &polygons)
{
    // Both checks here are non-fatal expectations: the function returns a value, so gtest's ASSERT
    // macros cannot be used in it. The absolute value lets callers compare with a plain width
    // times height.
    for (const FeedbackPrimitive &p : polygons)
        EXPECT_EQ(p.token, GLenum(GL_POLYGON_TOKEN));
    return std::fabs(PolygonArea(polygons));
}

// Selects the branch of LoadOne, so that one table of cases can cover all four readers.
enum EKind { E_BACKGROUND, E_BUTTON, E_CHECKBOX, E_PANEL };

// What a reader produced, in one shape for every widget kind.
struct Read {
    // For a background this comes from the overwritten marker in LoadOne, for the other kinds from
    // the widget's list no longer being empty.
    bool added = false;
    float left = 0, top = 0, height = 0, width = 0;
    // Buttons and check boxes have no texture switch in their files, so LoadOne reports 1 for
    // them. The two factors mean something only when blended is set; the tests compare them only
    // then.
    int textured = 0, blended = 0, src = 0, dst = 0;
    unsigned tex1 = 0, tex2 = 0; // texture / normal / unchecked, then hover / checked
    std::array<float, 4> color = {0, 0, 0, 0};
};

// Loads one description file into a fresh widget of the given kind and copies the result out.
// Because the widget is new on each call, the front of its list can only come from this file, and
// a rejected file leaves the defaults of Read in place for the list kinds.
Read LoadOne(EKind kind, const std::string &path)
{
    Read r;
    switch (kind) {
    case E_BACKGROUND: {
        TGui g;
        // TGui holds a single background instead of a list, so there is no emptiness to test. A
        // value that no case expects from the reader is planted first, and loading counts as done
        // once it has been replaced.
        g.m_Textured = -7; // marks "not loaded"
        g.Load(path.c_str());
        r.added = g.m_Textured != -7;
        r.textured = g.m_Textured, r.blended = g.m_Blended, r.src = g.m_SrcBlend, r.dst = g.m_DstBlend;
        r.tex1 = g.m_TexID;
        std::copy(g.m_Color, g.m_Color + 4, r.color.begin());
        break;
    }
    case E_BUTTON: {
        TGuiButton b;
        b.Load(path.c_str(), nullptr);
        // The assignment inside the condition is intended: it records the outcome and also guards
        // front(), which must not be called on an empty container.
        if ((r.added = !b.GetButtons().empty())) {
            const IGuiButton &x = b.GetButtons().front();
            r.left = x.m_Left, r.top = x.m_Top, r.height = x.m_Height, r.width = x.m_Width;
            r.textured = 1, r.blended = x.m_Blended, r.src = x.m_SrcBlend, r.dst = x.m_DstBlend;
            r.tex1 = x.m_NormalTexID, r.tex2 = x.m_HoverTexID;
            std::copy(x.m_Color, x.m_Color + 4, r.color.begin());
        }
        break;
    }
    case E_CHECKBOX: {
        TGuiCheckBox c;
        c.Load(path.c_str(), nullptr, false);
        if ((r.added = !c.GetCheckBoxes().empty())) {
            const IGuiCheckBox &x = c.GetCheckBoxes().front();
            r.left = x.m_Left, r.top = x.m_Top, r.height = x.m_Height, r.width = x.m_Width;
            r.textured = 1, r.blended = x.m_Blended, r.src = x.m_SrcBlend, r.dst = x.m_DstBlend;
            r.tex1 = x.m_UncheckedTexID, r.tex2 = x.m_CheckedTexID;
            std::copy(x.m_Color, x.m_Color + 4, r.color.begin());
        }
        break;
    }
    case E_PANEL: {
        TGuiPanel p;
        p.Load(path.c_str());
        if ((r.added = !p.GetPanels().empty())) {
            const IGuiPanel &x = p.GetPanels().front();
            r.left = x.m_Left, r.top = x.m_Top, r.height = x.m_Height, r.width = x.m_Width;
            r.textured = x.m_Textured, r.blended = x.m_Blended, r.src = x.m_SrcBlend, r.dst = x.m_DstBlend;
            r.tex1 = x.m_TexID;
            std::copy(x.m_Color, x.m_Color + 4, r.color.begin());
        }
        break;
    }
    }
    return r;
}

// The callbacks are free functions without a context argument, so they report through globals.
// SetUp resets them for each test, and tests that run several cases also reset them in between.
int gCallsA = 0, gCallsB = 0;
void CallA()
{
    ++gCallsA;
}
void CallB()
{
    ++gCallsB;
}
// One entry per callback run: the number of the box and the state it was told. Entries are in call
// order, so comparing the whole vector also checks which box was notified first.
std::vector<std::pair<int, bool>> gToggles;
void Toggle1(bool on)
{
    gToggles.push_back({1, on});
}
void Toggle2(bool on)
{
    gToggles.push_back({2, on});
}

// Gives each test its own scratch directory with four one-colour textures and a known GL state. As
// every texel of a texture is the same, a single pixel read back tells which texture was drawn,
// whatever the filtering or texture coordinates.
class Gui : public GLTest
{
  protected:
    void SetUp() override
    {
        m_Dir = std::make_unique<ScratchDir>("gui");
        // The bytes are in red, green, blue order and must agree with the RED, GREEN, BLUE and
        // YELLOW constants, which the pixel checks compare exactly.
        const std::pair<const char *, std::array<unsigned char, 3>> colours[] = {
            {"red", {255, 0, 0}}, {"green", {0, 255, 0}}, {"blue", {0, 0, 255}}, {"yellow", {255, 255, 0}}};
        for (const auto &[name, rgb] : colours) {
            std::vector<unsigned char> px;
            // Sixteen texels fill the 4 by 4 picture written below.
            for (int i = 0; i < 16; ++i)
                px.insert(px.end(), rgb.begin(), rgb.end());
            // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a
            // texture missing.
            ASSERT_TRUE(WriteTga(Tex(name), px.data(), 4, 4, 3));
        }
        // The same 800 by 600 is passed to the Render calls and used by Pixel and the expected
        // areas. Changing it here means changing all of those.
        glViewport(0, 0, 800, 600);
        // An unblended button leaves GL_BLEND as it found it, so blending has to be off from the
        // start for exact colours to come out. With culling off, the winding of a quad cannot hide
        // it.
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        gCallsA = gCallsB = 0;
        gToggles.clear();
    }
    // Runs after every test of the fixture, so a GL error that a test did not collect itself still
    // fails it.
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    std::string Tex(const std::string &colour) const { return m_Dir->file(colour + ".tga"); }
    // Loads the same file once more and relies on the loader answering with the texture name it
    // already gave to the widget. Comparing names would prove nothing if each load made a new
    // texture. The local copy of the path exists because the loader is handed a pointer to mutable
    // characters.
    unsigned TexId(const std::string &colour) const
    {
        std::string path = Tex(colour);
        TTexture loader;
        return unsigned(loader.Load(&path[0], 2, 2, 1)); // the cached name
    }
    // Writes a description file, replacing an earlier one of the same name, so loops can reuse one
    // name. The stream is a temporary that is destroyed at the end of its statement, so the text
    // is flushed and closed before the path is returned.
    std::string File(const std::string &name, const std::string &text) const
    {
        const std::string path = m_Dir->file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A button or check box at the given place with two textures, drawn white and unblended.
    std::string Widget(const std::string &name, float left, float topDown, float h, float w, const char *tex1,
                       const char *tex2) const
    {
        // The line order is left, distance from the top, height, width, both textures, the blend
        // switch and four colour values. Height comes before width. With the switch at 0 no factor
        // lines may follow, or they would be taken as colours. A distance of 0.125 from the top
        // becomes a stored top of 1 - 0.125 = 0.875.
        return File(name, std::to_string(left) + "\n" + std::to_string(topDown) + "\n" + std::to_string(h) +
                              "\n" + std::to_string(w) + "\n" + Tex(tex1) + "\n" + Tex(tex2) +
                              "\n0\n1\n1\n1\n1\n");
    }
    // Takes a point of the unit square with y up, the way GL counts rows, and not the y-down
    // pointer pixels that Render takes. For example (0.25, 0.625) reads column 200, row 375. Both
    // values must stay below 1, since column 800 or row 600 is already outside the viewport.
    static std::array<int, 3> Pixel(float mx, float my)
    {
        unsigned char p[4];
        glReadPixels(int(mx * 800), int(my * 600), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<ScratchDir> m_Dir;
};

const std::array<int, 3> RED = {255, 0, 0}, GREEN = {0, 255, 0}, BLUE = {0, 0, 255}, YELLOW = {255, 255, 0};

// Each case writes a file, loads it with the reader of its kind and compares every field. The
// lines that follow a switch exist only when that switch is on, so a reader that takes a line too
// many or too few shifts all later values and fails on the colours.
TEST_F(Gui, ReadersFollowTheirSwitchLines)
{
    // The numbers are those expected in the widget after loading, not those in the file. A null
    // texture name means that field is not compared, and a background has no rectangle, so its
    // four places stay 0.
    struct Case {
        const char *name;
        EKind kind;
        std::string text;
        float left, top, height, width;
        int textured, blended, src, dst;
        const char *tex1, *tex2;
        std::array<float, 4> color;
    };
    const std::string red = Tex("red"), green = Tex("green"), blue = Tex("blue"), yellow = Tex("yellow");
    // In "button plain" the file says 0.1 from the top, and the expected top is 1 - 0.1 = 0.9. In
    // "panel textured" the left value 0.1 also turns into 1 - 0.1 = 0.9, because it is measured
    // from the right. In "background switch text" the blend line is "0.0", which is not the text
    // "0", so blending is on and the factors 1 and 0 are read after it.
    const Case cases[] = {
        {"background textured, blended",
         E_BACKGROUND,
         "1\n" + red + "\n1\n770\n771\n0.1\n0.2\n0.3\n0.4\n",
         0,
         0,
         0,
         0,
         1,
         1,
         770,
         771,
         "red",
         nullptr,
         {0.1f, 0.2f, 0.3f, 0.4f}},
        {"background plain",
         E_BACKGROUND,
         "0\n0\n1\n1\n1\n0.5\n",
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         nullptr,
         nullptr,
         {1, 1, 1, 0.5f}},
        // Only "0" is off: any other text turns the feature on and its lines follow.
        {"background switch text",
         E_BACKGROUND,
         "on\n" + red + "\n0.0\n1\n0\n1\n0\n0\n1\n",
         0,
         0,
         0,
         0,
         1,
         1,
         1,
         0,
         "red",
         nullptr,
         {1, 0, 0, 1}},
        {"button plain",
         E_BUTTON,
         "0.2\n0.1\n0.3\n0.4\n" + red + "\n" + green + "\n0\n1\n0.5\n0.25\n1\n",
         0.2f,
         0.9f,
         0.3f,
         0.4f,
         1,
         0,
         0,
         0,
         "red",
         "green",
         {1, 0.5f, 0.25f, 1}},
        {"button blended",
         E_BUTTON,
         "0\n0\n1\n1\n" + green + "\n" + red + "\n1\n1\n0\n0\n0\n0\n0\n",
         0,
         1,
         1,
         1,
         1,
         1,
         1,
         0,
         "green",
         "red",
         {0, 0, 0, 0}},
        // The check box names the unchecked texture first and reads its destination factor as a
        // decimal, truncated; the source factor is an integer as everywhere.
        {"check box",
         E_CHECKBOX,
         "0.5\n0.25\n0.1\n0.2\n" + yellow + "\n" + blue + "\n1\n770.9\n771.9\n1\n1\n1\n1\n",
         0.5f,
         0.75f,
         0.1f,
         0.2f,
         1,
         1,
         770,
         771,
         "yellow",
         "blue",
         {1, 1, 1, 1}},
        {"check box unblended",
         E_CHECKBOX,
         "0\n0.5\n0.1\n0.1\n" + blue + "\n" + yellow + "\n0\n0.5\n0.5\n0.5\n1\n",
         0,
         0.5f,
         0.1f,
         0.1f,
         1,
         0,
         0,
         0,
         "blue",
         "yellow",
         {0.5f, 0.5f, 0.5f, 1}},
        // A panel measures its left edge from the right and its top from the top.
        {"panel textured",
         E_PANEL,
         "0.1\n0.1\n0.5\n0.6\n1\n" + red + "\n0\n1\n1\n1\n1\n",
         0.9f,
         0.9f,
         0.5f,
         0.6f,
         1,
         0,
         0,
         0,
         "red",
         nullptr,
         {1, 1, 1, 1}},
        {"panel plain, blended",
         E_PANEL,
         "0.75\n0.5\n0.2\n0.3\n0\n1\n770\n771\n0.2\n0.4\n0.6\n0.8\n",
         0.25f,
         0.5f,
         0.2f,
         0.3f,
         0,
         1,
         770,
         771,
         nullptr,
         nullptr,
         {0.2f, 0.4f, 0.6f, 0.8f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = LoadOne(c.kind, File("case.gui", c.text));
        // Fatal on purpose: with nothing loaded, every comparison below would only test the
        // defaults of Read.
        ASSERT_TRUE(r.added);
        EXPECT_FLOAT_EQ(r.left, c.left);
        EXPECT_FLOAT_EQ(r.top, c.top);
        EXPECT_FLOAT_EQ(r.height, c.height);
        EXPECT_FLOAT_EQ(r.width, c.width);
        EXPECT_EQ(r.textured, c.textured);
        EXPECT_EQ(r.blended, c.blended);
        // With blending off the file has no factor lines, so there is nothing to compare them
        // with.
        if (c.blended) {
            EXPECT_EQ(r.src, c.src);
            EXPECT_EQ(r.dst, c.dst);
        }
        if (c.tex1) {
            EXPECT_EQ(r.tex1, TexId(c.tex1));
        }
        if (c.tex2) {
            EXPECT_EQ(r.tex2, TexId(c.tex2));
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(r.color[i], c.color[i]) << i;
    }
}

// Cuts a complete file of each kind after every possible line. Each shortened version has to be
// rejected as a whole, with one message that names the file and how many lines it had.
TEST_F(Gui, MissingAndShortFilesAreReportedAndAddNothing)
{
    const std::string red = Tex("red"), green = Tex("green");
    // Every switch is on, which gives each format its longest form: 9 lines for a background and
    // 13 for each of the others. That way each optional line also gets its turn at being the first
    // one missing.
    const std::pair<EKind, std::string> complete[] = {
        {E_BACKGROUND, "1\n" + red + "\n1\n770\n771\n1\n1\n1\n1\n"},
        {E_BUTTON, "0\n0\n1\n1\n" + red + "\n" + green + "\n1\n770\n771\n1\n1\n1\n1\n"},
        {E_CHECKBOX, "0\n0\n1\n1\n" + red + "\n" + green + "\n1\n770\n771\n1\n1\n1\n1\n"},
        {E_PANEL, "0\n0\n1\n1\n1\n" + red + "\n1\n770\n771\n1\n1\n1\n1\n"},
    };
    for (const auto &[kind, text] : complete) {
        SCOPED_TRACE(kind);
        // The full text has to load first; otherwise the rejections below could have some cause
        // other than the missing lines.
        ASSERT_TRUE(LoadOne(kind, File("full.gui", text)).added);
        // Every shorter version, down to an empty file.
        std::vector<std::string> lines;
        // Splits at each newline and would drop any text after the last one, so the texts in the
        // table must end with a newline.
        for (size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos; at = next + 1)
            lines.push_back(text.substr(at, next - at));
        for (size_t keep = 0; keep < lines.size(); ++keep) {
            SCOPED_TRACE(keep);
            std::string shortText;
            for (size_t i = 0; i < keep; ++i)
                shortText += lines[i] + "\n";
            const std::string path = File("short.gui", shortText);
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(LoadOne(kind, path).added);
            const std::string err = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(
                err.find("\"" + path + "\": the description file ends after line " + std::to_string(keep)),
                std::string::npos)
                << err;
            // One newline in the captured text means one message per load: a reader that went on
            // after the first missing line and complained again would fail here.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        const std::string missing = m_Dir->file("missing.gui");
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadOne(kind, missing).added);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("\"" + missing + "\": cannot open"), std::string::npos) << err;
    }
    // A background that fails to load keeps what it had.
    TGui g;
    // The first file is untextured and grey. The second says "textured" on its only line and then
    // ends, so a reader that stored values while still reading would leave m_Textured at 1 instead
    // of 0.
    g.Load(File("bg.gui", "0\n0\n0.5\n0.5\n0.5\n1\n").c_str());
    ::testing::internal::CaptureStderr();
    g.Load(File("bg-short.gui", "1\n").c_str());
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.m_Textured, 0);
    EXPECT_FLOAT_EQ(g.m_Color[0], 0.5f);
}

// Two halves: real blend factors must arrive in GL as written in the file, and other numbers must
// be reported and switch blending off without raising a GL error.
TEST_F(Gui, BlendFactorsReachOpenGLUnchangedAndOthersDoNotBreakIt)
{
    const int valid[] = {GL_ZERO,
                         GL_ONE,
                         GL_SRC_COLOR,
                         GL_ONE_MINUS_SRC_COLOR,
                         GL_SRC_ALPHA,
                         GL_ONE_MINUS_SRC_ALPHA,
                         GL_DST_ALPHA,
                         GL_ONE_MINUS_DST_ALPHA,
                         GL_DST_COLOR,
                         GL_ONE_MINUS_DST_COLOR,
                         GL_SRC_ALPHA_SATURATE,
                         GL_CONSTANT_COLOR,
                         GL_ONE_MINUS_CONSTANT_COLOR,
                         GL_CONSTANT_ALPHA,
                         GL_ONE_MINUS_CONSTANT_ALPHA};
    TGui gui;
    // Only the projection and state that SetUp prepares are needed here; no background is loaded
    // or drawn.
    gui.SetUp();
    // Pairing every source with itself as the destination puts each factor in both positions. The
    // fixed second choice adds a case where the two mostly differ, so swapped arguments would
    // show.
    for (const int src : valid)
        for (const int dst : {GL_ONE_MINUS_SRC_ALPHA, src}) {
            SCOPED_TRACE(std::to_string(src) + " " + std::to_string(dst));
            TGuiButton b;
            b.Load(File("b.gui", "0\n0.9\n0.1\n0.1\n" + Tex("red") + "\n" + Tex("red") + "\n1\n" +
                                     std::to_string(src) + "\n" + std::to_string(dst) + "\n1\n1\n1\n1\n")
                       .c_str(),
                   nullptr);
            ASSERT_EQ(b.GetButtons().size(), 1u);
            EXPECT_EQ(b.GetButtons().front().m_Blended, 1);
            b.Render(0, 0, 0, 800, 600);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
            // The factors can be read after Render although a blended button turns GL_BLEND off
            // again, because disabling blending does not reset the function that was set.
            GLint s = 0, d = 0;
            glGetIntegerv(GL_BLEND_SRC, &s);
            glGetIntegerv(GL_BLEND_DST, &d);
            EXPECT_EQ(s, src);
            EXPECT_EQ(d, dst);
        }
    // Values that are no blend factor: reported, and the widget is drawn without blending.
    for (const char *bad : {"12345", "-1", "2", "777"}) {
        SCOPED_TRACE(bad);
        const std::string path = File("bad.gui", "0\n0\n1\n1\n" + Tex("red") + "\n" + Tex("red") +
                                                     "\n1\n770\n" + bad + "\n1\n1\n1\n1\n");
        TGuiButton b;
        ::testing::internal::CaptureStderr();
        b.Load(path.c_str(), nullptr);
        const std::string err = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(b.GetButtons().size(), 1u);
        EXPECT_EQ(b.GetButtons().front().m_Blended, 0);
        EXPECT_NE(err.find(path), std::string::npos) << err;
        EXPECT_NE(err.find("is not a blend factor"), std::string::npos) << err;
        glEnable(GL_BLEND);
        b.Render(0, 0, 0, 800, 600);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The test turns blending off itself, since an unblended button does not touch the switch.
        glDisable(GL_BLEND);
    }
}

// Records what each widget draws and checks the covered area, that every vertex lies on a corner
// of the expected rectangle, and the texture coordinates there.
TEST_F(Gui, WidgetsAreDrawnOnTheirRectangles)
{
    TGui gui;
    gui.SetUp();
    gui.Load(File("bg.gui", "1\n" + Tex("red") + "\n0\n1\n1\n1\n1\n").c_str());
    TGuiButton buttons;
    // Left 0.25 and width 0.5 span x 200 to 600; the top is 1 - 0.125 = 0.875 and the bottom
    // 0.625, so y runs from 525 down to 375. The expected area is 400 * 150 = 60000 pixels.
    buttons.Load(Widget("b.gui", 0.25f, 0.125f, 0.25f, 0.5f, "red", "green").c_str(), nullptr);
    TGuiCheckBox boxes;
    boxes.Load(Widget("c.gui", 0.5f, 0.5f, 0.125f, 0.25f, "red", "green").c_str(), nullptr, false);
    TGuiPanel panels;
    // Measured from the right, 0.75 gives a left edge of 0.25, and 0.25 from the top gives a top
    // of 0.75. With both sizes 0.5 the panel is the centred square from 0.25 to 0.75.
    panels.Load(File("p.gui", "0.75\n0.25\n0.5\n0.5\n1\n" + Tex("red") + "\n0\n1\n1\n1\n1\n").c_str());

    // Edges are fractions of the viewport with y up, so top is the larger of the two y values.
    struct Expect {
        const char *name;
        std::function<void()> draw;
        float left, top, right, bottom;
        float tTop; // texture t at the top edge (s runs 0 to 1 left to right)
    };
    // The lambdas hold references to the widgets above, which live until the test ends. The panel
    // is the one case with t at 0 along its top edge; the others have 1 there.
    const Expect cases[] = {
        {"background", [&] { gui.Render(); }, 0, 1, 1, 0, 1},
        {"button", [&] { buttons.Render(0, 0, 0, 800, 600); }, 0.25f, 0.875f, 0.75f, 0.625f, 1},
        {"check box", [&] { boxes.Render(0, 0, 0, 800, 600); }, 0.5f, 0.5f, 0.75f, 0.375f, 1},
        {"panel", [&] { panels.Render(); }, 0.25f, 0.75f, 0.75f, 0.25f, 0},
    };
    for (const Expect &e : cases) {
        SCOPED_TRACE(e.name);
        const std::vector<FeedbackPrimitive> polygons = RecordFeedback(e.draw);
        EXPECT_NEAR(Area(polygons), (e.right - e.left) * 800 * (e.top - e.bottom) * 600, 1e-2);
        // An empty recording would let the vertex loop pass without checking anything.
        ASSERT_FALSE(polygons.empty());
        for (const FeedbackPrimitive &p : polygons)
            for (const FeedbackVertex &v : p.v) {
                // Tests for corners and not for a vertex order, so the result is the same whether
                // the driver hands back a quad or two triangles.
                const bool left = std::fabs(v.x - e.left * 800) < 1e-2,
                           right = std::fabs(v.x - e.right * 800) < 1e-2;
                const bool top = std::fabs(v.y - e.top * 600) < 1e-2,
                           bottom = std::fabs(v.y - e.bottom * 600) < 1e-2;
                EXPECT_TRUE(left || right) << v.x;
                EXPECT_TRUE(top || bottom) << v.y;
                EXPECT_FLOAT_EQ(v.s, right ? 1.0f : 0.0f);
                // At the bottom edge t is the opposite of its value at the top: 0 where the top
                // has 1, and 1 for the panel.
                EXPECT_FLOAT_EQ(v.t, top ? e.tTop : 1 - e.tTop);
            }
    }
}

// A click, state 1, on a button ends Render at once: at most one callback runs and no button is
// drawn in that call. The drawn area is therefore 0 on a hit and the sum of all the buttons
// otherwise.
TEST_F(Gui, AClickRunsTheFirstButtonHitAndDrawsNothing)
{
    TGui gui;
    gui.SetUp();
    TGuiButton buttons;
    // A: x 0.25..0.5, y 0.5..0.75; B overlaps it: x 0.375..0.75, y 0.5..0.75; C has no callback.
    buttons.Load(Widget("a.gui", 0.25f, 0.25f, 0.25f, 0.25f, "red", "green").c_str(), CallA);
    buttons.Load(Widget("b.gui", 0.375f, 0.25f, 0.25f, 0.375f, "red", "green").c_str(), CallB);
    buttons.Load(Widget("c.gui", 0.0f, 0.75f, 0.125f, 0.125f, "red", "green").c_str(), nullptr);
    // A covers 200 by 150 pixels, B 300 by 150 and C 100 by 75, together 82500. The overlap of A
    // and B counts twice because both polygons are recorded in full.
    const double ALL = 200 * 150 + 300 * 150 + 100 * 75;
    struct Case {
        const char *name;
        int x, y, state; // pixels, y down
        int a, b;
        double area; // drawn, in pixels
    };
    // Pixel (350, 225) is x 0.4375 and, with y turned up, 1 - 0.375 = 0.625, which lies in both A
    // and B; the first loaded wins. Pixel 200 is exactly A's left edge at 0.25 and does not count,
    // so the comparisons are strict. C has no callback, yet a click on it still stops the drawing.
    const Case cases[] = {
        {"on both: the first loaded", 350, 225, 1, 1, 0, 0},
        {"on B only", 500, 225, 1, 0, 1, 0},
        {"on C, no callback: swallowed", 50, 500, 1, 0, 0, 0},
        {"on A's left edge: outside", 200, 225, 1, 0, 0, ALL},
        {"on A's top edge: outside", 300, 150, 1, 0, 0, ALL},
        {"inside, no click", 400, 225, 0, 0, 0, ALL},
        {"inside, other button state", 400, 225, 2, 0, 0, ALL},
        {"nowhere", 790, 590, 1, 0, 0, ALL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gCallsA = gCallsB = 0;
        EXPECT_NEAR(Area(RecordFeedback([&] { buttons.Render(c.x, c.y, c.state, 800, 600); })), c.area, 1e-2);
        EXPECT_EQ(gCallsA, c.a);
        EXPECT_EQ(gCallsB, c.b);
    }
    // A click is acted on in every call that gets one.
    gCallsA = 0;
    // Render keeps no memory of the previous call, so a button held down over three frames runs
    // the callback three times. A caller wanting one action per press must pass state 1 for one
    // frame only.
    for (int frame = 0; frame < 3; ++frame)
        buttons.Render(300, 225, 1, 800, 600);
    EXPECT_EQ(gCallsA, 3);
}

TEST_F(Gui, TheButtonUnderThePointerShowsItsHoverTexture)
{
    TGui gui;
    gui.SetUp();
    TGuiButton buttons;
    buttons.Load(Widget("a.gui", 0.125f, 0.25f, 0.25f, 0.25f, "red", "green").c_str(), CallA);
    buttons.Load(Widget("b.gui", 0.625f, 0.25f, 0.25f, 0.25f, "red", "green").c_str(), CallB);
    // At y 250 the pointer is at 1 - 250 / 600, about 0.58, within both buttons' 0.5 to 0.75. By
    // x, 200 is 0.25 and inside A, 600 is 0.75 and inside B, and 400 is 0.5, in the gap between
    // them.
    const struct {
        int x, y;
        std::array<int, 3> a, b;
    } cases[] = {{200, 250, GREEN, RED}, {600, 250, RED, GREEN}, {400, 250, RED, RED}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        glClear(GL_COLOR_BUFFER_BIT);
        buttons.Render(c.x, c.y, 0, 800, 600);
        EXPECT_EQ(Pixel(0.25f, 0.625f), c.a);
        EXPECT_EQ(Pixel(0.75f, 0.625f), c.b);
    }
    // No case passes a click, so hovering alone must never have run a callback.
    EXPECT_EQ(gCallsA + gCallsB, 0);
}

// Unlike buttons, a click reaches every box under the pointer, and the boxes are still drawn in
// the same call, already in their new state.
TEST_F(Gui, CheckBoxesUnderAClickAllToggleAndReportTheirNewState)
{
    TGui gui;
    gui.SetUp();
    TGuiCheckBox boxes;
    // Two overlapping boxes; unchecked yellow, checked blue.
    boxes.Load(Widget("1.gui", 0.25f, 0.25f, 0.25f, 0.25f, "yellow", "blue").c_str(), Toggle1, false);
    boxes.Load(Widget("2.gui", 0.375f, 0.25f, 0.25f, 0.25f, "yellow", "blue").c_str(), Toggle2, true);
    // The cases build on each other and cannot be reordered. The boxes start as unchecked and
    // checked; the first click flips them to checked and unchecked, the second brings box 2 back,
    // the fourth case clears both. In the last one x 400 is 0.5, exactly the first box's right
    // edge, so only the second flips.
    const struct {
        const char *name;
        int x, y, state;
        std::vector<std::pair<int, bool>> toggles;
        std::array<int, 3> one, two; // drawn afterwards, at a point of each box alone
    } cases[] = {
        {"both", 350, 225, 1, {{1, true}, {2, false}}, BLUE, YELLOW},
        {"the second alone", 450, 225, 1, {{2, true}}, BLUE, BLUE},
        {"no click", 350, 225, 0, {}, BLUE, BLUE},
        {"both again", 350, 225, 1, {{1, false}, {2, false}}, YELLOW, YELLOW},
        {"on the first's right edge: the second only", 400, 225, 1, {{2, true}}, YELLOW, BLUE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gToggles.clear();
        glClear(GL_COLOR_BUFFER_BIT);
        boxes.Render(c.x, c.y, c.state, 800, 600);
        EXPECT_EQ(gToggles, c.toggles);
        // The boxes overlap between 0.375 and 0.5. The point 0.27 lies only in the first and 0.6
        // only in the second, so neither colour can come from the other box.
        EXPECT_EQ(Pixel(0.27f, 0.625f), c.one);
        EXPECT_EQ(Pixel(0.6f, 0.625f), c.two);
        const auto &list = boxes.GetCheckBoxes();
        // The stored flag has to agree with the colour on the screen. Front and back are the boxes
        // in the order they were loaded.
        EXPECT_EQ(list.front().m_Checked, c.one == BLUE ? 1 : 0);
        EXPECT_EQ(list.back().m_Checked, c.two == BLUE ? 1 : 0);
    }
}

// A key doing what a box does sets the box's state: drawn accordingly, no callback run.
TEST_F(Gui, SetCheckedShowsTheStateWithoutRunningTheCallback)
{
    TGui gui;
    gui.SetUp();
    TGuiCheckBox boxes;
    boxes.Load(Widget("1.gui", 0.25f, 0.25f, 0.25f, 0.25f, "yellow", "blue").c_str(), Toggle1, false);
    boxes.Load(Widget("2.gui", 0.625f, 0.25f, 0.25f, 0.25f, "yellow", "blue").c_str(), Toggle2, true);
    // Indices count from 0 in load order, and the state carries over from case to case. The last
    // two cases use 2, one past the end, and -1: both must return false and leave the two boxes as
    // they were.
    const struct {
        int index;
        bool checked, known;
        std::array<int, 3> one, two;
    } cases[] = {
        {0, true, true, BLUE, BLUE},      {1, false, true, BLUE, YELLOW},    {0, false, true, YELLOW, YELLOW},
        {2, true, false, YELLOW, YELLOW}, {-1, true, false, YELLOW, YELLOW},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.checked);
        EXPECT_EQ(boxes.SetChecked(c.index, c.checked), c.known);
        glClear(GL_COLOR_BUFFER_BIT);
        // The pointer is in the top left corner, away from both boxes, and there is no click, so
        // the state seen comes from SetChecked alone.
        boxes.Render(5, 5, 0, 800, 600);
        EXPECT_EQ(Pixel(0.3f, 0.625f), c.one);
        EXPECT_EQ(Pixel(0.7f, 0.625f), c.two);
    }
    EXPECT_TRUE(gToggles.empty());
}

// A check box callback receives only the new state, so ClearAll finds its target here. It must be
// set before the click and is good only while that widget exists.
TGuiCheckBox *gClearing = nullptr;
void ClearAll(bool)
{
    gClearing->Clear();
}

// First each kind is emptied from outside and must then neither draw nor react. Afterwards a check
// box list is emptied from within its own Render call.
TEST_F(Gui, ClearEmptiesEveryWidgetEvenFromItsOwnCallback)
{
    TGui gui;
    gui.SetUp();
    TGuiButton buttons;
    // The button and the check box fill the whole viewport, so the clicks at (400, 300) below
    // would hit them if Clear left anything behind. The panel's 1 from the right gives a left edge
    // of 0 for the same effect.
    buttons.Load(Widget("a.gui", 0, 0, 1, 1, "red", "green").c_str(), CallA);
    TGuiCheckBox boxes;
    boxes.Load(Widget("c.gui", 0, 0, 1, 1, "red", "green").c_str(), Toggle1, false);
    TGuiPanel panels;
    panels.Load(File("p.gui", "1\n0\n1\n1\n0\n0\n1\n1\n1\n1\n").c_str());
    TGuiProgressBar bars;
    bars.Load(File("bar.gui", "anything\n").c_str());
    // The progress bar is given an update so that it has progress to show; after Clear it is
    // checked only by drawing nothing.
    bars.Update(3, 4);
    ASSERT_EQ(buttons.GetButtons().size(), 1u);
    ASSERT_EQ(boxes.GetCheckBoxes().size(), 1u);
    ASSERT_EQ(panels.GetPanels().size(), 1u);
    buttons.Clear();
    boxes.Clear();
    panels.Clear();
    bars.Clear();
    EXPECT_TRUE(buttons.GetButtons().empty());
    EXPECT_TRUE(boxes.GetCheckBoxes().empty());
    EXPECT_TRUE(panels.GetPanels().empty());
    EXPECT_TRUE(RecordFeedback([&] {
                    buttons.Render(400, 300, 1, 800, 600);
                    boxes.Render(400, 300, 1, 800, 600);
                    panels.Render();
                    bars.Render();
                }).empty());
    EXPECT_EQ(gCallsA, 0);
    EXPECT_TRUE(gToggles.empty());

    // A check box whose callback clears them all (a screen change) ends the walk safely.
    gClearing = &boxes;
    boxes.Load(Widget("c1.gui", 0, 0, 1, 1, "red", "green").c_str(), ClearAll, false);
    boxes.Load(Widget("c2.gui", 0, 0, 1, 1, "red", "green").c_str(), Toggle2, false);
    EXPECT_TRUE(RecordFeedback([&] { boxes.Render(400, 300, 1, 800, 600); }).empty());
    EXPECT_TRUE(boxes.GetCheckBoxes().empty());
    EXPECT_TRUE(gToggles.empty());
}

// Renders each widget with texturing and blending on and off beforehand and checks what is left
// afterwards. SetUp is not called for this part, as only the enable flags matter and not where the
// widgets land.
TEST_F(Gui, EachWidgetLeavesTheStateItShould)
{
    TGui plainGui, texturedGui;
    plainGui.Load(File("plain.gui", "0\n0\n1\n1\n1\n1\n").c_str());
    texturedGui.Load(File("tex.gui", "1\n" + Tex("red") + "\n1\n770\n771\n1\n1\n1\n1\n").c_str());
    TGuiButton button, blendedButton;
    button.Load(Widget("b.gui", 0, 0, 1, 1, "red", "green").c_str(), nullptr);
    blendedButton.Load(
        File("bb.gui", "0\n0\n1\n1\n" + Tex("red") + "\n" + Tex("red") + "\n1\n770\n771\n1\n1\n1\n1\n")
            .c_str(),
        nullptr);
    TGuiCheckBox box;
    box.Load(Widget("c.gui", 0, 0, 1, 1, "red", "green").c_str(), nullptr, false);
    TGuiPanel texturedPanel, plainPanel;
    texturedPanel.Load(
        File("tp.gui", "1\n0\n1\n1\n1\n" + Tex("red") + "\n1\n770\n771\n1\n1\n1\n1\n").c_str());
    plainPanel.Load(File("pp.gui", "1\n0\n1\n1\n0\n0\n1\n1\n1\n1\n").c_str());

    // -1: as it was before the call.
    struct Case {
        const char *name;
        std::function<void()> render;
        int texture, blend;
    };
    // Callers depend on these differences. A textured panel and a check box leave texturing off,
    // while a button leaves it as it was, so whoever draws buttons after such a panel has to
    // enable texturing again. Every blended widget here ends with blending off.
    const Case cases[] = {
        {"background plain", [&] { plainGui.Render(); }, -1, -1},
        {"background textured, blended", [&] { texturedGui.Render(); }, 1, 0},
        {"button", [&] { button.Render(0, 0, 0, 800, 600); }, -1, -1},
        {"button blended", [&] { blendedButton.Render(0, 0, 0, 800, 600); }, -1, 0},
        {"check box", [&] { box.Render(0, 0, 0, 800, 600); }, 0, -1},
        {"panel textured, blended", [&] { texturedPanel.Render(); }, 0, 0},
        {"panel plain", [&] { plainPanel.Render(); }, -1, -1},
    };
    for (const Case &c : cases)
        for (const bool texBefore : {false, true})
            for (const bool blendBefore : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (texBefore ? ", texturing on" : "") +
                             (blendBefore ? ", blending on" : ""));
                // Both flags are set again for every combination, as the previous widget may have
                // changed them. Seven widgets in four starting states make 28 runs.
                texBefore ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
                blendBefore ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
                c.render();
                EXPECT_EQ(bool(glIsEnabled(GL_TEXTURE_2D)), c.texture < 0 ? texBefore : c.texture == 1);
                EXPECT_EQ(bool(glIsEnabled(GL_BLEND)), c.blend < 0 ? blendBefore : c.blend == 1);
            }

    // SetUp: unit-square projection, identity model-view left selected, no depth test, texturing.
    glMatrixMode(GL_PROJECTION);
    // Everything SetUp has to establish is first put wrong: both matrices moved, the texture
    // matrix selected, depth test on and texturing off. A step missing from SetUp would show as a
    // leftover of this.
    glLoadIdentity();
    glTranslatef(5, 5, 5);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    glMatrixMode(GL_TEXTURE);
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    TGui().SetUp();
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    // Column by column, the matrix of glOrtho(0, 1, 0, 1, -1, 1): x and y are scaled by 2 and
    // moved by -1, so 0 maps to -1 and 1 to 1, and z is negated.
    const GLfloat ortho[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_FLOAT_EQ(projection[i], ortho[i]) << i;
        // In a flat 4 by 4 matrix the diagonal is at 0, 5, 10 and 15, the multiples of 5.
        EXPECT_FLOAT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
}

// Feeds the same random file to four readers and draws whatever they made of it. What was loaded
// is not checked, only that the run survives and GL reports no error.
TEST_F(Gui, GarbageFilesLoadSomethingOrNothingAndDrawWithoutGLErrors)
{
    // A fixed seed gives the same forty files on every run, so a failing round can be repeated.
    uint64_t seed = 12345;
    // A linear congruential generator; the multiplication wraps modulo 2 to the 64, which is well
    // defined for unsigned numbers. The shift drops the low bits, the least random ones, and
    // leaves 31, so results fit an int.
    auto next = [&] { return (seed = seed * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
    TGui gui;
    gui.SetUp();
    for (int round = 0; round < 40; ++round) {
        std::string text;
        const int length = int(next() % 400);
        for (int i = 0; i < length; ++i) {
            // Four of the eight picks are digits, so many lines look nearly like numbers. A noise
            // byte may be anything from 0 to 255, including a zero byte or another newline.
            const int pick = int(next() % 8);
            // Lines of digits, signs, points and noise bytes, with a few very long ones.
            text += pick == 0   ? '\n'
                    : pick == 1 ? char(next() % 256)
                    : pick == 2 ? '-'
                    : pick == 3 ? '.'
                                : char('0' + next() % 10);
        }
        // Rounds 0, 10, 20 and 30 begin with a line of a thousand nines, far longer than a normal
        // line and too large for any built-in integer type.
        if (round % 10 == 0)
            text = std::string(1000, '9') + "\n" + text;
        const std::string path = File("garbage.gui", text);
        ::testing::internal::CaptureStderr();
        TGui g;
        g.Load(path.c_str());
        TGuiButton b;
        b.Load(path.c_str(), CallA);
        TGuiCheckBox c;
        c.Load(path.c_str(), Toggle1, false);
        TGuiPanel p;
        p.Load(path.c_str());
        g.Render();
        p.Render();
        // The click state is drawn at random too, so both the plain drawing path and the callback
        // path are used with odd rectangles.
        b.Render(400, 300, int(next() % 2), 800, 600);
        c.Render(400, 300, int(next() % 2), 800, 600);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << round;
    }
}

// The generated set: the buttons light up under the pointer, the check box ticks, and the panel's
// title strip is at its top.
TEST_F(Gui, TheGeneratedSetDrawsAndResponds)
{
    const std::string show = ShowDir();
    // The data is produced separately, so without it the test is skipped and not failed.
    if (!FileExists(show + "/data/gui/start.gui"))
        GTEST_SKIP() << "no generated data set in " << show;
    // The parent has to exist before the copy, since fs::copy creates only the last directory of
    // the target. Without the recursive option it takes the files directly in the folder and no
    // subfolders.
    fs::create_directories(m_Dir->file("data"));
    fs::copy(show + "/data/gui", m_Dir->file("data/gui"));
    // The relative paths below are meant to resolve inside the scratch directory, so this has to
    // come before the first Load.
    CurrentDir cwd(m_Dir->path());
    TGui gui;
    gui.Load("data//gui//background.gui");
    TGuiPanel panels;
    panels.Load("data//gui//panel.gui");
    TGuiButton buttons;
    buttons.Load("data//gui//start.gui", CallA);
    buttons.Load("data//gui//quit.gui", CallB);
    TGuiCheckBox boxes;
    boxes.Load("data//gui//checkbox.gui", Toggle1, false);
    ASSERT_EQ(gui.m_Textured, 1);
    ASSERT_EQ(panels.GetPanels().size(), 1u);
    ASSERT_EQ(buttons.GetButtons().size(), 2u);
    ASSERT_EQ(boxes.GetCheckBoxes().size(), 1u);

    const IGuiButton &start = buttons.GetButtons().front();
    const IGuiCheckBox &box = boxes.GetCheckBoxes().front();
    const IGuiPanel &panel = panels.GetPanels().front();
    // The centre of the button in pointer pixels. The stored top counts upwards, so the centre
    // height is subtracted from 1: a top of 0.75 and a height of 0.25 give 1 - 0.625 = 0.375,
    // which is row 225.
    const int sx = int((start.m_Left + start.m_Width / 2) * 800),
              sy = int((1 - (start.m_Top - start.m_Height / 2)) * 600);
    const int bx = int((box.m_Left + box.m_Width / 2) * 800),
              by = int((1 - (box.m_Top - box.m_Height / 2)) * 600);
    // Draws one complete frame with the given pointer and click and returns it as RGB with the top
    // row first, so that image rows match pointer coordinates.
    auto frame = [&](int x, int y, int click, const char *artifact) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gui.SetUp();
        gui.Render();
        panels.Render();
        // The panel before this may have left texturing off, and the buttons do not leave it
        // switched on by themselves.
        glEnable(GL_TEXTURE_2D);
        buttons.Render(x, y, click, 800, 600);
        boxes.Render(x, y, click, 800, 600);
        std::vector<unsigned char> px(800 * 600 * 3), flipped(px.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        // GL returns the bottom row first, so row 0 of the result takes row 599 of the reading. A
        // row is 800 * 3 = 2400 bytes.
        for (int row = 0; row < 600; ++row)
            std::memcpy(&flipped[row * 2400], &px[(599 - row) * 2400], 2400);
        if (artifact)
            KeepArtifact(artifact, flipped.data(), 800, 600);
        return flipped;
    };
    // Brightness of a small patch around a pixel (x right, y down).
    auto patch = [](const std::vector<unsigned char> &img, int x, int y) {
        long sum = 0;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                for (int c = 0; c < 3; ++c)
                    sum += img[((y + dy) * 800 + x + dx) * 3 + c];
        return sum;
    };
    const std::vector<unsigned char> idle = frame(5, 5, 0, "gui-idle");
    const std::vector<unsigned char> hover = frame(sx, sy - 12, 0, "gui-hover");
    // Beside the label, the hover plate is brighter.
    EXPECT_GT(patch(hover, sx - 100, sy), patch(idle, sx - 100, sy) + 7 * 7 * 30);
    frame(bx, by, 1, nullptr);
    EXPECT_EQ(gToggles, (std::vector<std::pair<int, bool>>{{1, true}}));
    // The pointer is back where it was in the idle frame and nothing is clicked, so a difference
    // at the box can only be its new state and not a hover effect.
    const std::vector<unsigned char> ticked = frame(5, 5, 0, "gui-ticked");
    EXPECT_NE(patch(ticked, bx, by), patch(idle, bx, by));
    frame(sx, sy, 1, nullptr);
    // The click on the check box came earlier and must not have reached the start button, so this
    // one click accounts for the whole count.
    EXPECT_EQ(gCallsA, 1);
    // The title strip, brighter than the panel's body, is at its top.
    const int px = int((panel.m_Left + panel.m_Width / 2) * 800);
    // Both rows are 8 pixels inside the panel's edges, so the patches, which reach 3 pixels each
    // way, stay within it. The margin below, 7 * 7 * 3 * 20 = 2940, is an average of 20 levels per
    // channel.
    const int nearTop = int((1 - panel.m_Top) * 600) + 8,
              nearBottom = int((1 - (panel.m_Top - panel.m_Height)) * 600) - 8;
    EXPECT_GT(patch(idle, px + 60, nearTop), patch(idle, px + 60, nearBottom) + 7 * 7 * 3 * 20);
}

// Drawn in exactly the order the usage example at the top of tgui.h shows, every widget comes
// out textured: no widget's rectangle is one flat colour (an untextured quad would be).
TEST_F(Gui, TheUsageExampleOrderDrawsEveryWidgetTextured)
{
    const std::string show = ShowDir();
    if (!FileExists(show + "/data/gui/start.gui"))
        GTEST_SKIP() << "no generated data set in " << show;
    fs::create_directories(m_Dir->file("data"));
    fs::copy(show + "/data/gui", m_Dir->file("data/gui"));
    CurrentDir cwd(m_Dir->path());
    TGui gui;
    gui.Load("data//gui//background.gui");
    TGuiPanel panels;
    panels.Load("data//gui//panel.gui");
    TGuiButton buttons;
    buttons.Load("data//gui//start.gui", CallA);
    TGuiCheckBox boxes;
    boxes.Load("data//gui//checkbox.gui", Toggle1, true);
    // Texturing starts off, so the drawing order below has to bring it back by itself and cannot
    // profit from a state left by the loading.
    glDisable(GL_TEXTURE_2D);

    gui.SetUp();
    gui.Render();
    panels.Render();
    // Part of the order being tested: without it a textured panel's leftover state would make the
    // buttons come out as flat quads.
    glEnable(GL_TEXTURE_2D);
    buttons.Render(5, 5, 0, 800, 600);
    boxes.Render(5, 5, 0, 800, 600);

    std::vector<unsigned char> px(800 * 600 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    // Share of the most common colour inside a widget rectangle (unit square, y up).
    auto flatness = [&](float left, float top, float width, float height) {
        std::map<uint32_t, int> count;
        int all = 0, most = 0;
        for (int y = int((top - height) * 600) + 2; y < int(top * 600) - 2; ++y)
            for (int x = int(left * 800) + 2; x < int((left + width) * 800) - 2; ++x, ++all) {
                const unsigned char *p = &px[(size_t(y) * 800 + x) * 3];
                // The three bytes are packed into one number as the map key. The count is raised
                // before it is compared, so most is current after every pixel.
                most = std::max(most, ++count[uint32_t(p[0]) << 16 | p[1] << 8 | p[2]]);
            }
        // A rectangle too small to hold any pixel counts as entirely flat, so it fails the checks
        // below instead of passing or dividing by zero.
        return all ? double(most) / all : 1.0;
    };
    const IGuiPanel &panel = panels.GetPanels().front();
    const IGuiButton &start = buttons.GetButtons().front();
    const IGuiCheckBox &box = boxes.GetCheckBoxes().front();
    // A background has no rectangle of its own, so a fixed patch near the lower left corner stands
    // for it: x 16 to 176 and y 30 to 180, before the inset.
    EXPECT_LT(flatness(0.02f, 0.3f, 0.2f, 0.25f), 0.9) << "background";
    EXPECT_LT(flatness(panel.m_Left, panel.m_Top, panel.m_Width, panel.m_Height), 0.9) << "panel";
    EXPECT_LT(flatness(start.m_Left, start.m_Top, start.m_Width, start.m_Height), 0.9) << "button";
    EXPECT_LT(flatness(box.m_Left, box.m_Top, box.m_Width, box.m_Height), 0.9) << "check box";
}

} // namespace

// Widget textures are read like any other: a PNG, a BMP and a PCX picture each draw in their
// colour.
TEST_F(Gui, TexturesOfOtherImageKindsDrawTheirPicture)
{
    // A colour that none of the fixture's textures has, so it can only come from the picture under
    // test.
    std::vector<unsigned char> px;
    for (int i = 0; i < 16; ++i)
        px.insert(px.end(), {160, 32, 240});
    const std::string png = m_Dir->file("purple.png"), bmp = m_Dir->file("purple.bmp"),
                      pcx = m_Dir->file("purple.pcx");
    ASSERT_TRUE(WritePng(png, px.data(), 4, 4, 3));
    // Needs ImageMagick's convert command on the path. The prefixes choose the output format, and
    // the TrueColor type keeps a picture of a single colour from being stored with a palette.
    for (const std::string &out : {"bmp3:" + bmp, "pcx:" + pcx})
        ASSERT_EQ(std::system(("convert '" + png + "' -type TrueColor " + out).c_str()), 0) << out;
    for (const std::string &file : {png, bmp, pcx}) {
        SCOPED_TRACE(file);
        TGui gui;
        gui.SetUp();
        // The red background shows where the panel does not reach, so the two pixels below check
        // both the picture and its limits.
        gui.Load(File("bg.gui", "1\n" + Tex("red") + "\n0\n1\n1\n1\n1\n").c_str());
        TGuiPanel panels;
        // Covers 0.25 to 0.75 in both directions with a white colour, which leaves the texture's
        // colours unchanged. The centre is thus inside it and (0.1, 0.1) outside.
        panels.Load(File("p.gui", "0.75\n0.25\n0.5\n0.5\n1\n" + file + "\n0\n1\n1\n1\n1\n").c_str());
        glClear(GL_COLOR_BUFFER_BIT);
        gui.Render();
        panels.Render();
        EXPECT_EQ(Pixel(0.5f, 0.5f), (std::array<int, 3>{160, 32, 240}));
        EXPECT_EQ(Pixel(0.1f, 0.1f), RED);
    }
}
