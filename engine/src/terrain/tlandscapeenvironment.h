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

// A landscape's fog, particles and sky, read from one file.
class TLandscapeEnvironment
{
  public:
    // timer drives the sky's drift and goes to the particle system; it is not owned.
    explicit TLandscapeEnvironment(TTimer *timer);
    ~TLandscapeEnvironment(); // frees what no copy still holds
    // Copies share the fog, particle system and sky; each is freed with its last holder.
    TLandscapeEnvironment(const TLandscapeEnvironment &) = default;
    TLandscapeEnvironment &operator=(const TLandscapeEnvironment &) = default; // shares, as copies do

    // Reads the file (a name under "data//config//environment//") from a clean state, so nothing
    // of an earlier file stays; null is reported by assertion and leaves everything off.
    void Init(const char *szFilename);
    // Draws the sky (if one was loaded, fogged when m_FogWithSky), the particles (if switched on,
    // fogged when m_FogWithParticles), and leaves fog on or off as configured. The sky sets its
    // own projection and GL state; all of it but the fog is the caller's again afterwards.
    // a and b go to TParticle::Render unchanged.
    void Render(const IVector3D *a, const IVector3D *b);
    void UseFogWithSky(bool on);       // sets m_FogWithSky
    void UseFogWithParticles(bool on); // sets m_FogWithParticles
    void UseParticles(bool on);        // sets m_UseParticles (off until switched on)

    bool m_UseFog;                            // the file's USE_FOG
    bool m_FogWithParticles;                  // the file's USE_FOG_WITH_PARTICLES
    bool m_FogWithSky;                        // the file's USE_FOG_WITH_SKY
    bool m_UseParticles;                      // particles drawn by Render
    bool m_UseSkySystem;                      // the file's USE_SKYSYSTEM, with a sky name read
    float m_FogDensity;                       // as read (linear fog does not use it)
    float m_FogEnd;                           // eye distance of full fog
    float m_FogStart;                         // eye distance where fog starts
    float m_FogColor[3];                      // red, green, blue, 0 to 1
    std::shared_ptr<TFog> m_pFog;             // the fog front
    std::shared_ptr<TParticle> m_pParticle;   // the particle system
    std::shared_ptr<TSkySystem> m_pSkySystem; // the sky
    TTimer *m_pTimer;                         // the clock, not owned
};
