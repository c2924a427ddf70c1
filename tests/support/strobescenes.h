// Puts the tunnel strobe and the spinning ring into their start state with simple textures (a
// checker of middle greys for the stone, a flat dark grey for the clouds, a bright grey for the
// sprites), an 800 x 600 viewport and no pending GL error.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

#include "demo.h"
#include "scene_ring.h"
#include "scene_strobe.h"
#include "scenes3d_helpers.h"

inline void ResetStrobeScenes()
{
    gStrobeState = IStrobeState{0.0f, 0.0f, 40.0, 0.0f, 0.0f, 0, 0};
    gStrobeSprites.Clear();
    gRingState = IRingState{0.0f, 0, 0.0f};
    if (!gStrobeQuadric) {
        gStrobeQuadric = gluNewQuadric();
        gluQuadricNormals(gStrobeQuadric, GLU_SMOOTH);
        gluQuadricTexture(gStrobeQuadric, GL_TRUE);
    }
    gStoneTextures.stone = CheckerTexture(100, 140);
    for (long &c : gStoneTextures.cloudGrey)
        c = FlatTexture(30);
    gTextures[TEX_KNOT] = FlatTexture(200);
    gScreenWidth = 800;
    gScreenHeight = 600;
    glViewport(0, 0, 800, 600);
}
