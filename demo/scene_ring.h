// The spinning ring: its state record, open so tests and benchmarks can set and read it.
#pragma once

constexpr int RING_BAND_STEPS = 19;  // band angles 0, 20, ..., 360 degrees
constexpr int RING_CURVE_STEPS = 35; // curve steps 0, 10, ..., 340
constexpr int RING_SPRITES = 36;
constexpr float RING_HEADING_SECONDS = 0.5f;

struct IRingState {
    float frameCounter; // degrees of tumble, one per drawn frame
    int headingCounter;
    float heading; // degrees about y
};

extern IRingState gRingState;

// A point of the band: the knot curve at angle a (radians) scaled for band angle c (degrees).
void RingBandPoint(double a, double c, double out[3]);
