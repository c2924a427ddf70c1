// TFont: bitmap text. A font texture holds 256 character cells in a 16 x 16 grid (code 16 r + c
// in row r, column c, row 0 at the top of the image as a viewer shows it: any image TTexture
// reads, PNG and TGA of either origin included); each character is drawn on a virtual 640 x 480 screen whose
// y axis runs down from the top edge, as one quad in plain mode and as two (top half, bottom half) in
// gradient mode, which shades from colour 1 at the edges to the middle colour at half height. The sheet's
// alpha is the characters' coverage; a sheet without alpha (grey or RGB, light characters on black) gives its
// brightness as coverage instead: white or grey characters are drawn in colour 1, coloured ones keep their
// colour (times colour 1). Text is drawn whether or not the caller culls faces (GL_CULL_FACE is left as it
// was).
//
// A font description file has one item per line: the font texture (an image file), red, green and
// blue of the text colour (0 to 1), the character size in pixels, the spacing between characters
// in pixels, then either "USE_GRADIENT" followed by red, green and blue of the gradient's middle
// colour, or any other line for plain text.
//
//   TFont font;
//   IFontDescriptor plain = {};          // zero-filled before Init
//   font.Init("data//fonts//plain.fnt", &plain);
//   glEnable(GL_TEXTURE_2D);              // Render neither enables nor disables texturing
//   font.Render(&plain, "Hello", 10, 20); // top-left corner of the text at (10, 20)
//
// Render loads the 640 x 480 projection and leaves GL_PROJECTION selected and blending on; the
// model-view matrix is the caller's. A description file that cannot be read is reported on
// stderr in one line and leaves a zeroed descriptor, which draws nothing.
// Every TFont writes its life to "TFont - Debug.txt" in the working directory, opened (emptied)
// by the first one and shared by all; where it cannot be created, nothing is logged.
#pragma once

#include <fstream>

#include "tvector.h"

// A font as Init reads it from its description file; zero-filled, it draws nothing.
struct IFontDescriptor {
    unsigned char m_UseGradient; // 1: two-colour gradient, 0: plain colour 1
    IVector3D m_Color1;          // red, green, blue
    IVector3D m_Color2;          // the gradient's middle colour
    int m_Spacing;               // pixels between neighbouring characters
    int m_Size;                  // width and height of a character in pixels
    char m_TextureFile[256];     // the sheet's file name, zero-terminated (at most 255 characters)
    unsigned int m_TexID;        // the sheet's texture name, 0 when none is loaded
};

class TFont
{
  public:
    TFont();                                   // opens the shared log if it is not open
    ~TFont();                                  // writes its end to the log
    TFont(const TFont &) = default;            // an independent copy
    TFont &operator=(const TFont &) = default; // copies the other

    // Reads the description file fn into *p and loads its sheet (TGA, mip-mapped); see the class
    // notes. A file that cannot be read or has too few lines is reported and zeroes *p; a null p
    // is reported by assertion.
    void Init(const char *fn, IFontDescriptor *p);
    // Draws text (one byte a character, no line breaks) with its top-left corner at (x, y) on the
    // 640 x 480 screen; a null descriptor or text draws nothing.
    void Render(const IFontDescriptor *p, const char *text, int x, int y);
    // Does nothing: the sheet's texture stays loaded (textures are shared by file name).
    void Release();

  private:
    IVector2D m_CharGrid[256]; // per code: (row, column) of its cell, in texture units
};

// A name kept in the library's interface for programs that declare it; it holds nothing and
// draws nothing (text in 3D is TFont under the caller's own model-view matrix).
class TFont3D
{
};

// The shared debug log of every TFont.
extern std::ofstream g_TFontDebugOutput;
