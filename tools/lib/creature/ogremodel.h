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

// The model scene looks at the creature from 25 units away and 15 above its origin, always from
// the same side, while the view sweeps across it. Scales, turns and moves every frame so that the
// scene's loop (frames 127 to 156) stands whole in that view, OGRE_STAGE_HEIGHT tall, centred at
// eye height and turned nearly into profile, facing the way it crosses the screen.
void PlaceOgreForModelScene(Md2Model &model);
constexpr float OGRE_STAGE_HEIGHT = 23.0f;

// The skin as a TGA file image whose rows reach OpenGL in the texture-coordinate order, since
// the texture loader hands a TGA's rows over as they are stored.
std::vector<unsigned char> EncodeOgreSkinTga(const std::vector<unsigned char> &skin);
