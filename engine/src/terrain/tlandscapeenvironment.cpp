/*
 * Loads fog and sky settings from a text file and applies them while drawing a frame's background.
 * Init turns the lines into flags and numbers and hands the fog values and the sky name to their
 * objects; Render follows the flags, switching fog before each stage and leaving the configured
 * state for what the caller draws next. Copies share the fog, particle and sky objects, while
 * flags and numbers belong to each copy.
 */
#include "tlandscapeenvironment.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/descriptionfile.h"
#include "qorassert.h"
#include "tfog.h"
#include "tparticle.h"
#include "tskysystem.h"

namespace
{

const char *const SOURCE = "src/tlandscapeenvironment.cpp";
const char *const ENVIRONMENT_DIR = "data//config//environment//";

} // namespace

TLandscapeEnvironment::TLandscapeEnvironment(TTimer *timer)
    : m_UseFog(false), m_FogWithParticles(false), m_FogWithSky(false), m_UseParticles(false),
      m_UseSkySystem(false), m_FogDensity(0), m_FogEnd(0), m_FogStart(0), m_FogColor{0, 0, 0}, m_pTimer(timer)
{
    m_pFog = std::make_shared<TFog>();
    QOR_ASSERT_AT(m_pFog != NULL, SOURCE, __LINE__);
    m_pParticle = std::make_shared<TParticle>(timer);
    QOR_ASSERT_AT(m_pParticle != NULL, SOURCE, __LINE__);
    m_pSkySystem = std::make_shared<TSkySystem>();
    QOR_ASSERT_AT(m_pSkySystem != NULL, SOURCE, __LINE__);
}

TLandscapeEnvironment::~TLandscapeEnvironment()
{
    QOR_ASSERT_AT(m_pFog != NULL, SOURCE, __LINE__);
    QOR_ASSERT_AT(m_pParticle != NULL, SOURCE, __LINE__);
    QOR_ASSERT_AT(m_pSkySystem != NULL, SOURCE, __LINE__);
    m_pFog.reset();
    m_pParticle.reset();
    m_pSkySystem.reset();
}

