// The show's animated creature: builds the MD2 model and its skin and writes them, packed,
// as "ogrem.paq" and "ogre.paq" into the show directory.
#pragma once

#include <string>

// previewDir may be empty; when set, review renders go there. False with a message on failure.
bool GenerateModelFiles(const std::string &showDir, const std::string &previewDir);
