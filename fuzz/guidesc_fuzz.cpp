// fuzz-sources: engine/src/gui/tfont.cpp engine/src/gui/tgui.cpp
// Hands arbitrary bytes to the font and GUI description readers as a file, then draws what they
// made: every reader must refuse or load something whose drawing stays defined. Refusals print a
// line each; run with -close_fd_mask=2 to keep them out of the way.
#include <GL/gl.h>
#include <GL/glu.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "qorassert.h"
#include "tfont.h"
#include "tgui.h"
#include "ttexture.h"

// Every call below is a valid one, so a failed check is a finding.
void qorAssertFailed(const char *, const char *, int)
{
    std::abort();
}

// Texture names without a GL context; the readers only keep them.
long TTexture::Load(char *name, long, long, long)
{
    static long next = 1;
    return name ? next++ : 0;
}

// The drawing paths only hand values to OpenGL; these stand-ins let them run without a context.
extern "C" {
void glMatrixMode(GLenum) {}
void glLoadIdentity() {}
void gluOrtho2D(GLdouble, GLdouble, GLdouble, GLdouble) {}
void glBlendFunc(GLenum, GLenum) {}
void glEnable(GLenum) {}
void glDisable(GLenum) {}
void glBindTexture(GLenum, GLuint) {}
void glColor3f(GLfloat, GLfloat, GLfloat) {}
void glColor4f(GLfloat, GLfloat, GLfloat, GLfloat) {}
void glBegin(GLenum) {}
void glEnd() {}
void glTexCoord2f(GLfloat, GLfloat) {}
void glVertex2f(GLfloat, GLfloat) {}
// No image behind any texture name: the font's sheet check finds nothing to convert.
void glGetTexLevelParameteriv(GLenum, GLint, GLenum, GLint *params)
{
    *params = 0;
}
void glGetIntegerv(GLenum, GLint *params)
{
    *params = 4;
}
void glPixelStorei(GLenum, GLint) {}
GLboolean glIsEnabled(GLenum)
{
    return GL_FALSE;
}
void glGetTexImage(GLenum, GLint, GLenum, GLenum, void *) {}
void glTexImage2D(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *) {}
GLint gluBuild2DMipmaps(GLenum, GLint, GLsizei, GLsizei, GLenum, GLenum, const void *)
{
    return 0;
}
}

namespace
{

void Ignore(bool) {}
void Nothing() {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The font log goes nowhere, and the description file lives in a private temporary file.
    if (!g_TFontDebugOutput.is_open())
        g_TFontDebugOutput.open("/dev/null");
    char path[] = "/tmp/guidesc-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return 0;
    FILE *f = fdopen(fd, "wb");
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    TFont font;
    IFontDescriptor d = {};
    font.Init(path, &d);
    font.Render(&d, "Az\x7f\xff", 10, 20);

    TGui gui;
    gui.Load(path);
    gui.Render();
    TGuiPanel panels;
    panels.Load(path);
    panels.Render();
    TGuiButton buttons;
    buttons.Load(path, Nothing);
    buttons.Render(400, 300, 1, 800, 600);
    buttons.Render(400, 300, 0, 800, 600);
    buttons.Render(1, 1, 0, 0, 0);
    TGuiCheckBox boxes;
    boxes.Load(path, Ignore, true);
    boxes.Render(400, 300, 1, 800, 600);
    boxes.Render(-5, 700, 1, 0, 600);
    unlink(path);
    return 0;
}
