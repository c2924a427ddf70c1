#include "tskysystem.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qorassert.h"
#include "ttexture.h"
#include "ttimer.h"

namespace {

const char *const SKY_CONFIG_DIR = "data//config//sky//";
const char *const SKY_TEXTURE_DIR = "data//textures//sky//";
// Layer counts beyond this are not a sky but a damaged file.
const int MAX_LAYERS = 64;

// One line of at most 255 characters, without its CR LF or LF; empty at end of file.
bool ReadLine(FILE *f, char *line)
{
    if (!std::fgets(line, 256, f)) {
        line[0] = '\0';
        return false;
    }
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
        line[--n] = '\0';
    return true;
}

} // namespace

TSkySystem::TSkySystem()
    : m_LayerCount(0), m_TexID(nullptr), m_SkyType(2), m_LayerColor(nullptr), m_ScrollSpeed(nullptr),
      m_pTexture(new TTexture)
{
}

TSkySystem::~TSkySystem()
{
    QOR_ASSERT_AT(m_pTexture != NULL, "src/tskysystem.cpp", __LINE__);
    delete m_pTexture;
}

void TSkySystem::Init(char *fn)
{
    QOR_ASSERT_AT(fn != NULL, "src/tskysystem.cpp", __LINE__);
    if (!fn)
        return;
    m_LayerCount = 0;
    m_SkyType = 2;
    const std::string path = std::string(SKY_CONFIG_DIR) + fn;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return;
    char line[256];
    ReadLine(f, line);
    const int n = std::atoi(line);
    // A negative or absurd count is a damaged file: treated like a missing one, nothing allocated.
    if (n < 0 || n > MAX_LAYERS) {
        std::fprintf(stderr, "sky: '%s' declares %d layers; using none\n", path.c_str(), n);
        std::fclose(f);
        return;
    }
    delete[] m_TexID;
    delete[] m_LayerColor;
    delete[] m_ScrollSpeed;
    m_TexID = new long[n > 0 ? n : 1];
    m_LayerColor = new ISkyColor[n > 0 ? n : 1];
    m_ScrollSpeed = new IVector2D[n > 0 ? n : 1];
    m_LayerCount = n;
    for (int i = 0; i < n; ++i) {
        ReadLine(f, line);
        std::string tex = std::string(SKY_TEXTURE_DIR) + line;
        m_TexID[i] = m_pTexture->Load(&tex[0], 2, 2, 1);
        ReadLine(f, line);
        m_LayerColor[i].r = std::atoi(line) / 256.0f;
        ReadLine(f, line);
        m_LayerColor[i].g = std::atoi(line) / 256.0f;
        ReadLine(f, line);
        m_LayerColor[i].b = std::atoi(line) / 256.0f;
        ReadLine(f, line);
        m_ScrollSpeed[i].x = static_cast<float>(std::atof(line));
        ReadLine(f, line);
        m_ScrollSpeed[i].y = static_cast<float>(std::atof(line));
    }
    ReadLine(f, line);
    m_SkyType = std::strcmp(line, "E_SKYDOME") == 0 ? 1 : 2;
    std::fclose(f);
}

void TSkySystem::Render(TTimer *timer)
{
    if (m_SkyType == 1)
        RenderSkyDome(timer);
    else if (m_SkyType == 2)
        RenderSkyBox(timer);
}

void TSkySystem::RenderSkyBox(TTimer *timer)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.5, 0.1, 10000.0);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);

    const float A[3] = {1024, 500, 1024};
    const float P[3] = {-4000, -1000, -4000}, Q[3] = {6000, -1000, -4000};
    const float R[3] = {6000, -1000, 6000}, S[3] = {-4000, -1000, 6000};
    for (int i = 0; i < m_LayerCount; ++i) {
        const float u = timer->GetClock() * m_ScrollSpeed[i].x;
        const float v = timer->GetClock() * m_ScrollSpeed[i].y;
        QOR_ASSERT_AT(m_TexID[i] != 0, "src/tskysystem.cpp", __LINE__);
        glColor3f(m_LayerColor[i].r, m_LayerColor[i].g, m_LayerColor[i].b);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_TexID[i]));
        glBegin(GL_TRIANGLES);
        glTexCoord2f(u, v), glVertex3fv(P);
        glTexCoord2f(u + 1, v), glVertex3fv(Q);
        glTexCoord2f(u + 0.5f, v + 0.5f), glVertex3fv(A);
        glEnd();
        glBegin(GL_TRIANGLES);
        glTexCoord2f(u, v), glVertex3fv(P);
        glTexCoord2f(u, v + 1), glVertex3fv(S);
        glTexCoord2f(u + 0.5f, v + 0.5f), glVertex3fv(A);
        glEnd();
        glBegin(GL_TRIANGLES);
        glTexCoord2f(u, v + 1), glVertex3fv(S);
        glTexCoord2f(u + 1, v + 1), glVertex3fv(R);
        glTexCoord2f(u + 0.5f, v + 0.5f), glVertex3fv(A);
        glEnd();
        glBegin(GL_TRIANGLES);
        glTexCoord2f(u + 1, v + 1), glVertex3fv(R);
        glTexCoord2f(u + 1, v), glVertex3fv(Q);
        glTexCoord2f(u + 0.5f, v + 0.5f), glVertex3fv(A);
        glEnd();
    }
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// The dome style has never drawn anything; configurations choosing it get no visible sky.
void TSkySystem::RenderSkyDome(TTimer *) {}
