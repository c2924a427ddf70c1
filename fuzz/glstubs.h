// No-op OpenGL and GLU entry points for fuzz targets, so engine code that draws or uploads runs
// without a context. Uploads read every pixel byte they are handed, so the sanitizers see an
// image shorter than its declared size. Include it in exactly one source of a fuzz program.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>
#include <cstddef>

namespace glstubs {
// The largest texture the stub claims; kept small so inputs cannot ask for huge buffers.
constexpr GLint kMaxTextureSize = 512;
inline volatile unsigned char gSink;

inline size_t Components(GLenum format)
{
    switch (format) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    default: return 1;
    }
}

inline void ReadPixels(GLsizei w, GLsizei h, GLenum format, const void *pixels)
{
    if (!pixels || w <= 0 || h <= 0)
        return;
    const unsigned char *p = static_cast<const unsigned char *>(pixels);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * Components(format);
    unsigned char sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum ^= p[i];
    gSink = sum;
}
} // namespace glstubs

extern "C" {
void glGetIntegerv(GLenum pname, GLint *params)
{
    if (pname == GL_MAX_TEXTURE_SIZE)
        *params = glstubs::kMaxTextureSize;
    else
        *params = 0;
}
void glTexImage2D(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format, GLenum, const void *pixels)
{
    glstubs::ReadPixels(w, h, format, pixels);
}
GLint gluBuild2DMipmaps(GLenum, GLint, GLsizei w, GLsizei h, GLenum format, GLenum, const void *pixels)
{
    glstubs::ReadPixels(w, h, format, pixels);
    return 0;
}
void glGenTextures(GLsizei n, GLuint *names)
{
    static GLuint next = 1000000;
    for (GLsizei i = 0; i < n; ++i)
        names[i] = next++;
}
// No texture name is taken: the stub's own names start far above the loader's counter.
GLboolean glIsTexture(GLuint) { return GL_FALSE; }
void glBegin(GLenum) {}
void glEnd() {}
void glBindTexture(GLenum, GLuint) {}
void glBlendFunc(GLenum, GLenum) {}
void glClearColor(GLclampf, GLclampf, GLclampf, GLclampf) {}
void glColor3f(GLfloat, GLfloat, GLfloat) {}
void glColor3ub(GLubyte, GLubyte, GLubyte) {}
void glColorMaterial(GLenum, GLenum) {}
void glDisable(GLenum) {}
void glEnable(GLenum) {}
void glFrontFace(GLenum) {}
void glFrustum(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble) {}
void glLightModelfv(GLenum, const GLfloat *) {}
void glLightfv(GLenum, GLenum, const GLfloat *) {}
void glLoadIdentity() {}
void glMaterialfv(GLenum, GLenum, const GLfloat *) {}
void glMatrixMode(GLenum) {}
void glPixelStorei(GLenum, GLint) {}
void glPolygonMode(GLenum, GLenum) {}
void glPopMatrix() {}
void glPushMatrix() {}
void glRotatef(GLfloat, GLfloat, GLfloat, GLfloat) {}
void glScalef(GLfloat, GLfloat, GLfloat) {}
void glTexCoord2f(GLfloat, GLfloat) {}
void glTexEnvf(GLenum, GLenum, GLfloat) {}
void glTexGenfv(GLenum, GLenum, const GLfloat *) {}
void glTexGeni(GLenum, GLenum, GLint) {}
void glTexParameterf(GLenum, GLenum, GLfloat) {}
void glTexParameteri(GLenum, GLenum, GLint) {}
void glTranslatef(GLfloat, GLfloat, GLfloat) {}
void glVertex3f(GLfloat, GLfloat, GLfloat) {}
void glVertex3fv(const GLfloat *) {}
void glViewport(GLint, GLint, GLsizei, GLsizei) {}
void gluPerspective(GLdouble, GLdouble, GLdouble, GLdouble) {}
}
