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
// no depth or stencil writes, a modulated single-level texture with colour of its own, laid on
// the sprite by its own coordinates, no other texture unit, shader or secondary colour); otherwise
// nothing is clipped.
//
// For many small sprites, GlowCubeBegin/GlowCubeSprite/GlowCubeEnd clip the geometry instead:
// six clip planes (none of them on already: the caller's own would be lost) bound the cube around the lit
// part of squares drawn through the sprite's centre in its XY, XZ and YZ planes. The renderer cuts the
// triangles before rasterising, with no change of rasteriser state per sprite; the cut triangles' attributes
// are interpolated anew, so a pixel may come out one level apart where the division rounds the other way.
#pragma once

// On by default; off draws every sprite whole (for comparisons in tests and benchmarks).
extern bool gGlowClipping;

void GlowClipBegin();
// The sprite is the square of half size `half` in the plane z = 0 of the current modelview
// matrix. Each call changes the scissor box, which costs the renderer a state change: worth it
// for the ring's few large sprites, not for the knot's hundreds of small ones.
void GlowClipSprite(float half);
void GlowClipEnd();

void GlowCubeBegin();
// The sprite's squares have half size `half` about the origin of the current modelview matrix.
void GlowCubeSprite(float half);
void GlowCubeEnd();
