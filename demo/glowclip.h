// Scissor boxes around the lit part of the glow sprites. The glow is black towards its edges,
// and a black texel adds nothing under additive blending, yet a software renderer still shades
// every covered pixel. Before each sprite, GlowClipSprite() limits drawing to the screen box
// of the part of the sprite whose texels can be lit, so the picture stays exactly the same.
//
//   GlowClipBegin();            // after binding the glow and setting the blend state
//   for each sprite: set its matrix; GlowClipSprite(half, cube); draw it;
//   GlowClipEnd();
//
// Begin checks that leaving pixels out cannot change the colour (additive blending, no fog,
// no depth or stencil writes, a modulated single-level texture); otherwise nothing is clipped.
#pragma once

// On by default; off draws every sprite whole (for comparisons in tests and benchmarks).
extern bool gGlowClipping;

void GlowClipBegin();
// The sprite is the square of half size `half` in the plane z = 0 of the current modelview
// matrix, or with `cube` the three crossed squares of that size around its origin.
void GlowClipSprite(float half, bool cube);
void GlowClipEnd();
