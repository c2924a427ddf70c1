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
struct IParticleBitmappedExplosions {
    float frame;
};

struct IParticleBubbles {
    float wobble;
};

struct IParticleRain {
};

struct IParticleSmoke {
    float growth;
};

struct IParticleSnow {
    float drift, swing, phase;
};

struct IParticleSparks {
    float brightness, decay, length, width;
    IVector3D tail;
    float gravity, bounce, age;
};

// Default records. Lines 17 and on of the configuration file, after the common sixteen.

// Line 17: second, line 18: first.
struct IParticleBitmappedExplosionsDefaultInfo {
    float first;
    float second;
};

// Line 17: flag ("TRUE" exactly), 18: second, 19-21: vector, 22: third, 23: first.
struct IParticleBubblesDefaultInfo {
    float first;
    float second;
    float third;
    IVector3D vector;
    bool flag;
    float fourth; // not read from the file; zero when the reader creates the record
};

struct IParticleRainDefaultInfo {
};

// Line 17: flag ("TRUE" exactly), 18: second, 19: first, 20-22: vector, 23: third.
struct IParticleSmokeDefaultInfo {
    float first;
    float second;
    float third;
    IVector3D vector;
    bool flag;
};

// Not created by the reader: snow has no default record in its entry.
struct IParticleSnowDefaultInfo {
    float value;
    IVector3D vector;
};

// Not created by the reader either.
struct IParticleSparksDefaultInfo {
};

class TParticleBitmappedExplosions
{
  public:
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    void Transform(IParticleContainer *container);
    void Render(const IParticleContainer *container);
};

class TParticleBubbles
{
  public:
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    void Transform(IParticleContainer *container);
    void Render(const IParticleContainer *container);
};

class TParticleRain
{
  public:
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    void Transform(IParticleContainer *container);
    void Render(const IParticleContainer *container);
};

class TParticleSmoke
{
  public:
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    void Transform(IParticleContainer *container);
    void Render(const IParticleContainer *container);
};

class TParticleSnow
{
  public:
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    void Transform(IParticleContainer *container);
    void Render(const IParticleContainer *container);
};

class TParticleSparks
{
  public:
    void Init(IParticleContainer *container, const IParticleDefaultInfo *defaults);
    void Transform(IParticleContainer *container);
    void Render(const IParticleContainer *container);
};
