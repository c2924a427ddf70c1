// Instruments of the show's music, synthesised in code: drums (kick, snare, hats, crash), tonal
// voices (bass, pad, lead, pluck, bell) and a noise riser. Every result is a ready XM instrument:
// 16-bit sample with fades or seamless integer-cycle loops, volume envelope with sustain and a
// fadeout for the release, tuned so that a stored note plays its true pitch (C-4 = middle C).
#pragma once

#include "xmwriter.h"

#include <map>
#include <string>
#include <vector>

// Tunables a score may set on an instrument; each kind reads the ones that make sense for it.
//   vol      default sample volume 0..64
//   pan      0 (left) .. 255 (right), 128 centre
//   attack   seconds to full level (tonal kinds), 0..4
//   release  seconds of fade after a key off, 0.01..8
//   decay    seconds, the kind's main decay (drum tail, filter sweep, pluck fade, riser length),
//            0.01..8
//   bright   0..1, filter opening / brightness
//   detune   0..2, spread of the detuned oscillators (pad, lead)
using SynthParams = std::map<std::string, double>;

struct ISynthParam {
    const char *name;
    double lo, hi;
};

const std::vector<std::string> &SynthKinds();
// The setting of that name with its allowed range, or null.
const ISynthParam *FindSynthParam(const std::string &name);

// Builds the instrument; kind must be one of SynthKinds() (throws XmError otherwise).
XmInstrument SynthesizeInstrument(const std::string &name, const std::string &kind,
                                  const SynthParams &params);
