// Runs the demo's own code on a virtual clock in an offscreen GL context (800 x 600 unless asked
// otherwise; the picture is drawn at that size) and captures frames at chosen show times. Used by
// the shot and capture tools and by the scene tests.
//
//   std::vector<ShowCapture> frames;
//   ShowRunOptions options;                        // 60 fps, with the start-up steps
//   RunShowVirtual({4.0f, 8.0f}, options, &frames); // cwd must hold the data set
//
// Show times advance in steps of 1/fps; every requested time is also visited exactly. With the
// start-up steps the run works in a private copy of the current directory, so parallel runs
// never share temporary files; the copy is removed at the end, on error exits and on
// SIGINT/SIGTERM/SIGHUP; copies left by a killed run are removed by the next one. When
// $KALEIDRA_PHASE_LOG names a file, the run appends "copy", "start-up" and "frames" to it as it
// reaches each phase (for tests that act at a known point).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct ShowCapture {
    float time = 0.0f;
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // top row first
};

// Called after every frame's RenderFrame, before the swap, with the frame's show time.
using FrameHook = std::function<void(float showTime)>;

struct ShowRunOptions {
    int fps = 60;
    bool prepare = true;           // run the start-up steps (data set in the current directory)
    float endTime = -1.0f;         // stop after this show time; default: the last requested time
    int width = 800, height = 600; // the screen size the show is told and drawn at
    FrameHook hook;
    // Frames (counted as the hook counts them, from 0) that advance the show without drawing:
    // every scene runs, nothing is rasterised, the hook is still called.
    long skipFrames = 0;
    // Rasterise only the wanted frames; the others run every scene as above. Nothing the show
    // draws reads an earlier frame's pixels, so the wanted frames come out the same.
    bool drawWantedOnly = false;
    // Samples per pixel of the offscreen colour buffer (0 = none). The frames read back are
    // resolved; the run fails when the driver refuses the count.
    int samples = 0;
};

// Opens the offscreen context (forcing SDL's offscreen driver), runs, captures. False with a
// message on stderr when no context can be made.
bool RunShowVirtual(const std::vector<float> &times, const ShowRunOptions &options,
                    std::vector<ShowCapture> *out);

// Reads the current back buffer as RGB, top row first.
ShowCapture ReadFrame(float time, int width, int height);
