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
// Steps that need the GL context, in their fixed order.
void PrepareWithContext();
// Music: load and start right before the loop; stop and remove its file after it.
void StartMusic();
void StopMusic();
