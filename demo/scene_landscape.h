// The landscape scene's jump state, read by tests.
#pragma once

int LandscapeGreetingIndex();
float LandscapeJumpX();
float LandscapeJumpZ();
