#include "ogremodel.h"

#include <cstdio>

// Placeholder until the model generator is in.
bool GenerateModelFiles(const std::string &, const std::string &)
{
    std::fprintf(stderr, "mkdata: the model generator is not built yet; no ogrem.paq/ogre.paq\n");
    return true;
}
