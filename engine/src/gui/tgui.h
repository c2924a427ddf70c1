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

// The background's settings, as read by TGui::Load.
struct IGui {
    int m_Textured;       // 1: drawn with m_TexID
    unsigned int m_TexID; // its texture's GL name
    int m_Blended;        // 1: blending on while it is drawn
    int m_SrcBlend;       // source blend factor, an OpenGL enumerant (770 GL_SRC_ALPHA, ...)
    int m_DstBlend;       // destination blend factor, an OpenGL enumerant
    float m_Color[4];     // red, green, blue, alpha
};

// The full-screen background.
class TGui : public IGui
{
  public:
    TGui(); // untextured, unblended and transparent black until Load

    // Reads a background file; one that cannot be opened or ends early is reported and leaves
    // the background as it was.
    void Load(const char *fn);
    // Unit-square projection, identity model-view (left selected), depth test off, texturing on.
    void SetUp();
    // Draws the background over the whole unit square in its colour (and texture); blending is
    // switched off again after it.
    void Render();
};

// One push button, as read by TGuiButton::Load.
struct IGuiButton {
    float m_Left;               // left edge, 0 to 1 from the screen's left
    float m_Top;                // top edge, 0 to 1 from the screen's bottom (the file gives it from the top)
    float m_Height;             // height, as a share of the screen's
    float m_Width;              // width, as a share of the screen's
    unsigned int m_NormalTexID; // texture drawn normally
    unsigned int m_HoverTexID;  // texture drawn under the pointer
    void (*m_pCallback)();      // may be null
    unsigned char m_Blended;    // 1: blending on while it is drawn
    int m_SrcBlend;             // source blend factor, an OpenGL enumerant (770 GL_SRC_ALPHA, ...)
    int m_DstBlend;             // destination blend factor, an OpenGL enumerant
    float m_Color[4];           // red, green, blue, alpha
};

// One check box, as read by TGuiCheckBox::Load.
struct IGuiCheckBox {
    float m_Left;                // left edge, 0 to 1 from the screen's left
    float m_Top;                 // top edge, 0 to 1 from the screen's bottom (the file gives it from the top)
    float m_Height;              // height, as a share of the screen's
    float m_Width;               // width, as a share of the screen's
    unsigned char m_Checked;     // 1 checked, 0 not
    unsigned int m_CheckedTexID; // texture drawn when checked
    unsigned int m_UncheckedTexID; // texture drawn when not
    void (*m_pCallback)(bool);     // may be null; gets the new state
    unsigned char m_Blended;       // 1: blending on while it is drawn
    int m_SrcBlend;                // source blend factor, an OpenGL enumerant (770 GL_SRC_ALPHA, ...)
    int m_DstBlend;                // destination blend factor, an OpenGL enumerant
    float m_Color[4];              // red, green, blue, alpha
};

// One panel, as read by TGuiPanel::Load.
struct IGuiPanel {
    float m_Left;             // left edge, 0 to 1 from the screen's left (the file gives it from the right)
    float m_Top;              // top edge, 0 to 1 from the screen's bottom (the file gives it from the top)
    float m_Height;           // height, as a share of the screen's
    float m_Width;            // width, as a share of the screen's
    unsigned char m_Textured; // 1: drawn with m_TexID
    unsigned int m_TexID;     // its texture's GL name
    unsigned char m_Blended;  // 1: blending on while it is drawn
    int m_SrcBlend;           // source blend factor, an OpenGL enumerant (770 GL_SRC_ALPHA, ...)
    int m_DstBlend;           // destination blend factor, an OpenGL enumerant
    float m_Color[4];         // red, green, blue, alpha
};

// A progress bar's record; empty.
struct IGuiProgressBar {
};

// A list box's record; empty.
struct IGuiListBox {
};

// Push buttons, drawn in load order. Texturing must be on (TGui::SetUp, or glEnable after panels
// and check boxes, which switch it off); it is left as it is.
class TGuiButton
{
  public:
    // Adds the button a file describes, with its callback (may be null); a file that cannot be
    // opened or ends early is reported and adds nothing.
    void Load(const char *fn, void (*callback)());
    // x, y: the pointer in pixels, y down; button: 1 for a click to act on; the screen in pixels.
    // A click (button state 1) inside a button runs the callback of the first one loaded there and
    // draws nothing; otherwise every button is drawn, with its hover texture under the pointer.
    void Render(int x, int y, int button, int screenWidth, int screenHeight);
    void Clear();                                                         // removes every button
    const std::list<IGuiButton> &GetButtons() const { return m_Buttons; } // in load order

  private:
    std::list<IGuiButton> m_Buttons;
};

// Check boxes, drawn in load order; texturing is switched on to draw them and off afterwards.
class TGuiCheckBox
{
  public:
    // Adds the box a file describes, in the given state, with its callback (may be null); a file
    // that cannot be opened or ends early is reported and adds nothing.
    void Load(const char *fn, void (*callback)(bool), bool checked);
    // x, y: the pointer in pixels, y down; button: 1 for a click to act on; the screen in pixels.
    // A click (button state 1) flips every box under the pointer and runs its callback with the
    // new state; then all boxes are drawn.
    void Render(int x, int y, int button, int screenWidth, int screenHeight);
    // Sets the state of the box loaded index-th (from 0), as when a key does what the box does;
    // the callback is not run. False when there is no such box.
    bool SetChecked(int index, bool checked);
    void Clear(); // removes every box; a callback may call it
    const std::list<IGuiCheckBox> &GetCheckBoxes() const { return m_CheckBoxes; } // in load order

  private:
    std::list<IGuiCheckBox> m_CheckBoxes;
    unsigned m_Clears = 0; // lets Render notice a callback that cleared the boxes
};

// Panels, drawn in load order; a textured panel switches texturing on and off around itself.
// A panel's texture has its first stored row (a TGA file's bottom row) at the panel's top edge.
class TGuiPanel
{
  public:
    // Adds the panel a file describes; a file that cannot be opened or ends early is reported and
    // adds nothing.
    void Load(const char *fn);
    void Render(); // draws every panel in its colour (and texture), blending as it says
    void Clear();  // removes every panel
    const std::list<IGuiPanel> &GetPanels() const { return m_Panels; } // in load order

  private:
    std::list<IGuiPanel> m_Panels;
};

// Kept in the library's interface for programs that declare it: Load reads nothing, Render draws
// nothing, and the bar list stays empty.
class TGuiProgressBar
{
  public:
    void Load(const char *fn); // reads nothing
    void Render();             // draws nothing
    void Update(int, int);     // does nothing
    void Clear();              // empties the (always empty) list

  private:
    std::list<IGuiProgressBar> m_Bars;
};

// Kept in the library's interface for programs that declare it; it holds and draws nothing.
class TGuiListBox
{
};
