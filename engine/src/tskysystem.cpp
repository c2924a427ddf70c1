/*
 * Reads a list of sky layers from a text file and draws each as four blended triangles. Init loads
 * the textures and fills a layer store, and the public array pointers look into that store, so
 * they hold only as long as it lives. Render then chooses the style from m_SkyType and scrolls the
 * layers by the timer's clock. Both need a current GL context.
 */
#include "tskysystem.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qorassert.h"
#include "ttexture.h"
#include "ttimer.h"

namespace {

const char *const SKY_CONFIG_DIR = "data//config//sky//";
const char *const SKY_TEXTURE_DIR = "data//textures//sky//";
// Layer counts beyond this are not a sky but a damaged file.
const int MAX_LAYERS = 64;

// One line without its CR LF or LF, read whole so a line of any length never shifts the next
// field; false at end of file.
bool ReadLine(FILE *f, std::string *line)
{
    line->clear();
    int c = std::getc(f);
    // Fails only when nothing at all is left, so an empty line, or a last line without a newline,
    // still counts.
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = std::getc(f))
        line->push_back(static_cast<char>(c));
    while (!line->empty() && line->back() == '\r')
        line->pop_back();
    return true;
}

} // namespace

// Parallel arrays: one index means the same layer in all three, so a layer is pushed to each or to
// none.
struct TSkySystem::ILayerStore {
    std::vector<long> texID;
    std::vector<ISkyColor> color;
    std::vector<IVector2D> speed;
};

TSkySystem::TSkySystem()
    : m_LayerCount(0), m_TexID(nullptr), m_SkyType(2), m_LayerColor(nullptr), m_ScrollSpeed(nullptr),
      m_pTexture(nullptr), m_Loader(std::make_shared<TTexture>())
{
    m_pTexture = m_Loader.get();
}

TSkySystem::~TSkySystem() { QOR_ASSERT_AT(m_pTexture != NULL, "src/tskysystem.cpp", __LINE__); }

// The file holds a count, six lines a layer (texture, red, green, blue, scroll x, scroll y) and a
// style line: 14 lines for two layers. A null name keeps the present sky, while a missing file
// leaves zero layers.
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
    std::string line;
    int lineNumber = 0;
    const auto next = [&] {
        ++lineNumber;
        return ReadLine(f, &line);
    };
    if (!next()) {
        std::fprintf(stderr, "sky: '%s' is empty; using no layers\n", path.c_str());
        std::fclose(f);
        return;
    }
    const int n = std::atoi(line.c_str());
    // A negative or absurd count is a damaged file: treated like a missing one, nothing allocated.
    if (n < 0 || n > MAX_LAYERS) {
        std::fprintf(stderr, "sky: '%s' declares %d layers; using none\n", path.c_str(), n);
        std::fclose(f);
        return;
    }
    // New storage for every Init, so a copy made earlier keeps the layers it shares.
    auto layers = std::make_shared<ILayerStore>();
    bool cut = false;
    for (int i = 0; i < n && !cut; ++i) {
        // Gathered before anything is stored, so a half-read layer adds nothing.
        std::string fields[6];
        const int nameLine = lineNumber + 1;
        for (std::string &field : fields) {
            if (!next()) {
                cut = true;
                break;
            }
            field = line;
        }
        if (cut) {
            std::fprintf(stderr, "sky: '%s' is cut short in layer %d of %d; using the %zu complete layers\n",
                         path.c_str(), i + 1, n, layers->texID.size());
            break;
        }
        // An empty name would load the sky folder itself.
        if (fields[0].empty()) {
            std::fprintf(stderr, "sky: '%s' line %d: layer %d has no texture name; layer left out\n",
                         path.c_str(), nameLine, i + 1);
            // All six lines are already consumed, so the next layer still starts at its own name.
            continue;
        }
        std::string tex = std::string(SKY_TEXTURE_DIR) + fields[0];
        layers->texID.push_back(m_pTexture->Load(&tex[0], 2, 2, 1));
        // 128 becomes 0.5, and full brightness takes 256, not 255.
        layers->color.push_back(ISkyColor{std::atoi(fields[1].c_str()) / 256.0f,
                                          std::atoi(fields[2].c_str()) / 256.0f,
                                          std::atoi(fields[3].c_str()) / 256.0f});
        IVector2D speed;
        speed.x = static_cast<float>(std::atof(fields[4].c_str()));
        speed.y = static_cast<float>(std::atof(fields[5].c_str()));
        layers->speed.push_back(speed);
    }
    if (!cut) {
        if (next())
            m_SkyType = line == "E_SKYDOME" ? 1 : 2;
        else
            std::fprintf(stderr, "sky: '%s' is cut short: no sky style line after the layers; using the box style\n",
                         path.c_str());
    }
    std::fclose(f);
    m_Layers = layers;
    m_LayerCount = static_cast<int>(layers->texID.size());
    // Taken after the last push_back, because growth would move the arrays.
    m_TexID = layers->texID.data();
    m_LayerColor = layers->color.data();
    m_ScrollSpeed = layers->speed.data();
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
    // The farthest corner, (6000, -1000, 6000), is about 8544 from the origin, inside the far
    // plane of 10000.
    gluPerspective(60.0, 1.5, 0.1, 10000.0);
    // This also stops depth writes, so the sky cannot hide what is drawn later.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    // The result is the layer plus what lies behind times the layer's alpha: alpha 1 adds the two,
    // alpha 0 replaces what was there.
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);

    // The apex, shared by the four triangles; the base corners lie 1500 below it.
    const float A[3] = {1024, 500, 1024};
    const float P[3] = {-4000, -1000, -4000}, Q[3] = {6000, -1000, -4000};
    const float R[3] = {6000, -1000, 6000}, S[3] = {-4000, -1000, 6000};
    for (int i = 0; i < m_LayerCount; ++i) {
        // Speed is in texture repeats a second: 0.05 at clock 10 shifts the layer by half a
        // repeat.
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
    // Sets fixed states rather than the caller's earlier ones; texturing, the blend function and
    // the last colour stay as set here.
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// The dome style has never drawn anything; configurations choosing it get no visible sky.
void TSkySystem::RenderSkyDome(TTimer *) {}
