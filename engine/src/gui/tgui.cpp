/*
 * Turns description files of one item per line into widget records and draws them with OpenGL
 * immediate mode in a unit square whose y axis runs up. A Load pulls lines through a TReader
 * strictly in file order into a local record, and only after Finish has found no line missing does
 * it check the blend factors, load textures and store the record. The Render calls of buttons and
 * check boxes first convert the pointer from pixels to the same square, then test it against the
 * stored rectangles. Drawing relies on the matrices TGui::SetUp loads and on the texturing switch
 * as the previous widget left it, so the order of calls within a frame matters.
 */
#include "tgui.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cstdio>
#include <iterator>
#include <string>

#include "internal/descriptionfile.h"
#include "ttexture.h"

namespace
{

// Reads one file from top to bottom and remembers whether it ran out. The getters report no
// failure themselves, so a Load can read straight through and must ask Finish before it keeps
// anything.
class TReader
{
  public:
    // The name is copied with null turned into an empty string, because building a std::string
    // from null is undefined.
    TReader(const char *kind, const char *fn) : m_Kind(kind), m_Name(fn ? fn : ""), m_File(fn) {}

    bool Open()
    {
        if (!m_File.IsOpen())
            std::fprintf(stderr, "%s: \"%s\": cannot open the description file; nothing added\n", m_Kind,
                         m_Name.c_str());
        return m_File.IsOpen();
    }

    // The next line; a missing one marks the file short (reported once by Finish).
    std::string Line()
    {
        std::string line;
        if (!m_File.Next(&line))
            m_Short = true;
        return line;
    }
    float Float() { return TDescriptionFile::ToFloat(Line()); }
    int Int() { return TDescriptionFile::ToInt(Line()); }
    int DecimalInt() { return TDescriptionFile::DecimalToInt(Line()); }
    // Only the exact text 0 means off; 00 or no counts as on.
    bool Switch() { return Line() != "0"; }

    // Blend switch, factors and colour: the tail every widget file shares.
    void BlendAndColor(bool *blended, int *src, int *dst, float color[4], bool decimalDst = false)
    {
        *blended = Switch();
        // The factor lines exist only when the switch is on. Reading them regardless would take
        // red and green as factors and shift the rest of the file.
        if (*blended) {
            *src = Int();
            *dst = decimalDst ? DecimalInt() : Int();
        }
        for (int i = 0; i < 4; ++i)
            color[i] = Float();
    }

    // True when every line was there; otherwise one line naming the file.
    bool Finish()
    {
        if (m_Short)
            std::fprintf(stderr, "%s: \"%s\": the description file ends after line %d; nothing added\n",
                         m_Kind, m_Name.c_str(), m_File.LinesRead());
        return !m_Short;
    }

    // glBlendFunc ignores a value that is no blend factor and leaves GL_INVALID_ENUM behind for
    // whoever checks next, so such a widget is drawn without blending.
    bool BlendFactorsValid(int src, int dst)
    {
        // Stops at the first bad value, so a widget gets at most one message: 770 and 771 pass,
        // while 770 and 2 report the 2.
        for (int f : {src, dst})
            if (!IsBlendFactor(f)) {
                std::fprintf(stderr, "%s: \"%s\": %d is not a blend factor; drawn without blending\n", m_Kind,
                             m_Name.c_str(), f);
                return false;
            }
        return true;
    }

    static unsigned int LoadTexture(std::string name)
    {
        // The loader dies on return; the widget keeps just the texture number. The name is taken
        // by value because Load is handed a pointer into its characters.
        TTexture loader;
        return static_cast<unsigned int>(loader.Load(&name[0], 2, 2, 1));
    }

  private:
    // Both factors are matched against this one list. A factor dropped from it would turn blending
    // off for the widgets that use it.
    static bool IsBlendFactor(int f)
    {
        switch (f) {
        case GL_ZERO:
        case GL_ONE:
        case GL_SRC_COLOR:
        case GL_ONE_MINUS_SRC_COLOR:
        case GL_SRC_ALPHA:
        case GL_ONE_MINUS_SRC_ALPHA:
        case GL_DST_ALPHA:
        case GL_ONE_MINUS_DST_ALPHA:
        case GL_DST_COLOR:
        case GL_ONE_MINUS_DST_COLOR:
        case GL_SRC_ALPHA_SATURATE:
        case GL_CONSTANT_COLOR:
        case GL_ONE_MINUS_CONSTANT_COLOR:
        case GL_CONSTANT_ALPHA:
        case GL_ONE_MINUS_CONSTANT_ALPHA:
            return true;
        default:
            return false;
        }
    }

