#include "tfont.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal/descriptionfile.h"
#include "qorassert.h"
#include "ttexture.h"

namespace
{

const char *const LOG_FILE = "TFont - Debug.txt";
const char *const GRADIENT_KEYWORD = "USE_GRADIENT";
const float CELL = 0.0625f; // one of 16 cells across the texture
const float SCREEN_HEIGHT = 480.0f;

bool gLogFailureReported = false;

void Log(const char *message, const char *detail = "")
{
    if (g_TFontDebugOutput.is_open())
        g_TFontDebugOutput << message << detail << std::endl;
}

void FillGrid(IVector2D *grid)
{
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            grid[16 * r + c].x = r * CELL;
            grid[16 * r + c].y = c * CELL;
        }
}

// A sheet without alpha (grey or RGB, or alpha opaque everywhere) gives its brightness as the
// characters' coverage, so the cells' dark background stays clear instead of drawing a box.
// White or grey characters become coverage alone (drawn in the font's colour); coloured ones keep
// their colour at full strength, with their brightness as coverage.
void UseBrightnessAsCoverage(GLuint texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0, height = 0, red = 0, alpha = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &red);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_ALPHA_SIZE, &alpha);
    if (width <= 0 || height <= 0 || red == 0)
        return; // no image, or alpha-only already
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned char> rgba(count * 4), coverage(count);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    bool coloured = false;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char *p = &rgba[i * 4];
        if (alpha > 0 && p[3] != 255)
            return; // a real alpha channel: keep it
        const unsigned char hi = std::max(p[0], std::max(p[1], p[2])),
                            lo = std::min(p[0], std::min(p[1], p[2]));
        coverage[i] = hi;
        coloured = coloured || hi - lo > 8; // more than the wobble of a lossy grey sheet
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!coloured) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, width, height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                     coverage.data());
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_ALPHA, width, height, GL_ALPHA, GL_UNSIGNED_BYTE,
                          coverage.data());
        return;
    }
    // The colour as it is where the character is solid: an edge texel dimmed by the black
    // background gets its full colour back and its dimness as coverage.
    for (size_t i = 0; i < count; ++i) {
        unsigned char *p = &rgba[i * 4];
        const unsigned hi = coverage[i];
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<unsigned char>(hi ? (p[k] * 255u + hi / 2) / hi : 0);
        p[3] = static_cast<unsigned char>(hi);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

void Report(const char *fn, const std::string &what)
{
    std::fprintf(stderr, "TFont: \"%s\": %s; the font draws nothing\n", fn, what.c_str());
}

} // namespace

std::ofstream g_TFontDebugOutput;

TFont::TFont()
{
    if (!g_TFontDebugOutput.is_open()) {
        g_TFontDebugOutput.open(LOG_FILE, std::ios::out | std::ios::trunc);
        // A program that only wants to draw text must not stop over its log.
        if (!g_TFontDebugOutput.is_open() && !gLogFailureReported) {
            std::fprintf(stderr, "TFont: cannot create \"%s\" in the working directory; not logging\n",
                         LOG_FILE);
            gLogFailureReported = true;
        }
    }
    Log("TFont::TFont() - Constructor Called");
    FillGrid(m_CharGrid); // so Render without Init still reads defined coordinates
}

TFont::~TFont()
{
    Log("TFont::~TFont() - Destructor Called");
}

