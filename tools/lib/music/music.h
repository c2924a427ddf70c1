// The show's music: the plain-text score, synthesised instruments and the XM module writer.
//
//   musicmodule.h  compose the module from content/music/score.txt
//   musicsynth.h   the instruments
//   xmwriter.h     the XM file writer
#pragma once

#include "musicmodule.h"
#include "musicsynth.h"
#include "xmwriter.h"