    // The pointer is kept, not the text, so it must outlive the reader; the callers pass string
    // literals.
    const char *m_Kind;
    std::string m_Name;
    TDescriptionFile m_File;
    // Once set it stays set, so one missing line anywhere rejects the whole file.
    bool m_Short = false;
};

// Left, top (stored as 1 - value), height and width of a button or check box.
template <typename R> void ReadRectangle(TReader &in, R *r)
{
    r->m_Left = in.Float();
    r->m_Top = 1.0f - in.Float();
    r->m_Height = in.Float();
    r->m_Width = in.Float();
}

// The comparisons are strict, so a pointer exactly on an edge is outside, and two widgets that
// share an edge are not both hit there.
template <typename R> bool Inside(const R &r, float mx, float my)
{
    return r.m_Left < mx && mx < r.m_Left + r.m_Width && r.m_Top - r.m_Height < my && my < r.m_Top;
}

// On an 800 x 600 screen, pixel (200, 150) becomes (0.25, 0.75). The y value is turned over
// because pixels count down from the top.
void PointerToScreen(int x, int y, int width, int height, float *mx, float *my)
{
    *mx = static_cast<float>(x) / static_cast<float>(width);
    *my = 1.0f - static_cast<float>(y) / static_cast<float>(height);
}

// Buttons and check boxes put texture row 0 at their bottom edge.
template <typename R> void DrawWidgetQuad(const R &r)
{
    // glVertex2f takes the texture coordinate current at that moment, so each glTexCoord2f has to
    // come before its vertex; the comma operator keeps that order.
    const float right = r.m_Left + r.m_Width, bottom = r.m_Top - r.m_Height;
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1), glVertex2f(r.m_Left, r.m_Top);
    glTexCoord2f(1, 1), glVertex2f(right, r.m_Top);
    glTexCoord2f(1, 0), glVertex2f(right, bottom);
    glTexCoord2f(0, 0), glVertex2f(r.m_Left, bottom);
    glEnd();
}

void EnableBlend(int src, int dst)
{
    glEnable(GL_BLEND);
    glBlendFunc(static_cast<GLenum>(src), static_cast<GLenum>(dst));
}

} // namespace

// ---- TGui ----

TGui::TGui() : IGui{} {}

void TGui::Load(const char *fn)
{
    TReader in("TGui", fn);
    if (!in.Open())
        return;
    // Filled aside and zeroed, so the current background survives a short file and items the file
    // leaves out stay 0.
    IGui g = {};
    std::string texture;
    g.m_Textured = in.Switch() ? 1 : 0;
    if (g.m_Textured)
        texture = in.Line();
    bool blended = false;
    in.BlendAndColor(&blended, &g.m_SrcBlend, &g.m_DstBlend, g.m_Color);
    if (!in.Finish())
        return;
    // The && skips the factor check when blending is off, so factors that were not read raise no
    // message.
    g.m_Blended = blended && in.BlendFactorsValid(g.m_SrcBlend, g.m_DstBlend) ? 1 : 0;
    if (g.m_Textured)
        g.m_TexID = TReader::LoadTexture(texture);
    static_cast<IGui &>(*this) = g;
}

void TGui::SetUp()
{
    // gluOrtho2D multiplies the selected matrix, hence the identity first. Nothing is restored
    // afterwards: a 3D scene drawn later must load its own projection and switch the depth test on
    // again.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
}

void TGui::Render()
{
    glColor4f(m_Color[0], m_Color[1], m_Color[2], m_Color[3]);
    if (m_Blended)
        EnableBlend(m_SrcBlend, m_DstBlend);
    if (m_Textured) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_TexID);
    }
    glBegin(GL_QUADS);
    if (m_Textured) {
        glTexCoord2f(0, 0), glVertex2f(0, 0);
        glTexCoord2f(1, 0), glVertex2f(1, 0);
        glTexCoord2f(1, 1), glVertex2f(1, 1);
        glTexCoord2f(0, 1), glVertex2f(0, 1);
    } else {
        glVertex2f(0, 0);
        glVertex2f(1, 0);
        glVertex2f(1, 1);
        glVertex2f(0, 1);
    }
    glEnd();
    // Blending ends up off even if the caller had it on before.
    if (m_Blended)
        glDisable(GL_BLEND);
}

