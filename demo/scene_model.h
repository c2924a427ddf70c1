// The animated model scene's own state, for the start-up step that loads the model and for tests
// that drive the scene frame by frame.
#pragma once

struct IMd2Mesh;

// First and last frame of the looped stretch; the last pair drawn is (LAST, LAST + 1).
constexpr int MODEL_LOOP_FIRST = 127;
constexpr int MODEL_LOOP_LAST = 155;

// Loads an unpacked model file into the scene (replacing any earlier one). False, with one line
// on stderr, when the file is missing, damaged or too short for the looped stretch.
bool ModelSceneLoad(const char *fileName);

const IMd2Mesh *ModelSceneMesh();
int ModelSceneFrame();
float ModelSceneBlend();
// Back to the first frame of the stretch with no blend, as at the start of a show.
void ModelSceneRestart();
