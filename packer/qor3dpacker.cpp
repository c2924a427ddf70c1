#include "qor3dpacker.h"

// Placeholder until the codec is in.
void qor3DPacker::Compress(char *, char *) {}
void qor3DPacker::Decompress(char *, char *) {}
