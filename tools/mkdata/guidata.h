// The font and GUI part of the data set, for programs that use the engine's bitmap fonts and GUI
// widgets: a 16 x 16-cell font texture with a plain and a gradient font description, and a small
// GUI (background, panel, two buttons with hover textures, a check box) with their description
// files, under data/fonts/ and data/gui/.
#pragma once

#include <string>

#include "showwriter.h"

bool WriteFontAndGuiData(ShowWriter &writer, std::string *error);
