#include "startup.h"

// Placeholder until the data set and its loaders are in.
bool PrepareBeforeWindow() { return true; }
void PrepareWithContext() {}
void StartMusic() {}
void StopMusic() {}
void RemoveTemporaryFiles() {}
