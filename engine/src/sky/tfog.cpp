/*
 * Each method writes fog state into the GL context, which must be current.
 */
#include "tfog.h"

#include <GL/gl.h>

void TFog::Enable(bool on, float density)
{
    glFogf(GL_FOG_DENSITY, density); // set in both cases
    if (on)
        glEnable(GL_FOG);
    else
        glDisable(GL_FOG);
}

void TFog::SetColor(float red, float green, float blue)
{
    const GLfloat color[4] = {red, green, blue, 1.0f};
    glFogfv(GL_FOG_COLOR, color);
}

void TFog::SetLinear(float start, float end)
{
    // GL starts in exponential mode, which ignores the start and end distances.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
}
