// Start-up of the show: the data steps before the window, the ones that need the GL context,
// and the music around the loop. Scene set-up hooks are called at their fixed steps.
//
// Every temporary file the start-up writes is removed right after use, and again (if still
// there) at any exit; see assets.h, which the scenes use for their textures.
#pragma once

// Steps before the window exists. False (after one clear message) when data is missing.
bool PrepareBeforeWindow();
// Multisampling the settings ask for, as GLApplication::SetMultisampling takes it; read by
// PrepareBeforeWindow.
int SettingsMultisampling();
// Steps that need the GL context, in their fixed order, then the scenes' warm-up.
void PrepareWithContext();
// Draws a frame of each scene into the back buffer and clears it again, so that the renderer
// compiles and fetches what the scenes need before the show rather than at each cut. Leaves
// every scene value and all GL state as it found them.
void WarmUpScenes();
// On by default; off only to compare the show without the warm-up.
extern bool gWarmUpScenes;
// Music: load and start right before the loop; stop and remove its file after it.
void StartMusic();
void StopMusic();