void TLandscapeEnvironment::Init(const char *szFilename)
{
    QOR_ASSERT_AT(szFilename != NULL, SOURCE, __LINE__);
    // A second Init starts from nothing, so no value of the first file outlives it.
    m_UseFog = m_FogWithParticles = m_FogWithSky = false;
    // m_UseParticles is left as it is, since it comes from UseParticles and not from the file.
    m_UseSkySystem = false;
    m_FogDensity = m_FogEnd = m_FogStart = 0;
    m_FogColor[0] = m_FogColor[1] = m_FogColor[2] = 0;
    if (!szFilename)
        return;
    const std::string path = std::string(ENVIRONMENT_DIR) + szFilename;
    TDescriptionFile f(path.c_str());
    if (!f.IsOpen()) {
        std::fprintf(stderr, "TLandscapeEnvironment: \"%s\": cannot open the file; no fog and no sky\n",
                     path.c_str());
        return;
    }

    // Keywords compare as C strings, so a line cut short by a NUL byte still matches.
    std::string line;
    if (!f.Next(&line)) {
        std::fprintf(stderr, "TLandscapeEnvironment: \"%s\": the file is empty; no fog and no sky\n",
                     path.c_str());
        return;
    }
    // Any text switches a setting off, but control bytes mean the file is not one of ours at all.
    const auto damaged = [&](const std::string &l, const char *outcome) {
        const std::string keyword = l.c_str(); // up to a NUL byte, as the keywords compare
        // A line that starts with a NUL byte gives an empty keyword from a non-empty line, which
        // the second test refuses; USE_FOG followed by a NUL and more bytes still reads as
        // USE_FOG.
        if (TDescriptionFile::IsText(keyword) && (!keyword.empty() || l.empty()))
            return false;
        std::fprintf(stderr, "TLandscapeEnvironment: \"%s\": line %d is not text ('%s'); %s\n", path.c_str(),
                     f.LinesRead(), TDescriptionFile::Shown(l).c_str(), outcome);
        return true;
    };
    if (damaged(line, "no fog and no sky"))
        return;
    if (std::strcmp(line.c_str(), "USE_FOG") == 0) {
        // Lines 2 to 9; a block that ends early sets no fog at all.
        std::string fog[8];
        int read = 0;
        for (std::string &l : fog)
            read += f.Next(&l) ? 1 : 0;
        // All eight lines are read before anything is set, so no half-filled fog remains; with the
        // file at its end there is no sky to look for either.
        if (read < 8) {
            std::fprintf(stderr,
                         "TLandscapeEnvironment: \"%s\": the file ends inside the fog settings; no fog\n",
                         path.c_str());
            return;
        }
        m_UseFog = true;
        m_FogWithParticles = std::strcmp(fog[0].c_str(), "USE_FOG_WITH_PARTICLES") == 0;
        m_FogWithSky = std::strcmp(fog[1].c_str(), "USE_FOG_WITH_SKY") == 0;
        m_FogDensity = TDescriptionFile::ToFloat(fog[2]);
        m_FogEnd = TDescriptionFile::ToFloat(fog[3]);
        // The file gives the end before the start, while SetLinear takes the start first.
        m_FogStart = TDescriptionFile::ToFloat(fog[4]);
        for (int i = 0; i < 3; ++i)
            m_FogColor[i] = TDescriptionFile::ToFloat(fog[5 + i]);
        m_pFog->Enable(true, m_FogDensity);
        m_pFog->SetColor(m_FogColor[0], m_FogColor[1], m_FogColor[2]);
        m_pFog->SetLinear(m_FogStart, m_FogEnd);
    }

    // The result can be ignored: at the end of the file Next leaves the line empty, which does not
    // match the sky keyword.
    f.Next(&line);
    if (damaged(line, "no sky"))
        return;
    if (std::strcmp(line.c_str(), "USE_SKYSYSTEM") == 0) {
        if (f.Next(&line)) {
            // The sky reports its own trouble; a sky without layers is no sky.
            m_pSkySystem->Init(&line[0]);
            m_UseSkySystem = m_pSkySystem->m_LayerCount > 0;
        } else {
            std::fprintf(stderr,
                         "TLandscapeEnvironment: \"%s\": USE_SKYSYSTEM without a sky file name; no sky\n",
                         path.c_str());
        }
    }
}

void TLandscapeEnvironment::Render(const IVector3D *a, const IVector3D *b)
{
    if (m_UseSkySystem) {
        if (m_FogWithSky)
            m_pFog->Enable(true, m_FogDensity);
        else
            m_pFog->Enable(false, 0);
        // The sky sets up its own projection and blending; the caller's are put back.
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT |
                     GL_TRANSFORM_BIT);
        // GL_TRANSFORM_BIT saves the matrix mode but no matrices, so the projection needs its own
        // push.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        m_pSkySystem->Render(m_pTimer);
        // The pop must act on the projection stack whatever mode the sky leaves set; the attribute
        // pop comes last and brings back the caller's mode.
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glPopAttrib();
    }
    if (m_UseParticles) {
        if (m_FogWithParticles)
            m_pFog->Enable(true, m_FogDensity);
        else
            m_pFog->Enable(false, 0);
        m_pParticle->Render(a, b);
    }
    // Set on every call, because the stages above may have switched fog for themselves.
    if (m_UseFog)
        m_pFog->Enable(true, m_FogDensity);
    else
        m_pFog->Enable(false, 0);
}

// Init overwrites this flag, so a call has a lasting effect only when made after it.
void TLandscapeEnvironment::UseFogWithSky(bool on)
{
    m_FogWithSky = on;
}

void TLandscapeEnvironment::UseFogWithParticles(bool on)
{
    m_FogWithParticles = on;
}

// Unlike the two fog switches, this one survives a later Init.
void TLandscapeEnvironment::UseParticles(bool on)
{
    m_UseParticles = on;
}