// ---- TGuiButton ----

void TGuiButton::Load(const char *fn, void (*callback)())
{
    TReader in("TGuiButton", fn);
    if (!in.Open())
        return;
    IGuiButton b = {};
    ReadRectangle(in, &b);
    // Declarators are initialised from left to right, so the normal texture's line is read before
    // the hover texture's.
    const std::string normal = in.Line(), hover = in.Line();
    bool blended = false;
    in.BlendAndColor(&blended, &b.m_SrcBlend, &b.m_DstBlend, b.m_Color);
    if (!in.Finish())
        return;
    b.m_Blended = blended && in.BlendFactorsValid(b.m_SrcBlend, b.m_DstBlend) ? 1 : 0;
    b.m_NormalTexID = TReader::LoadTexture(normal);
    b.m_HoverTexID = TReader::LoadTexture(hover);
    b.m_pCallback = callback;
    m_Buttons.push_back(b);
}

void TGuiButton::Render(int x, int y, int button, int screenWidth, int screenHeight)
{
    float mx, my;
    PointerToScreen(x, y, screenWidth, screenHeight, &mx, &my);
    // The click is handled before drawing. Where buttons overlap, the first one loaded takes it; a
    // click that hits none falls through to the drawing below. The callback runs again on every
    // call that passes 1, so a held mouse button must not be passed as 1 each frame.
    if (button == 1)
        for (const IGuiButton &b : m_Buttons)
            if (Inside(b, mx, my)) {
                // The callback may change the buttons, so nothing of them is used after it.
                if (b.m_pCallback)
                    b.m_pCallback();
                return;
            }
    for (const IGuiButton &b : m_Buttons) {
        glColor4f(b.m_Color[0], b.m_Color[1], b.m_Color[2], b.m_Color[3]);
        glBindTexture(GL_TEXTURE_2D, Inside(b, mx, my) ? b.m_HoverTexID : b.m_NormalTexID);
        if (b.m_Blended)
            EnableBlend(b.m_SrcBlend, b.m_DstBlend);
        DrawWidgetQuad(b);
        if (b.m_Blended)
            glDisable(GL_BLEND);
    }
}

void TGuiButton::Clear()
{
    m_Buttons.clear();
}

// ---- TGuiCheckBox ----

void TGuiCheckBox::Load(const char *fn, void (*callback)(bool), bool checked)
{
    TReader in("TGuiCheckBox", fn);
    if (!in.Open())
        return;
    IGuiCheckBox c = {};
    ReadRectangle(in, &c);
    const std::string unchecked = in.Line(), checkedTexture = in.Line();
    bool blended = false;
    // The last argument sends the destination factor, and not the source, through DecimalToInt.
    in.BlendAndColor(&blended, &c.m_SrcBlend, &c.m_DstBlend, c.m_Color, true);
    if (!in.Finish())
        return;
    c.m_Blended = blended && in.BlendFactorsValid(c.m_SrcBlend, c.m_DstBlend) ? 1 : 0;
    c.m_UncheckedTexID = TReader::LoadTexture(unchecked);
    c.m_CheckedTexID = TReader::LoadTexture(checkedTexture);
    c.m_Checked = checked ? 1 : 0;
    c.m_pCallback = callback;
    m_CheckBoxes.push_back(c);
}

