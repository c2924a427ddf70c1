/*
 * Loads a layered sky from a description file and draws it with OpenGL. Init parses the file into
 * a new store, then points the public arrays at it; Render picks the style, and RenderSkyBox walks
 * those arrays up to m_LayerCount. The raw pointers own nothing: m_Layers and m_Loader keep their
 * targets alive for every copy that shares them. Init loads textures, so it too needs a current GL
 * context.
 */
#include "tskysystem.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cstdio>
#include <string>
#include <vector>

#include "internal/descriptionfile.h"
#include "qorassert.h"
#include "ttexture.h"
#include "ttimer.h"

namespace
{

const char *const SKY_CONFIG_DIR = "data//config//sky//";
const char *const SKY_TEXTURE_DIR = "data//textures//sky//";

// One line on stderr naming the file, like every other reader of the engine.
void Report(const std::string &path, const std::string &what)
{
    std::fprintf(stderr, "TSkySystem: \"%s\": %s\n", path.c_str(), what.c_str());
}

} // namespace

// Parallel vectors: index i means the same layer in all three, so an entry must be added to each
// or to none.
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

TSkySystem::~TSkySystem()
{
    QOR_ASSERT_AT(m_pTexture != NULL, "src/tskysystem.cpp", __LINE__);
}

void TSkySystem::Init(char *fn)
{
    QOR_ASSERT_AT(fn != NULL, "src/tskysystem.cpp", __LINE__);
    if (!fn)
        return;
    // Cleared before anything can fail, so each early return below leaves zero layers and Render
    // never reads the array pointers.
    m_LayerCount = 0;
    m_SkyType = 2;
    const std::string path = std::string(SKY_CONFIG_DIR) + fn;
    TDescriptionFile f(path.c_str());
    if (!f.IsOpen()) {
        Report(path, "cannot open the file; no layers");
        return;
    }
    std::string line;
    if (!f.Next(&line)) {
        Report(path, "the file is empty; no layers");
        return;
    }
    const int n = TDescriptionFile::ToInt(line);
    // A negative or absurd count is a damaged file: treated like a missing one, nothing allocated.
    if (n < 0 || n > MAX_LAYERS) {
        Report(path, "line 1: '" + TDescriptionFile::Shown(line) + "' is not a layer count from 0 to " +
                         std::to_string(MAX_LAYERS) + "; no layers");
        return;
    }
    // New storage for every Init, so a copy made earlier keeps the layers it shares.
    auto layers = std::make_shared<ILayerStore>();
    bool cut = false;
    for (int i = 0; i < n && !cut; ++i) {
        std::string fields[6];
        // Taken before the six reads, because afterwards LinesRead has moved past the name line
        // that the report must cite.
        const int nameLine = f.LinesRead() + 1;
        for (std::string &field : fields)
            if (!f.Next(&field)) {
                // The break leaves only the inner loop; this flag ends the outer one and also
                // skips the style line.
                cut = true;
                break;
            }
        if (cut) {
            Report(path, "the file is cut short in layer " + std::to_string(i + 1) + " of " +
                             std::to_string(n) + "; using the " + std::to_string(layers->texID.size()) +
                             " complete layers");
            break;
        }
        // An empty name would load the sky folder itself.
        if (fields[0].empty()) {
            Report(path, "line " + std::to_string(nameLine) + ": layer " + std::to_string(i + 1) +
                             " has no texture name; layer left out");
            // All six lines are already consumed, so the next pass starts at the next layer's
            // name.
            continue;
        }
        std::string tex = std::string(SKY_TEXTURE_DIR) + fields[0];
        layers->texID.push_back(m_pTexture->Load(&tex[0], 2, 2, 1));
        // Dividing by 256 maps 128 to 0.5 and 256 to exactly 1.0.
        layers->color.push_back(ISkyColor{TDescriptionFile::ToInt(fields[1]) / 256.0f,
                                          TDescriptionFile::ToInt(fields[2]) / 256.0f,
                                          TDescriptionFile::ToInt(fields[3]) / 256.0f});
        IVector2D speed;
        speed.x = TDescriptionFile::ToFloat(fields[4]);
        speed.y = TDescriptionFile::ToFloat(fields[5]);
        layers->speed.push_back(speed);
    }
    if (!cut) {
        if (f.Next(&line))
            m_SkyType = line == "E_SKYDOME" ? 1 : 2;
        else
            Report(path, "the file is cut short: no sky style line after the layers; using the box style");
    }
    // Published only once filling is over: push_back can move a vector's storage, which would
    // leave pointers taken earlier dangling.
    m_Layers = layers;
    // The stored number, not n, since unnamed or cut layers were dropped.
    m_LayerCount = static_cast<int>(layers->texID.size());
    m_TexID = layers->texID.data();
    m_LayerColor = layers->color.data();
    m_ScrollSpeed = layers->speed.data();
}

void TSkySystem::Render(TTimer *timer)
{
    // A style other than 1 or 2 draws nothing.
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
    // Result is source plus existing colour times source alpha: 0.2 over 0.5 with alpha 0.5 gives
    // 0.45. Alpha 1 keeps all of the background, alpha 0 replaces it.
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);

    // A is the peak; P, Q, R and S are the base corners in order around the square.
    const float A[3] = {1024, 500, 1024};
    const float P[3] = {-4000, -1000, -4000}, Q[3] = {6000, -1000, -4000};
    const float R[3] = {6000, -1000, 6000}, S[3] = {-4000, -1000, 6000};
    for (int i = 0; i < m_LayerCount; ++i) {
        // The clock shifts the texture, not the geometry: speed 0.05 at clock 10 moves the image
        // by 0.5, half its width.
        const float u = timer->GetClock() * m_ScrollSpeed[i].x;
        const float v = timer->GetClock() * m_ScrollSpeed[i].y;
        QOR_ASSERT_AT(m_TexID[i] != 0, "src/tskysystem.cpp", __LINE__);
        glColor3f(m_LayerColor[i].r, m_LayerColor[i].g, m_LayerColor[i].b);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_TexID[i]));
        glBegin(GL_TRIANGLES);
        // The base corners span one full texture and the peak takes its middle, so the four
        // triangles join into one continuous image.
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
