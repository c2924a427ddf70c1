// The show's animated creature: builds the MD2 model and its skin and writes them, packed,
// as "ogrem.paq" and "ogre.paq" into the show directory.
#pragma once

#include <string>
#include <vector>

#include "md2writer.h"

// previewDir may be empty; when set, review renders go there. False with a message on failure.
bool GenerateModelFiles(const std::string &showDir, const std::string &previewDir);

struct OgreAssets {
    Md2Model model;                  // 198 frames in the usual player layout, file axes
    std::vector<unsigned char> skin; // RGB, OGRE_SKIN_SIZE square, row 0 is texture row t = 0
};
constexpr int OGRE_SKIN_SIZE = 256;

// The creature and its skin, the same on every call.
OgreAssets BuildOgre();

// The skin as a TGA file image whose rows reach OpenGL in the texture-coordinate order, since
// the texture loader hands a TGA's rows over as they are stored.
std::vector<unsigned char> EncodeOgreSkinTga(const std::vector<unsigned char> &skin);
