// Start-up of the show: the data steps before the window, the ones that need the GL context,
// and the music around the loop. Scene set-up hooks are called at their fixed steps.
//
// Every temporary file the start-up writes is removed right after use, and again (if still
// there) at any exit: normal end, error exit, or SIGINT/SIGTERM/SIGHUP.
#pragma once

#include <string>

// Steps before the window exists. False (after one clear message) when data is missing.
bool PrepareBeforeWindow();
// Steps that need the GL context, in their fixed order.
void PrepareWithContext();
// Music: load and start right before the loop; stop and remove its file after it.
void StartMusic();
void StopMusic();
// Removes every temporary file the start-up may have left.
void RemoveTemporaryFiles();

// Helpers for scene set-up (all names relative to the show directory):
// unpack a packed file; any failure ends the program with one line saying what went wrong.
void UnpackOrExit(const std::string &packed, const std::string &target);
// unpack "<stem>.paq" to "<stem>.tga"; a damaged file ends the program with a clear message.
void UnpackToTga(const std::string &stem);
// TTexture::Load("<stem>.tga", 2, 2, 1).
long LoadTga(const std::string &stem);
// Delete "<stem>.tga".
void DeleteTga(const std::string &stem);
// The three in a row: the usual way a packed texture is loaded.
long LoadPackedTexture(const std::string &stem);

// The 39 greeting names, in show order.
int GreetingCount();
const char *GreetingName(int index);
