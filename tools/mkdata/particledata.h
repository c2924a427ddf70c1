// The engine's particle and environment data: the six particle configurations under
// "data/config/particles/<type>/", their TGA sprites under "data/textures/particles/" (read
// directly by the engine's loader, so not packed), and the environment "landscape.cfg" under
// "data/config/environment/" with fog and the show's sky configuration.
#pragma once

#include <string>

#include "showwriter.h"

bool WriteParticleData(ShowWriter &writer, std::string *error);
