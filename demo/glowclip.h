// Scissor boxes around the lit part of the glow sprites. The glow is black towards its edges,
// and a black texel adds nothing under additive blending, yet a software renderer still shades
// every covered pixel. Before each sprite, GlowClipSprite() limits drawing to the screen box
// of the part of the sprite whose texels can be lit, so the picture stays exactly the same.
//
//   GlowClipBegin();            // after binding the glow and setting the blend state
//   for each sprite: set its matrix; GlowClipSprite(half); draw it;
//   GlowClipEnd();
//
// Begin checks that leaving pixels out cannot change the colour (additive blending, no fog,
// no depth or stencil writes, a modulated single-level texture); otherwise nothing is clipped.
#pragma once

// On by default; off draws every sprite whole (for comparisons in tests and benchmarks).
extern bool gGlowClipping;

void GlowClipBegin();
// The sprite is the square of half size `half` in the plane z = 0 of the current modelview
// matrix. Each call changes the scissor box, which costs the renderer a state change: worth it
// for the ring's few large sprites, not for the knot's hundreds of small ones.
void GlowClipSprite(float half);
void GlowClipEnd();
