#include "demo.h"
#include <GL/gl.h>

// Placeholder until the scene is built.
void SceneLandscape() {}
void LandscapeSetUp() {}
