// The show's assets as the start-up and the scenes share them: packed textures unpacked to
// temporary files and loaded, the greeting names, and the tracking that removes every temporary
// file at any exit (normal end, error exit, SIGINT/SIGTERM/SIGHUP). All names are relative to
// the show directory.
//
//   TrackTemporaryFiles({"tex.tga", ...});   // once, before anything is unpacked
//   long name = LoadPackedTexture("logo01");   // logo01.paq -> logo01.tga -> texture, file gone
#pragma once

#include <string>
#include <vector>

// Every name the start-up may write; each is removed at any exit, and again by RemoveTemporaryFiles.
void TrackTemporaryFiles(const std::vector<std::string> &names);
// Removes every tracked temporary file that is still there.
void RemoveTemporaryFiles();
// Called last by the start-up's signal handler, just before the process ends, so that a tool
// running the show can remove its own temporary files too. Must be async-signal-safe.
void SetSignalCleanUp(void (*cleanUp)());

// One line "kaleidra: <text>" on stderr and exit code 1; the exit handler removes what was written.
[[noreturn]] void DataError(const std::string &text);

// Unpacks a packed file; any failure ends the program with one line saying what went wrong.
void UnpackOrExit(const std::string &packed, const std::string &target);
// Unpacks "<stem>.paq" to "<stem>.tga" the same way.
void UnpackToTga(const std::string &stem);
// TTexture::Load("<stem>.tga", 2, 2, 1).
long LoadTga(const std::string &stem);
// Deletes "<stem>.tga".
void DeleteTga(const std::string &stem);
// The three in a row: the usual way a packed texture is loaded.
long LoadPackedTexture(const std::string &stem);

// The 39 greeting names, in show order.
int GreetingCount();
const char *GreetingName(int index);
