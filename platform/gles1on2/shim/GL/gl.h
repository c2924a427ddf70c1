// <GL/gl.h> for code built on the OpenGL ES 2.0 layer: the system header's types and constants,
// with the fixed-function calls routed to the layer (gles1on2.h). Calls not routed here reach
// OpenGL ES 2.0 itself, so a build that needs one the layer lacks fails to link.
#pragma once

#include_next <GL/gl.h>

#include "gles1on2.h"

// Renames calls by plain text substitution, so the arguments pass through untouched and a bare
// function name, as when its address is taken, is redirected too. The macros have to come after
// both includes, or the declarations in those headers would be renamed as well. The layer's own
// sources must be compiled without them: SetCapability calls the real glEnable, and with the macro
// in force it would call itself without end.
#define glBegin GL1_Begin
#define glEnd GL1_End
#define glVertex2f GL1_Vertex2f
#define glVertex3f GL1_Vertex3f
#define glVertex3fv GL1_Vertex3fv
#define glVertex3d GL1_Vertex3d
#define glVertex3dv GL1_Vertex3dv
#define glTexCoord2f GL1_TexCoord2f
#define glTexCoord2fv GL1_TexCoord2fv
#define glTexCoord2d GL1_TexCoord2d
#define glColor3f GL1_Color3f
#define glColor4f GL1_Color4f
#define glColor3ub GL1_Color3ub
#define glNormal3f GL1_Normal3f
#define glNewList GL1_NewList
#define glEndList GL1_EndList
#define glCallList GL1_CallList
#define glMatrixMode GL1_MatrixMode
#define glLoadIdentity GL1_LoadIdentity
#define glPushMatrix GL1_PushMatrix
#define glPopMatrix GL1_PopMatrix
// The float and double forms go to separate functions, as a macro cannot choose by argument type.
#define glMultMatrixf GL1_MultMatrixf
#define glMultMatrixd GL1_MultMatrixd
#define glTranslatef GL1_Translatef
#define glTranslated GL1_Translated
#define glRotatef GL1_Rotatef
#define glRotated GL1_Rotated
#define glScalef GL1_Scalef
#define glFrustum GL1_Frustum
#define glOrtho GL1_Ortho
#define glEnable GL1_Enable
#define glDisable GL1_Disable
#define glIsEnabled GL1_IsEnabled
#define glPushAttrib GL1_PushAttrib
#define glPopAttrib GL1_PopAttrib
#define glBlendFunc GL1_BlendFunc
#define glDepthFunc GL1_DepthFunc
#define glDepthMask GL1_DepthMask
#define glCullFace GL1_CullFace
#define glFrontFace GL1_FrontFace
#define glClearColor GL1_ClearColor
#define glClear GL1_Clear
#define glViewport GL1_Viewport
#define glShadeModel GL1_ShadeModel
#define glPolygonMode GL1_PolygonMode
#define glFogf GL1_Fogf
#define glFogi GL1_Fogi
#define glFogfv GL1_Fogfv
#define glLightfv GL1_Lightfv
#define glLightModelfv GL1_LightModelfv
#define glMaterialfv GL1_Materialfv
#define glColorMaterial GL1_ColorMaterial
#define glTexGeni GL1_TexGeni
#define glTexGenfv GL1_TexGenfv
#define glTexEnvf GL1_TexEnvf
// Queries are routed along with the setters because values such as the matrix mode, the fog mode
// and the stack depths are kept only in the layer.
#define glGetIntegerv GL1_GetIntegerv
#define glGetFloatv GL1_GetFloatv
#define glGetTexEnviv GL1_GetTexEnviv
// Texture calls have to be routed as a group: the names the program uses are the layer's, not
// those of OpenGL ES.
#define glGenTextures GL1_GenTextures
#define glIsTexture GL1_IsTexture
#define glDeleteTextures GL1_DeleteTextures
#define glBindTexture GL1_BindTexture
#define glTexParameteri GL1_TexParameteri
#define glTexParameterf GL1_TexParameterf
#define glTexImage2D GL1_TexImage2D
#define glGetTexImage GL1_GetTexImage
#define glGetTexLevelParameteriv GL1_GetTexLevelParameteriv
#define glPixelStorei GL1_PixelStorei
#define glReadBuffer GL1_ReadBuffer
#define glReadPixels GL1_ReadPixels
