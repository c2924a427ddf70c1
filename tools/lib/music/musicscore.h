// The music score: a small line-based text a person writes and reads (content/music/score.txt).
//
//   title NAME                      module name (up to 20 characters)
//   speed N                         ticks per row (default 6); a bar has 16 rows of sixteenth notes
//   instrument NAME KIND [KEY VALUE]...   a synthesised instrument (see musicsynth.h)
//   track NAME INSTRUMENT [voices N] [vol V] [low NOTE] [note NOTE] [echo TRACK] [delay STEPS]
//                                   a line of the song on N channels (N > 1: chords); an echo
//                                   track repeats TRACK's notes STEPS steps later (default 3)
//   part NAME [BARS]                a named block of BARS bars (default 1); the lines below it are
//     TRACK STEP STEP ...           steps of one track, sixteen per bar, several lines append;
//                                   a shorter line repeats to fill the part
//   section NAME SECONDS            a section that starts at this show time; its tempo is fitted so
//     play [Nx] PART [+ PART]... [up|down N]
//                                   that the next section (or `end`) starts on time; up / down
//                                   transpose the notes and chords (not x / X / o) by N semitones
//   end SECONDS                     where the song ends
//
// Steps: `.` nothing, `^` release, `x` / `X` / `o` the track's note (normal, accent, ghost), a
// note such as `A4`, `C#5`, `Bb2` (C4 is middle C), or on chord tracks a chord such as `Am`,
// `F`, `Cmaj7`, `Gsus4`, `E7` (tones it shares with the chord before keep sounding). Suffixes: `:V` velocity
// 0..64, `!EPP` an XM effect (letter or digit E, two hex digits PP), e.g. `A4:40!437`, `.!A04`. `STEP*N`
// repeats a step N times; a lone `|` marks a bar line for the reader. A word starting with `#` begins a
// comment.
#pragma once

#include "musicsynth.h"

#include <stdexcept>
#include <string>
#include <vector>

constexpr int SCORE_STEPS_PER_BAR = 16;
constexpr int SCORE_STEPS_PER_BEAT = 4;

// A user error in the score; what() reads "FILE:LINE: what is wrong".
class ScoreError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

enum class EStep { E_EMPTY, E_NOTE, E_OFF, E_CHORD };

struct IScoreStep {
    EStep kind = EStep::E_EMPTY;
    std::vector<int> midi; // one note, or the voiced notes of a chord
    int velocity = -1;     // 0..64, -1 = not given
    int effect = -1;       // XM effect number, -1 = none
    int param = 0;
    bool fixedPitch = false; // x / X / o: the track's own note, never transposed
    int line = 0;
};

struct IScoreInstrument {
    std::string name, kind;
    SynthParams params;
    int line = 0;
};

struct IScoreTrack {
    std::string name;
    int instrument = 0; // index into IScore::instruments
    int voices = 1;
    int volume = 64;
    int low = 55;    // chords are voiced upwards from this MIDI note
    int note = 60;   // the note of x / X / o steps
    int echoOf = -1; // plays track echoOf's steps, delay steps later
    int delay = 3;
    int line = 0;
};

struct IScorePart {
    std::string name;
    int bars = 1;
    std::vector<std::vector<IScoreStep>> tracks; // per track; empty when the part leaves it out
    int line = 0;
};

struct IScoreBar {
    std::vector<std::pair<int, int>> parts; // (part index, bar within the part)
    int transpose = 0;                      // semitones added to its notes and chords
    int line = 0;
};

struct IScoreSection {
    std::string name;
    double start = 0.0;
    std::vector<IScoreBar> bars;
    int line = 0;
};

struct IScore {
    std::string source; // file name used in messages
    std::string title = "untitled";
    int speed = 6;
    double end = 0.0;
    int endLine = 0;
    std::vector<IScoreInstrument> instruments;
    std::vector<IScoreTrack> tracks;
    std::vector<IScorePart> parts;
    std::vector<IScoreSection> sections;
};

IScore ParseScore(const std::string &text, const std::string &source);

// Throws ScoreError naming source and line.
[[noreturn]] void ScoreFail(const std::string &source, int line, const std::string &what);
