// TGui and its widgets: a small immediate-mode GUI drawn over or instead of a 3D scene, in a
// unit-square screen (x 0 to 1 left to right, y 0 to 1 bottom to top). Each widget is read from
// its own small description file; the pointer comes in each frame as plain values (position in
// pixels with y down, button state 1 for a click to act on, screen size in pixels).
//
//   TGui gui;            gui.Load("data//gui//background.gui");
//   TGuiPanel panels;    panels.Load("data//gui//panel.gui");
//   TGuiButton buttons;  buttons.Load("data//gui//start.gui", OnStart);   // void OnStart()
//   TGuiCheckBox boxes;  boxes.Load("data//gui//checkbox.gui", OnFog, true); // void OnFog(bool)
//   // each frame:
//   gui.SetUp(); gui.Render(); panels.Render();
//   glEnable(GL_TEXTURE_2D); // a textured panel switched it off; buttons draw with it as it is
//   buttons.Render(mouseX, mouseY, clicked ? 1 : 0, 800, 600); // a click runs the callback and
//   boxes.Render(mouseX, mouseY, clicked ? 1 : 0, 800, 600);   // draws nothing this frame
//
// Description files hold one item per line; a switch line is "0" for off, anything else for on,
// and the feature's lines follow only when it is on. Background: texture switch, (texture file),
// blend switch, (source and destination factor), red, green, blue, alpha. Button: left, top
// measured down from the screen's top, height, width, normal texture, hover texture, blend
// switch, (factors), red, green, blue, alpha. Check box: the same with the unchecked and then the
// checked texture. Panel: left measured from the right edge, top measured down from the top,
// height, width, texture switch, (texture file), blend switch, (factors), red, green, blue, alpha.
// Blend factors are OpenGL's enumerant values (770 GL_SRC_ALPHA, 771 GL_ONE_MINUS_SRC_ALPHA).
// Textures are TGA files. A file that cannot be opened or ends early is reported on stderr in one
// line and adds nothing; a value that is not a blend factor is reported and the widget is drawn
// without blending.
#pragma once

#include <list>

struct IGui {
    int m_Textured; // 1: drawn with m_TexID
    unsigned int m_TexID;
    int m_Blended; // 1: blending on while it is drawn
    int m_SrcBlend;
    int m_DstBlend;
    float m_Color[4]; // red, green, blue, alpha
};

// The full-screen background.
class TGui : public IGui
{
  public:
    TGui();

    void Load(const char *fn);
    // Unit-square projection, identity model-view (left selected), depth test off, texturing on.
    void SetUp();
    void Render();
};

struct IGuiButton {
    float m_Left;
    float m_Top;
    float m_Height;
    float m_Width;
    unsigned int m_NormalTexID;
    unsigned int m_HoverTexID;
    void (*m_pCallback)(); // may be null
    unsigned char m_Blended;
    int m_SrcBlend;
    int m_DstBlend;
    float m_Color[4];
};

struct IGuiCheckBox {
    float m_Left;
    float m_Top;
    float m_Height;
    float m_Width;
    unsigned char m_Checked;
    unsigned int m_CheckedTexID;
    unsigned int m_UncheckedTexID;
    void (*m_pCallback)(bool); // may be null; gets the new state
    unsigned char m_Blended;
    int m_SrcBlend;
    int m_DstBlend;
    float m_Color[4];
};

struct IGuiPanel {
    float m_Left;
    float m_Top;
    float m_Height;
    float m_Width;
    unsigned char m_Textured;
    unsigned int m_TexID;
    unsigned char m_Blended;
    int m_SrcBlend;
    int m_DstBlend;
    float m_Color[4];
};

struct IGuiProgressBar {
};

struct IGuiListBox {
};

// Push buttons, drawn in load order. Texturing must be on (TGui::SetUp, or glEnable after panels
// and check boxes, which switch it off); it is left as it is.
class TGuiButton
{
  public:
    void Load(const char *fn, void (*callback)());
    // A click (button state 1) inside a button runs the callback of the first one loaded there and
    // draws nothing; otherwise every button is drawn, with its hover texture under the pointer.
    void Render(int x, int y, int button, int screenWidth, int screenHeight);
    void Clear();
    const std::list<IGuiButton> &GetButtons() const { return m_Buttons; }

  private:
    std::list<IGuiButton> m_Buttons;
};

// Check boxes, drawn in load order; texturing is switched on to draw them and off afterwards.
class TGuiCheckBox
{
  public:
    void Load(const char *fn, void (*callback)(bool), bool checked);
    // A click (button state 1) flips every box under the pointer and runs its callback with the
    // new state; then all boxes are drawn.
    void Render(int x, int y, int button, int screenWidth, int screenHeight);
    // Sets the state of the box loaded index-th (from 0), as when a key does what the box does;
    // the callback is not run. False when there is no such box.
    bool SetChecked(int index, bool checked);
    void Clear();
    const std::list<IGuiCheckBox> &GetCheckBoxes() const { return m_CheckBoxes; }

  private:
    std::list<IGuiCheckBox> m_CheckBoxes;
    unsigned m_Clears = 0; // lets Render notice a callback that cleared the boxes
};

// Panels, drawn in load order; a textured panel switches texturing on and off around itself.
// A panel's texture has its first stored row (a TGA file's bottom row) at the panel's top edge.
class TGuiPanel
{
  public:
    void Load(const char *fn);
    void Render();
    void Clear();
    const std::list<IGuiPanel> &GetPanels() const { return m_Panels; }

  private:
    std::list<IGuiPanel> m_Panels;
};

// Kept in the library's interface for programs that declare it: Load reads nothing, Render draws
// nothing, and the bar list stays empty.
class TGuiProgressBar
{
  public:
    void Load(const char *fn);
    void Render();
    void Update(int, int);
    void Clear();

  private:
    std::list<IGuiProgressBar> m_Bars;
};

// Kept in the library's interface for programs that declare it; it holds and draws nothing.
class TGuiListBox
{
};