void TFont::Init(const char *fn, IFontDescriptor *p)
{
    QOR_ASSERT_AT(p != NULL, "src/tfont.cpp", __LINE__);
    if (!p)
        return;
    Log("TFont::Init() - Loading font description file ", fn ? fn : "");
    FillGrid(m_CharGrid);

    // Read everything first, so a file that ends early loads no texture and leaves no half-filled
    // descriptor behind.
    const char *name = fn ? fn : "";
    TDescriptionFile file(fn);
    if (!file.IsOpen()) {
        *p = IFontDescriptor{};
        Report(name, "cannot open the font description file");
        return;
    }
    std::string lines[10];
    int count = 0;
    while (count < 7 && file.Next(&lines[count]))
        ++count;
    const bool gradient = count == 7 && lines[6] == GRADIENT_KEYWORD;
    while (gradient && count < 10 && file.Next(&lines[count]))
        ++count;
    // Line 7 may be missing: then the gradient is simply off.
    const int needed = gradient ? 10 : 6;
    if (count < needed) {
        *p = IFontDescriptor{};
        Report(name,
               "ends after line " + std::to_string(count) + ", " + std::to_string(needed) + " lines needed");
        return;
    }

    std::memset(p->m_TextureFile, 0, sizeof p->m_TextureFile);
    std::memcpy(p->m_TextureFile, lines[0].data(), lines[0].size()); // at most 255 characters
    TTexture loader;
    p->m_TexID = static_cast<unsigned int>(loader.Load(p->m_TextureFile, 2, 2, 1));
    UseBrightnessAsCoverage(p->m_TexID);
    p->m_Color1 = IVector3D(TDescriptionFile::ToFloat(lines[1]), TDescriptionFile::ToFloat(lines[2]),
                            TDescriptionFile::ToFloat(lines[3]));
    p->m_Size = TDescriptionFile::ToInt(lines[4]);
    p->m_Spacing = TDescriptionFile::ToInt(lines[5]);
    // Cleared too, so a descriptor filled before with a gradient font does not keep it.
    p->m_UseGradient = gradient ? 1 : 0;
    if (gradient)
        p->m_Color2 = IVector3D(TDescriptionFile::ToFloat(lines[7]), TDescriptionFile::ToFloat(lines[8]),
                                TDescriptionFile::ToFloat(lines[9]));
}

void TFont::Render(const IFontDescriptor *p, const char *text, int x, int y)
{
    QOR_ASSERT_AT(p != NULL, "src/tfont.cpp", __LINE__);
    QOR_ASSERT_AT(text != NULL, "src/tfont.cpp", __LINE__);
    if (!p || !text)
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, 640, 0, 480);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, p->m_TexID);
    if (!p->m_UseGradient)
        glColor3f(p->m_Color1.x, p->m_Color1.y, p->m_Color1.z);
    if (!*text)
        return;

    // In floats throughout, so sizes from a damaged file cannot overflow.
    const float size = static_cast<float>(p->m_Size);
    const float step = size + static_cast<float>(p->m_Spacing);
    const float yt = SCREEN_HEIGHT - static_cast<float>(y);
    const float yb = yt - size;
    const float ym = yt - size / 2.0f;
    // The quads run clockwise on screen; text shows whatever face the caller culls.
    const bool culling = glIsEnabled(GL_CULL_FACE);
    if (culling)
        glDisable(GL_CULL_FACE);
    glBegin(GL_QUADS);
    for (size_t i = 0; text[i]; ++i) {
        const float x0 = static_cast<float>(x) + static_cast<float>(i) * step;
        const float x1 = x0 + size;
        // The grid holds (row, column) of the cell; the image's top row is the texture's last, so
        // the cell's top edge lies at t = 1 - row.
        const IVector2D &cell = m_CharGrid[static_cast<unsigned char>(text[i])];
        const float s0 = cell.y, s1 = cell.y + CELL;
        const float tTop = 1.0f - cell.x, tBottom = tTop - CELL, tMiddle = tTop - CELL / 2.0f;
        if (p->m_UseGradient) {
            const IVector3D &c1 = p->m_Color1, &c2 = p->m_Color2;
            glColor3f(c1.x, c1.y, c1.z);
            glTexCoord2f(s0, tTop), glVertex2f(x0, yt);
            glTexCoord2f(s1, tTop), glVertex2f(x1, yt);
            glColor3f(c2.x, c2.y, c2.z);
            glTexCoord2f(s1, tMiddle), glVertex2f(x1, ym);
            glTexCoord2f(s0, tMiddle), glVertex2f(x0, ym);

            glTexCoord2f(s0, tMiddle), glVertex2f(x0, ym);
            glTexCoord2f(s1, tMiddle), glVertex2f(x1, ym);
            glColor3f(c1.x, c1.y, c1.z);
            glTexCoord2f(s1, tBottom), glVertex2f(x1, yb);
            glTexCoord2f(s0, tBottom), glVertex2f(x0, yb);
        } else {
            glTexCoord2f(s0, tTop), glVertex2f(x0, yt);
            glTexCoord2f(s1, tTop), glVertex2f(x1, yt);
            glTexCoord2f(s1, tBottom), glVertex2f(x1, yb);
            glTexCoord2f(s0, tBottom), glVertex2f(x0, yb);
        }
    }
    glEnd();
    if (culling)
        glEnable(GL_CULL_FACE);
}

void TFont::Release() {}
