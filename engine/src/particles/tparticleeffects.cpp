/*
 * Defines Init, Transform and Render for six effect handlers, grouped by type, all with empty
 * bodies. A call returns at once and leaves the container, its particle array and the default
 * record as they were. No handler keeps a pointer it is given, so these bodies need no order of
 * calls.
 */
#include "tparticleeffects.h"

// Empty hooks: TParticle calls them at the right moments, and they draw and move nothing.

void TParticleBitmappedExplosions::Init(IParticleContainer *, const IParticleDefaultInfo *) {}
void TParticleBitmappedExplosions::Transform(IParticleContainer *) {}
// The const covers the container's own fields only; the particles behind its shared pointer stay
// writable.
void TParticleBitmappedExplosions::Render(const IParticleContainer *) {}

void TParticleBubbles::Init(IParticleContainer *, const IParticleDefaultInfo *) {}
void TParticleBubbles::Transform(IParticleContainer *) {}
void TParticleBubbles::Render(const IParticleContainer *) {}

void TParticleRain::Init(IParticleContainer *, const IParticleDefaultInfo *) {}
void TParticleRain::Transform(IParticleContainer *) {}
void TParticleRain::Render(const IParticleContainer *) {}

void TParticleSmoke::Init(IParticleContainer *, const IParticleDefaultInfo *) {}
void TParticleSmoke::Transform(IParticleContainer *) {}
void TParticleSmoke::Render(const IParticleContainer *) {}

void TParticleSnow::Init(IParticleContainer *, const IParticleDefaultInfo *) {}
void TParticleSnow::Transform(IParticleContainer *) {}
void TParticleSnow::Render(const IParticleContainer *) {}

void TParticleSparks::Init(IParticleContainer *, const IParticleDefaultInfo *) {}
void TParticleSparks::Transform(IParticleContainer *) {}
void TParticleSparks::Render(const IParticleContainer *) {}
