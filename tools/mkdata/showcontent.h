// Reads the show's hand-written texts from the content folder, checking each file's shape so a
// mistake is reported with the file's name instead of showing up as a broken picture.
#pragma once

#include <string>

#include "images/images.h"

bool ReadShowTexts(const std::string &contentDir, ShowTexts *texts, std::string *error);

// True when name can serve as a greeting's file name: letters, digits, '-' and '_' only.
bool IsGreetingName(const std::string &name);
