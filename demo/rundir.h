// The run directory: where the start-up may write its temporary files.
//
// The show reads its data by relative names and unpacks each packed file next to it. When the
// data directory cannot be written (an installed, read-only copy), the start-up moves to a private
// mirror of it instead: a directory of mode 0700 under $XDG_RUNTIME_DIR (or $TMPDIR, or /tmp) in
// which every data file is a symbolic link to the original, so every name the loaders use still
// works. The mirror is removed at exit, on error exits and on SIGINT/SIGTERM/SIGHUP.
#pragma once

// Makes the current directory one the start-up can write to. False (after one clear message)
// when neither the data directory nor a private mirror of it can be used.
bool EnterWritableRunDirectory();
// The private mirror, or "" when the show runs in its own data directory.
const char *PrivateRunDirectory();
// Removes the mirror; async-signal-safe, for the start-up's signal handler.
void RemovePrivateRunDirectoryNow();
