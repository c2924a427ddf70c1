// The six particle effect types: for each a handler that TParticle calls, a per-particle record
// and the default record its configuration file fills.
//
// The handlers are hooks: TParticle::Add calls Init once per added container of the type with the
// type's defaults, TParticle::Render calls Render once per frame per container (bubbles to
// sparks; bitmapped explosions are never drawn by it), and Transform is for the caller. The hooks
// are empty: they give a program the calls at the right moments, and the engine reads no field of
// the per-particle records, so nothing is drawn for a particle container.
//
// Default records are filled from the type's configuration file (see tparticle.h), in the line
// order listed beside each; bubbles and smoke read the same seven lines in different orders.
#pragma once

#include "tvector.h"

struct IParticleContainer;
struct IParticleDefaultInfo;

// Per-particle records: plain data, left uninitialised by default construction.
// A bitmapped explosion's particle.
struct IParticleBitmappedExplosions {
    float frame; // the animation frame shown, for the program's own drawing
};

// A bubble's particle.
struct IParticleBubbles {
    float wobble; // sideways sway, for the program's own drawing
};

// A rain drop's particle: nothing beyond IParticle.
struct IParticleRain {
};

// A smoke puff's particle.
struct IParticleSmoke {
    float growth; // how fast the puff grows, for the program's own drawing
};

// A snow flake's particle; the fields are the program's, in its own units.
struct IParticleSnow {
    float drift; // sideways drift
    float swing; // width of the flake's swing
    float phase; // where in its swing the flake is
};

// A spark's particle; the fields are the program's, in its own units.
struct IParticleSparks {
    float brightness; // current brightness
    float decay;      // brightness lost per unit of time
    float length;     // streak length
    float width;      // streak width
    IVector3D tail;   // where the streak ends
    float gravity;    // downward pull
    float bounce;     // share of speed kept at a bounce
    float age;        // time alive
};

// Default records. Lines 17 and on of the configuration file, after the common sixteen.

// Line 17: second, line 18: first.
struct IParticleBitmappedExplosionsDefaultInfo {
    float first;  // line 18
    float second; // line 17
};

// Line 17: flag ("TRUE" exactly), 18: second, 19-21: vector, 22: third, 23: first.
struct IParticleBubblesDefaultInfo {
    float first;      // line 23
    float second;     // line 18
    float third;      // line 22
    IVector3D vector; // lines 19 to 21
    bool flag;        // line 17 is exactly "TRUE"
    float fourth;     // not read from the file; zero when the reader creates the record
};

// Rain has no lines of its own.
struct IParticleRainDefaultInfo {
};

// Line 17: flag ("TRUE" exactly), 18: second, 19: first, 20-22: vector, 23: third.
struct IParticleSmokeDefaultInfo {
    float first;      // line 19
    float second;     // line 18
    float third;      // line 23
    IVector3D vector; // lines 20 to 22
    bool flag;        // line 17 is exactly "TRUE"
};

// Not created by the reader: snow has no default record in its entry.
struct IParticleSnowDefaultInfo {
    float value;      // the program's own
    IVector3D vector; // the program's own
};

// Not created by the reader either.
struct IParticleSparksDefaultInfo {
};

// The hooks for bitmapped explosions; each does nothing.
class TParticleBitmappedExplosions
{
  public:
    // Called by TParticle::Add for a new container, with the type's defaults (never without them).
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    // For the program to call; never called by the engine.
    void Transform(IParticleContainer *container);
    // For the program to call: TParticle::Render does not draw bitmapped explosions.
    void Render(const IParticleContainer *container);
};

// The hooks for bubbles; each does nothing.
class TParticleBubbles
{
  public:
    // Called by TParticle::Add for a new container, with the type's defaults (never without them).
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    // For the program to call; never called by the engine.
    void Transform(IParticleContainer *container);
    // Called by TParticle::Render once a frame per registered container of the type.
    void Render(const IParticleContainer *container);
};

// The hooks for rain; each does nothing.
class TParticleRain
{
  public:
    // Called by TParticle::Add for a new container, with the type's defaults (never without them).
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    // For the program to call; never called by the engine.
    void Transform(IParticleContainer *container);
    // Called by TParticle::Render once a frame per registered container of the type.
    void Render(const IParticleContainer *container);
};

// The hooks for smoke; each does nothing.
class TParticleSmoke
{
  public:
    // Called by TParticle::Add for a new container, with the type's defaults (never without them).
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    // For the program to call; never called by the engine.
    void Transform(IParticleContainer *container);
    // Called by TParticle::Render once a frame per registered container of the type.
    void Render(const IParticleContainer *container);
};

// The hooks for snow; each does nothing.
class TParticleSnow
{
  public:
    // Called by TParticle::Add for a new container, with the type's defaults (never without them).
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    // For the program to call; never called by the engine.
    void Transform(IParticleContainer *container);
    // Called by TParticle::Render once a frame per registered container of the type.
    void Render(const IParticleContainer *container);
};

// The hooks for sparks; each does nothing.
class TParticleSparks
{
  public:
    // Called by TParticle::Add for a new container, with the type's defaults (never without them).
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    // For the program to call; never called by the engine.
    void Transform(IParticleContainer *container);
    // Called by TParticle::Render once a frame per registered container of the type.
    void Render(const IParticleContainer *container);
};
