// TLandscapeEnvironment: the atmosphere of a landscape, a fog, a particle system and a sky, set
// up from a text file under "data//config//environment//".
//
//   TTimer timer;
//   TLandscapeEnvironment env(&timer);
//   env.Init("landscape.cfg");
//   per frame, first, with only the view rotation in the model-view matrix:
//   env.Render(&a, &b);   // sky, particles (when switched on), then the configured fog state
//   then set your own projection and draw the terrain, which the fog now covers.
//
// The file, one item a line, at most 255 characters (the rest of a longer line is skipped),
// LF or CR LF, keywords compared exactly:
//    USE_FOG                  anything else: no fog, and the fog lines below are left out
//    USE_FOG_WITH_PARTICLES   anything else: particles are drawn without fog
//    USE_FOG_WITH_SKY         anything else: the sky is drawn without fog
//    density, end, start      read like atof; the fog is linear between start and end
//    red, green, blue         0 to 1
//    USE_SKYSYSTEM            anything else: no sky, and the file ends here
//    sky file name            read by TSkySystem from "data//config//sky//"
// A file that is missing, or ends inside the fog lines or before the sky name, is reported in
// one line on stderr; what it lacks is left out (no fog, no sky).
#pragma once

#include <memory>

#include "tvector.h"

class TFog;
class TParticle;
class TSkySystem;
class TTimer;

class TLandscapeEnvironment
{
  public:
    // timer drives the sky's drift and goes to the particle system; it is not owned.
    explicit TLandscapeEnvironment(TTimer *timer);
    ~TLandscapeEnvironment();
    // Copies share the fog, particle system and sky; each is freed with its last holder.
    TLandscapeEnvironment(const TLandscapeEnvironment &) = default;
    TLandscapeEnvironment &operator=(const TLandscapeEnvironment &) = default;

    void Init(const char *szFilename);
    // Draws the sky (if one was loaded, fogged when m_FogWithSky), the particles (if switched on,
    // fogged when m_FogWithParticles), and leaves fog on or off as configured. The sky sets its
    // own projection and GL state; all of it but the fog is the caller's again afterwards.
    // a and b go to TParticle::Render unchanged.
    void Render(const IVector3D *a, const IVector3D *b);
    void UseFogWithSky(bool on);
    void UseFogWithParticles(bool on);
    void UseParticles(bool on);

    bool m_UseFog;
    bool m_FogWithParticles;
    bool m_FogWithSky;
    bool m_UseParticles;
    bool m_UseSkySystem;
    float m_FogDensity;
    float m_FogEnd;
    float m_FogStart;
    float m_FogColor[3];
    std::shared_ptr<TFog> m_pFog;
    std::shared_ptr<TParticle> m_pParticle;
    std::shared_ptr<TSkySystem> m_pSkySystem;
    TTimer *m_pTimer;
};
