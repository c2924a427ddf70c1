// The show's fixed-function OpenGL 1.x and GLU calls, carried out on OpenGL ES 2.0 (what WebGL 1
// offers): immediate mode is gathered into vertex arrays at glEnd and drawn by shader programs
// that stand for the fixed-function state (matrix stacks, fog, one light with colour material,
// object/eye-linear and sphere-map texture coordinates, texture environment).
//
// Code does not call these names directly: building it with shim/ first on the include path
// makes <GL/gl.h> and <GL/glu.h> map the usual gl and glu names onto them, so the same sources
// build for either GL. Only the calls the engine and the show make are here; an argument the
// layer does not carry out is reported once on stderr and ignored. Display lists hold
// immediate-mode calls (glBegin/glEnd and vertex attributes) only.
//
// The layer keeps one set of state per GL context and starts afresh when it finds another
// context current (one at a time, as the show makes them).
#pragma once

#include <GL/gl.h>

class GLUquadric;

// Immediate mode and display lists.
void GL1_Begin(GLenum mode);
void GL1_End();
void GL1_Vertex2f(GLfloat x, GLfloat y);
void GL1_Vertex3f(GLfloat x, GLfloat y, GLfloat z);
void GL1_Vertex3fv(const GLfloat *v);
void GL1_Vertex3d(GLdouble x, GLdouble y, GLdouble z);
void GL1_Vertex3dv(const GLdouble *v);
void GL1_TexCoord2f(GLfloat s, GLfloat t);
void GL1_TexCoord2fv(const GLfloat *v);
void GL1_TexCoord2d(GLdouble s, GLdouble t);
void GL1_Color3f(GLfloat r, GLfloat g, GLfloat b);
void GL1_Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void GL1_Color3ub(GLubyte r, GLubyte g, GLubyte b);
void GL1_Normal3f(GLfloat x, GLfloat y, GLfloat z);
void GL1_NewList(GLuint list, GLenum mode);
void GL1_EndList();
void GL1_CallList(GLuint list);

// Matrices.
void GL1_MatrixMode(GLenum mode);
void GL1_LoadIdentity();
void GL1_PushMatrix();
void GL1_PopMatrix();
void GL1_MultMatrixf(const GLfloat *m);
void GL1_MultMatrixd(const GLdouble *m);
void GL1_Translatef(GLfloat x, GLfloat y, GLfloat z);
void GL1_Translated(GLdouble x, GLdouble y, GLdouble z);
void GL1_Rotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void GL1_Rotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z);
void GL1_Scalef(GLfloat x, GLfloat y, GLfloat z);
void GL1_Frustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);
void GL1_Ortho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f);

// Capabilities and fixed-function state.
void GL1_Enable(GLenum cap);
void GL1_Disable(GLenum cap);
GLboolean GL1_IsEnabled(GLenum cap);
void GL1_PushAttrib(GLbitfield mask);
void GL1_PopAttrib();
void GL1_BlendFunc(GLenum src, GLenum dst);
void GL1_DepthFunc(GLenum func);
void GL1_DepthMask(GLboolean flag);
void GL1_CullFace(GLenum mode);
void GL1_FrontFace(GLenum mode);
void GL1_ClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void GL1_Clear(GLbitfield mask);
void GL1_Viewport(GLint x, GLint y, GLsizei width, GLsizei height);
void GL1_ShadeModel(GLenum mode);
void GL1_PolygonMode(GLenum face, GLenum mode);
void GL1_Fogf(GLenum pname, GLfloat param);
void GL1_Fogi(GLenum pname, GLint param);
void GL1_Fogfv(GLenum pname, const GLfloat *params);
void GL1_Lightfv(GLenum light, GLenum pname, const GLfloat *params);
void GL1_LightModelfv(GLenum pname, const GLfloat *params);
void GL1_Materialfv(GLenum face, GLenum pname, const GLfloat *params);
void GL1_ColorMaterial(GLenum face, GLenum mode);
void GL1_TexGeni(GLenum coord, GLenum pname, GLint param);
void GL1_TexGenfv(GLenum coord, GLenum pname, const GLfloat *params);
void GL1_TexEnvf(GLenum target, GLenum pname, GLfloat param);
void GL1_GetIntegerv(GLenum pname, GLint *params);
void GL1_GetFloatv(GLenum pname, GLfloat *params);
void GL1_GetTexEnviv(GLenum target, GLenum pname, GLint *params);

// Textures and pixels.
void GL1_GenTextures(GLsizei n, GLuint *textures);
GLboolean GL1_IsTexture(GLuint texture);
void GL1_DeleteTextures(GLsizei n, const GLuint *textures);
void GL1_BindTexture(GLenum target, GLuint texture);
void GL1_TexParameteri(GLenum target, GLenum pname, GLint param);
void GL1_TexParameterf(GLenum target, GLenum pname, GLfloat param);
void GL1_TexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                    GLint border, GLenum format, GLenum type, const void *pixels);
void GL1_GetTexImage(GLenum target, GLint level, GLenum format, GLenum type, void *pixels);
void GL1_GetTexLevelParameteriv(GLenum target, GLint level, GLenum pname, GLint *params);
void GL1_PixelStorei(GLenum pname, GLint param);
void GL1_ReadBuffer(GLenum mode);
void GL1_ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                    void *pixels);

// GLU.
void GLU1_Perspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar);
void GLU1_Ortho2D(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top);
void GLU1_LookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX, GLdouble centerY,
                 GLdouble centerZ, GLdouble upX, GLdouble upY, GLdouble upZ);
GLint GLU1_Build2DMipmaps(GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format,
                          GLenum type, const void *data);
GLUquadric *GLU1_NewQuadric();
void GLU1_DeleteQuadric(GLUquadric *quadric);
void GLU1_QuadricNormals(GLUquadric *quadric, GLenum normals);
void GLU1_QuadricTexture(GLUquadric *quadric, GLboolean textureCoords);
void GLU1_Cylinder(GLUquadric *quadric, GLdouble base, GLdouble top, GLdouble height, GLint slices,
                   GLint stacks);
