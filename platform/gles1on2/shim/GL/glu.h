// <GL/glu.h> for code built on the OpenGL ES 2.0 layer: the system header's types and constants,
// with the GLU calls the show makes routed to the layer (gles1on2.h).
#pragma once

#include <GL/gl.h>
#include_next <GL/glu.h>

#define gluPerspective GLU1_Perspective
#define gluOrtho2D GLU1_Ortho2D
#define gluLookAt GLU1_LookAt
#define gluBuild2DMipmaps GLU1_Build2DMipmaps
#define gluNewQuadric GLU1_NewQuadric
#define gluDeleteQuadric GLU1_DeleteQuadric
#define gluQuadricNormals GLU1_QuadricNormals
#define gluQuadricTexture GLU1_QuadricTexture
#define gluCylinder GLU1_Cylinder
