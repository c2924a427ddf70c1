// Start-up of the show: the data steps before the window, the ones that need the GL context,
// and the music around the loop. Each scene adds its own set-up step here.
#pragma once

// Steps before the window exists. Returns false (after one clear message) when data is missing.
bool PrepareBeforeWindow();
// Steps that need the GL context, in their fixed order.
void PrepareWithContext();
// Music: load and start right before the loop; stop and remove its file after it.
void StartMusic();
void StopMusic();
// Removes every temporary file the start-up may have left (error paths, early exits).
void RemoveTemporaryFiles();