void TGuiCheckBox::Render(int x, int y, int button, int screenWidth, int screenHeight)
{
    float mx, my;
    PointerToScreen(x, y, screenWidth, screenHeight, &mx, &my);
    if (button == 1) {
        // A count is compared because the list's size could not tell: a callback may clear the
        // boxes and load as many again. If Clear moves it from 3 to 4, the loop must stop before
        // stepping on from a destroyed element. Loading alone is harmless, as a std::list keeps
        // its iterators; the new box joins the end and is visited in this same walk.
        const unsigned clears = m_Clears;
        for (IGuiCheckBox &c : m_CheckBoxes) {
            if (!Inside(c, mx, my))
                continue;
            // Flipped before the callback runs, so GetCheckBoxes already shows the new state
            // inside it.
            c.m_Checked = c.m_Checked ? 0 : 1;
            if (c.m_pCallback)
                c.m_pCallback(c.m_Checked != 0);
            // A callback that cleared the boxes ends the walk: the list it walked is gone.
            if (m_Clears != clears)
                break;
        }
    }
    glEnable(GL_TEXTURE_2D);
    for (const IGuiCheckBox &c : m_CheckBoxes) {
        glColor4f(c.m_Color[0], c.m_Color[1], c.m_Color[2], c.m_Color[3]);
        if (c.m_Blended)
            EnableBlend(c.m_SrcBlend, c.m_DstBlend);
        glBindTexture(GL_TEXTURE_2D, c.m_Checked ? c.m_CheckedTexID : c.m_UncheckedTexID);
        DrawWidgetQuad(c);
        if (c.m_Blended)
            glDisable(GL_BLEND);
    }
    glDisable(GL_TEXTURE_2D);
}

bool TGuiCheckBox::SetChecked(int index, bool checked)
{
    if (index < 0 || static_cast<size_t>(index) >= m_CheckBoxes.size())
        return false;
    // A list has no direct indexing, so this walks index steps from the front. With three boxes,
    // index 2 is the last and 3 has already returned false.
    auto box = m_CheckBoxes.begin();
    std::advance(box, index);
    box->m_Checked = checked ? 1 : 0;
    return true;
}

void TGuiCheckBox::Clear()
{
    m_CheckBoxes.clear();
    // Any other method that removes boxes must raise this count too, or Render could walk on from
    // an element a callback destroyed.
    ++m_Clears;
}

// ---- TGuiPanel ----

void TGuiPanel::Load(const char *fn)
{
    TReader in("TGuiPanel", fn);
    if (!in.Open())
        return;
    IGuiPanel p = {};
    p.m_Left = 1.0f - in.Float();
    p.m_Top = 1.0f - in.Float();
    p.m_Height = in.Float();
    p.m_Width = in.Float();
    std::string texture;
    p.m_Textured = in.Switch() ? 1 : 0;
    if (p.m_Textured)
        texture = in.Line();
    bool blended = false;
    in.BlendAndColor(&blended, &p.m_SrcBlend, &p.m_DstBlend, p.m_Color);
    if (!in.Finish())
        return;
    p.m_Blended = blended && in.BlendFactorsValid(p.m_SrcBlend, p.m_DstBlend) ? 1 : 0;
    if (p.m_Textured)
        p.m_TexID = TReader::LoadTexture(texture);
    m_Panels.push_back(p);
}

void TGuiPanel::Render()
{
    for (const IGuiPanel &p : m_Panels) {
        if (p.m_Blended)
            EnableBlend(p.m_SrcBlend, p.m_DstBlend);
        glColor4f(p.m_Color[0], p.m_Color[1], p.m_Color[2], p.m_Color[3]);
        const float right = p.m_Left + p.m_Width, bottom = p.m_Top - p.m_Height;
        if (p.m_Textured) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, p.m_TexID);
            glBegin(GL_QUADS);
            // Texture row 0 goes to the top edge here, the reverse of DrawWidgetQuad, so that
            // helper would turn the image upside down.
            glTexCoord2f(0, 0), glVertex2f(p.m_Left, p.m_Top);
            glTexCoord2f(1, 0), glVertex2f(right, p.m_Top);
            glTexCoord2f(1, 1), glVertex2f(right, bottom);
            glTexCoord2f(0, 1), glVertex2f(p.m_Left, bottom);
            glEnd();
            // Keeps a plain panel that follows from being drawn with this texture.
            glDisable(GL_TEXTURE_2D);
        } else {
            glBegin(GL_QUADS);
            glVertex2f(p.m_Left, p.m_Top);
            glVertex2f(right, p.m_Top);
            glVertex2f(right, bottom);
            glVertex2f(p.m_Left, bottom);
            glEnd();
        }
        if (p.m_Blended)
            glDisable(GL_BLEND);
    }
}

void TGuiPanel::Clear()
{
    m_Panels.clear();
}

// ---- TGuiProgressBar ----

void TGuiProgressBar::Load(const char *) {}
// These touch neither GL state nor the list, so they can be called in any order, even before Load.
void TGuiProgressBar::Render() {}
void TGuiProgressBar::Update(int, int) {}
void TGuiProgressBar::Clear()
{
    m_Bars.clear();
}
