/*
 * Add turns an image file into a texture name and appends it to the shared list; Render walks that
 * list and draws one quad per entry. Both need a current GL context.
 */
#include "tskyplanet.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <string>

#include "ttexture.h"

TSkyPlanet::TSkyPlanet() : m_Planets(std::make_shared<std::list<IPlanet>>()) {}

TSkyPlanet::~TSkyPlanet() = default;

void TSkyPlanet::Add(char *name, int param)
{
    if (!name)
        return;
    TTexture loader;
    std::string path = std::string("data//textures//sky//") + name;
    m_Planets->push_back(IPlanet{loader.Load(&path[0], 2, 2, 1), param});
}

void TSkyPlanet::Render()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.5, 0.1, 10000.0);
    glDisable(GL_LIGHTING);
    glColor3f(1, 1, 1);
    // With no depth test, list order alone decides which image is painted last.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    for (const IPlanet &p : *m_Planets) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(p.m_Texture));
        glBegin(GL_QUADS);
        // This corner, not the square's centre, sits at x and y zero.
        glTexCoord2f(0, 0), glVertex3f(0, 0, -1000);
        glTexCoord2f(1, 0), glVertex3f(1024, 0, -1000);
        glTexCoord2f(1, 1), glVertex3f(1024, 1024, -1000);
        glTexCoord2f(0, 1), glVertex3f(0, 1024, -1000);
        glEnd();
    }
}
