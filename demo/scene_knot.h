// The knot of crossed quads: its state record, open so tests and benchmarks can set and read it.
#pragma once

constexpr int KNOT_SPRITES = 341;
constexpr int KNOT_LIST_XY = 1000; // display lists of the three crossed squares
constexpr int KNOT_LIST_XZ = 1001;
constexpr int KNOT_LIST_YZ = 1002;
constexpr int KNOT_THRESHOLDS = 4;
extern const float KNOT_THRESHOLD_TIMES[KNOT_THRESHOLDS]; // 55.0, 55.3, 56.0, 56.3 s
constexpr float KNOT_WOBBLE_FROM = 57.5f;

struct IKnotPath {
    float xOffset[KNOT_SPRITES], xAmplitude[KNOT_SPRITES];
    float yOffset[KNOT_SPRITES], yAmplitude[KNOT_SPRITES];
    float zOffset[KNOT_SPRITES], zAmplitude[KNOT_SPRITES];
};

struct IKnotState {
    float spin;       // degrees
    float wobble;     // seconds of wobbling lens
    float ax, ay, az; // degrees, from the one-shot re-orientations
    bool fired[KNOT_THRESHOLDS];
};

extern IKnotPath gKnotPath;
extern IKnotState gKnotState;

// Binds the glow sprite that the knot, the strobe and the ring add up, sampled bilinearly from
// its full-size image.
void BindGlowSprite();
