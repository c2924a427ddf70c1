/*
 * Reads the plain-text score into an IScore, or throws a ScoreError with source and line at the
 * first mistake. ParseScore splits each line into words and picks a handler by the first one; the
 * Context they share holds the line number and the part or section that is open, which decides
 * where track and play lines go. Names are stored as indices into the score's lists, so a thing
 * must be defined before it is used. After the last line, short track lines are repeated to fill
 * their parts and empty sections are refused, and the composer depends on both.
 */
#include "musicscore.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace
{

// New instruments, tracks, parts and sections may not take these names. ParseScore tests keywords
// before tracks, so the lines of a track called "play" would never reach it; a new keyword belongs
// in both places.
const char *const KEYWORDS[] = {"title", "speed", "instrument", "track", "part", "section", "play", "end"};

// Intervals are semitones above the root, with the root itself first.
struct ChordShape {
    const char *suffix;
    std::vector<int> intervals;
};

// Longer suffixes first so "maj7" is not read as "m" + "aj7".
const ChordShape CHORDS[] = {
    {"madd9", {0, 3, 7, 14}}, {"maj7", {0, 4, 7, 11}}, {"add9", {0, 4, 7, 14}}, {"sus2", {0, 2, 7}},
    {"sus4", {0, 5, 7}},      {"dim", {0, 3, 6}},      {"aug", {0, 4, 8}},      {"m7", {0, 3, 7, 10}},
    {"m6", {0, 3, 7, 9}},     {"m9", {0, 3, 7, 14}},   {"7", {0, 4, 7, 10}},    {"6", {0, 4, 7, 9}},
    {"5", {0, 7, 12}},        {"m", {0, 3, 7}},        {"", {0, 4, 7}},
};

// At most one of part and section is open: a part line closes the section and a section line
// closes the part. Both start at -1, so steps or play lines that come too early are refused.
struct Context {
    IScore &score;
    int line = 0;
    int part = -1;    // part whose track lines follow
    int section = -1; // section whose play lines follow

    [[noreturn]] void fail(const std::string &what) const { ScoreFail(score.source, line, what); }
};

std::vector<std::string> Words(const std::string &raw)
{
    // Splitting at white space also drops the carriage return of a line that ends in CR LF.
    std::istringstream in(raw);
    std::vector<std::string> words;
    // A comment starts with a word beginning with '#'; inside a word '#' is a sharp (G#5).
    for (std::string w; in >> w && w[0] != '#';)
        words.push_back(w);
    return words;
}

bool IsKeyword(const std::string &w)
{
    return std::find(std::begin(KEYWORDS), std::end(KEYWORDS), w) != std::end(KEYWORDS);
}

double Number(const Context &c, const std::string &w, const char *what)
{
    char *end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    // The whole word must be used up, so "12x" fails. strtod also accepts "inf" and "nan", which
    // the last test turns away.
    if (w.empty() || *end != '\0' || !std::isfinite(v))
        c.fail(std::string(what) + " \"" + w + "\" is not a number");
    return v;
}

int Integer(const Context &c, const std::string &w, const char *what, int lo, int hi)
{
    const double v = Number(c, w, what);
    // The range is tested before the conversion, so the cast to int cannot overflow. Since the
    // value is read as a double, "4.0" passes as 4.
    if (v < lo || v > hi || v != std::floor(v))
        c.fail(std::string(what) + " \"" + w + "\" is not a whole number from " + std::to_string(lo) +
               " to " + std::to_string(hi));
    return int(v);
}

// "C", "F#", "Bb" at the front of s: pitch class, or -1; *used gets the characters read.
int PitchClass(const std::string &s, size_t *used)
{
    static const int BASE[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (s.empty() || s[0] < 'A' || s[0] > 'G')
        return -1;
    int pc = BASE[s[0] - 'A'];
    *used = 1;
    if (s.size() > 1 && (s[1] == '#' || s[1] == 'b')) {
        pc += s[1] == '#' ? 1 : -1;
        *used = 2;
    }
    // Adding 12 before the remainder keeps Cb from going negative: 0 - 1 becomes 11, a B. B# goes
    // from 12 to 0.
    return (pc + 12) % 12;
}

// A note name with octave ("A4", "C#5", "Bb2"; C4 = MIDI 60), or -1.
int NoteName(const std::string &s)
{
    static const int BASE[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (s.size() < 2 || s[0] < 'A' || s[0] > 'G')
        return -1;
    size_t i = 1;
    int shift = 0;
    if (s[1] == '#' || s[1] == 'b') {
        shift = s[1] == '#' ? 1 : -1;
        i = 2;
    }
    // The octave is a single digit and must end the word, so "A10" and "A4x" are not notes.
    if (i + 1 != s.size() || !std::isdigit(static_cast<unsigned char>(s[i])))
        return -1;
    // C4 gives 12 * 5 + 0 = 60 and Bb2 gives 12 * 3 + 11 - 1 = 46. The lowest name, Cb0, gives 11,
    // so -1 cannot be mistaken for a note.
    return 12 * (s[i] - '0' + 1) + BASE[s[0] - 'A'] + shift;
}

int Note(const Context &c, const std::string &w)
{
    const int midi = NoteName(w);
    if (midi < 0)
        c.fail("\"" + w + "\" is not a note (write it like A4, C#5 or Bb2)");
    return midi;
}

// Chord tones placed in the octave from `low` upwards, so chord changes move by small steps.
std::vector<int> VoiceChord(const Context &c, const std::string &w, const IScoreTrack &track)
{
    size_t used = 0;
    const int root = PitchClass(w, &used);
    const std::string suffix = root < 0 ? std::string() : w.substr(used);
    const ChordShape *shape = nullptr;
    // The rest of the word must equal a suffix as a whole. An empty rest is the plain major chord,
    // so "F" alone finds the last entry.
    for (const ChordShape &s : CHORDS)
        if (root >= 0 && suffix == s.suffix)
            shape = &s;
    if (!shape)
        c.fail("\"" + w + "\" is not a chord (write it like Am, F, Cmaj7, Gsus4 or E7)");
    std::vector<int> intervals = shape->intervals;
    // Too many tones for the voices: the fifth goes first, then the top ones.
    while (int(intervals.size()) > track.voices) {
        // E7 on three voices loses its 7 and keeps 0, 4, 10. A chord without a 7, such as dim,
        // loses its top tone instead.
        auto fifth = std::find(intervals.begin(), intervals.end(), 7);
        intervals.erase(fifth != intervals.end() ? fifth : intervals.end() - 1);
    }
    // With voices to spare, the chord is doubled from the bottom an octave higher: a major chord
    // on five voices becomes 0, 4, 7, 12, 16.
    for (size_t i = 0; int(intervals.size()) < track.voices; ++i)
        intervals.push_back(intervals[i] + 12);
    std::vector<int> notes;
    for (int iv : intervals) {
        const int pc = (root + iv) % 12;
        // The remainder of a negative number is negative in C++, hence the second + 12. With low
        // at 57 (A3), the tones of F land on 65, 57 and 60, sorted below to A3, C4, F4.
        int n = track.low + ((pc - track.low) % 12 + 12) % 12;
        // Octaves vanish in the pitch class, so a doubled tone first lands on its twin and is
        // raised until it is free.
        while (std::find(notes.begin(), notes.end(), n) != notes.end())
            n += 12;
        notes.push_back(n);
    }
    // Voice v gets the v-th lowest tone. The composer compares chords voice by voice, so a shared
    // tone rings on only if it keeps its place in this order.
    std::sort(notes.begin(), notes.end());
    return notes;
}

int EffectNumber(char e)
{
    if (e >= '0' && e <= '9')
        return e - '0';
    // Letters go on from the digits, so A is 10 and X is 33. Small letters are refused.
    if (e >= 'A' && e <= 'X')
        return e - 'A' + 10;
    return -1;
}

// A step is written NOTE:VELOCITY!EFFECT and taken apart from the back. "A4:40!C20" gives effect
// 12 with parameter 32, then velocity 40, then the note A4. With the effect before the velocity,
// the effect would be too long and fail.
IScoreStep Step(const Context &c, const std::string &token, const IScoreTrack &track)
{
    IScoreStep step;
    step.line = c.line;
    std::string body = token;
    const size_t bang = body.find('!');
    if (bang != std::string::npos) {
        const std::string fx = body.substr(bang + 1);
        body.erase(bang);
        char *end = nullptr;
        const long param = fx.size() == 3 ? std::strtol(fx.c_str() + 1, &end, 16) : -1;
        step.effect = fx.empty() ? -1 : EffectNumber(fx[0]);
        // The order of the tests matters: when the effect is not three characters long, param is
        // -1 and end is still null, so it must not be read.
        if (step.effect < 0 || param < 0 || *end != '\0')
            c.fail("effect \"!" + fx + "\" in \"" + token + "\" is not an effect letter and two hex digits");
        step.param = int(param);
    }
    const size_t colon = body.find(':');
    if (colon != std::string::npos) {
        step.velocity = Integer(c, body.substr(colon + 1), "velocity", 0, 64);
        body.erase(colon);
    }
    if (body == ".") {
        step.kind = EStep::E_EMPTY;
    } else if (body == "^") {
        step.kind = EStep::E_OFF;
    } else if (body == "x" || body == "X" || body == "o") {
        step.kind = track.voices > 1 ? EStep::E_CHORD : EStep::E_NOTE;
        // A hit plays the track's own note on each voice. Being fixed, it is left alone when a
        // play line transposes the bar.
        step.midi.assign(size_t(track.voices), track.note);
        step.fixedPitch = true;
        // Only a hit without a velocity of its own gets one from its letter; "x:30" stays at 30.
        if (step.velocity < 0)
            step.velocity = body == "X" ? 64 : body == "x" ? 50 : 26;
    } else if (track.voices > 1) {
        // The number of voices decides how a name is read. "A7" is a seventh chord here, but on a
        // track with one voice it is the note A in octave 7.
        step.kind = EStep::E_CHORD;
        step.midi = VoiceChord(c, body, track);
    } else {
        step.kind = EStep::E_NOTE;
        step.midi = {Note(c, body)};
    }
    return step;
}

SynthParams InstrumentParams(const Context &c, const std::vector<std::string> &w, size_t from)
{
    SynthParams p;
    // An even count guarantees that each key in the loop has a value after it.
    if ((w.size() - from) % 2)
        c.fail("instrument settings come in pairs: KEY VALUE");
    for (size_t i = from; i < w.size(); i += 2) {
        const ISynthParam *known = FindSynthParam(w[i]);
        if (!known)
            c.fail("unknown instrument setting \"" + w[i] + "\"");
        const double v = Number(c, w[i + 1], w[i].c_str());
        if (v < known->lo || v > known->hi) {
            std::ostringstream msg;
            msg << "instrument setting " << w[i] << " " << w[i + 1] << " is outside " << known->lo << ".."
                << known->hi;
            c.fail(msg.str());
        }
        p[w[i]] = v;
    }
    return p;
}

template <class T> int FindByName(const std::vector<T> &items, const std::string &name)
{
    // Returns the first match. The index stays good for the rest of the parse, because the score's
    // lists only grow at the end.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].name == name)
            return int(i);
    return -1;
}

void CheckNewName(const Context &c, const std::string &name, bool exists, const char *what)
{
    // The caller looks for duplicates in its own list, so an instrument and a track may share a
    // name, but two tracks may not.
    if (IsKeyword(name))
        c.fail(std::string(what) + " name \"" + name + "\" is a keyword");
    if (exists)
        c.fail(std::string(what) + " \"" + name + "\" is defined twice");
}

void Instrument(Context &c, const std::vector<std::string> &w)
{
    if (w.size() < 3)
        c.fail("write: instrument NAME KIND [KEY VALUE]...");
    CheckNewName(c, w[1], FindByName(c.score.instruments, w[1]) >= 0, "instrument");
    const auto &kinds = SynthKinds();
    if (std::find(kinds.begin(), kinds.end(), w[2]) == kinds.end())
        c.fail("unknown instrument kind \"" + w[2] + "\"");
    // The XM format gives an instrument name 22 bytes.
    if (w[1].size() > 22)
        c.fail("instrument name \"" + w[1] + "\" is longer than 22 characters");
    c.score.instruments.push_back({w[1], w[2], InstrumentParams(c, w, 3), c.line});
}

void Track(Context &c, const std::vector<std::string> &w)
{
    // Three words plus pairs of settings always make an odd count.
    if (w.size() < 3 || w.size() % 2 == 0)
        c.fail("write: track NAME INSTRUMENT [voices N] [vol V] [low NOTE] [note NOTE]");
    // A part makes room for the tracks known when it begins; a later track would have an index
    // beyond the end of that list.
    if (!c.score.parts.empty())
        c.fail("tracks must be declared before the first part");
    CheckNewName(c, w[1], FindByName(c.score.tracks, w[1]) >= 0, "track");
    IScoreTrack t;
    t.name = w[1];
    t.line = c.line;
    t.instrument = FindByName(c.score.instruments, w[2]);
    if (t.instrument < 0)
        c.fail("track \"" + w[1] + "\" plays instrument \"" + w[2] + "\", which is not defined above");
    for (size_t i = 3; i < w.size(); i += 2) {
        if (w[i] == "voices")
            t.voices = Integer(c, w[i + 1], "voices", 1, 8);
        else if (w[i] == "vol")
            t.volume = Integer(c, w[i + 1], "vol", 0, 64);
        else if (w[i] == "low")
            t.low = Note(c, w[i + 1]);
        else if (w[i] == "note")
            t.note = Note(c, w[i + 1]);
        else if (w[i] == "echo")
            t.echoOf = FindByName(c.score.tracks, w[i + 1]);
        else if (w[i] == "delay")
            t.delay = Integer(c, w[i + 1], "delay", 1, 4 * SCORE_STEPS_PER_BAR);
        else
            c.fail("unknown track setting \"" + w[i] + "\"");
        // The track being read is not in the list yet, so it cannot echo itself and echoes cannot
        // form a circle.
        if (w[i] == "echo" && t.echoOf < 0)
            c.fail("track \"" + w[1] + "\" echoes \"" + w[i + 1] + "\", which is not defined above");
    }
    // Echoed steps bring one pitch per voice of the source. The check waits until all settings are
    // read, since "voices" may come after "echo".
    if (t.echoOf >= 0 && c.score.tracks[size_t(t.echoOf)].voices != t.voices)
        c.fail("track \"" + w[1] + "\" must have as many voices as the track it echoes");
    c.score.tracks.push_back(t);
}

void Part(Context &c, const std::vector<std::string> &w)
{
    if (w.size() < 2 || w.size() > 3)
        c.fail("write: part NAME [BARS]");
    CheckNewName(c, w[1], FindByName(c.score.parts, w[1]) >= 0, "part");
    IScorePart p;
    p.name = w[1];
    p.bars = w.size() == 3 ? Integer(c, w[2], "bar count", 1, 64) : 1;
    // One list of steps per track; a list that stays empty means the part does not play that
    // track.
    p.tracks.resize(c.score.tracks.size());
    p.line = c.line;
    c.score.parts.push_back(p);
    c.part = int(c.score.parts.size()) - 1;
    c.section = -1;
}

void TrackLine(Context &c, const std::vector<std::string> &w, int track)
{
    if (c.part < 0)
        c.fail("steps of track \"" + w[0] + "\" must follow a part line");
    if (c.score.tracks[size_t(track)].echoOf >= 0)
        c.fail("track \"" + w[0] + "\" is an echo; it plays what its source plays");
    IScorePart &p = c.score.parts[size_t(c.part)];
    // Several lines for the same track in one part are joined in order, and the length check below
    // counts them together.
    std::vector<IScoreStep> &steps = p.tracks[size_t(track)];
    for (size_t i = 1; i < w.size(); ++i) {
        if (w[i] == "|")
            continue; // bar lines are for the reader
        // STEP*N writes the step N times.
        std::string token = w[i];
        int count = 1;
        const size_t star = token.rfind('*');
        if (star != std::string::npos) {
            // ".*8" writes eight empty steps. The star is cut off before the rest is read, so a
            // repeated step keeps its velocity and effect.
            count = Integer(c, token.substr(star + 1), "repeat count", 1, 64 * SCORE_STEPS_PER_BAR);
            token.erase(star);
        }
        const IScoreStep step = Step(c, token, c.score.tracks[size_t(track)]);
        steps.insert(steps.end(), size_t(count), step);
    }
    if (int(steps.size()) > p.bars * SCORE_STEPS_PER_BAR)
        c.fail("track \"" + w[0] + "\" has more than the " + std::to_string(p.bars * SCORE_STEPS_PER_BAR) +
               " steps of part \"" + p.name + "\"");
}

// A line shorter than its part repeats; its length must divide the part evenly.
void FinishPart(const IScore &score, IScorePart &p)
{
    const size_t total = size_t(p.bars) * SCORE_STEPS_PER_BAR;
    for (auto &steps : p.tracks) {
        // An empty list must stay empty, because that is how Play and the composer tell that the
        // track is not in this part.
        if (steps.empty() || steps.size() == total)
            continue;
        if (total % steps.size())
            ScoreFail(score.source, steps.back().line,
                      "part \"" + p.name + "\" has a line of " + std::to_string(steps.size()) +
                          " steps, which does not divide its " + std::to_string(total) + " steps");
        // Repeats come from a copy: inserting a vector's own elements into itself is not allowed,
        // as growing it may move them.
        const std::vector<IScoreStep> unit = steps;
        while (steps.size() < total)
            steps.insert(steps.end(), unit.begin(), unit.end());
    }
}

void Section(Context &c, const std::vector<std::string> &w)
{
    if (w.size() != 3)
        c.fail("write: section NAME SECONDS");
    CheckNewName(c, w[1], FindByName(c.score.sections, w[1]) >= 0, "section");
    IScoreSection s;
    s.name = w[1];
    s.start = Number(c, w[2], "start time");
    s.line = c.line;
    // Starts must rise strictly, which keeps the length of each section above zero when the tempo
    // is worked out by dividing by it.
    if (c.score.sections.empty() ? s.start != 0.0 : s.start <= c.score.sections.back().start)
        c.fail(c.score.sections.empty() ? "the first section must start at 0"
                                        : "section \"" + s.name + "\" does not start after the one before");
    c.score.sections.push_back(s);
    c.section = int(c.score.sections.size()) - 1;
    c.part = -1;
}

// The words are taken by value because the transposition is cut from their end. "play 2x verse +
// drums down 3" becomes transpose -3, repeat 2 and the parts verse and drums.
void Play(Context &c, std::vector<std::string> w)
{
    if (c.section < 0)
        c.fail("play must follow a section line");
    int transpose = 0;
    if (w.size() > 3 && (w[w.size() - 2] == "up" || w[w.size() - 2] == "down")) {
        transpose = Integer(c, w.back(), "transposition", 0, 24) * (w[w.size() - 2] == "up" ? 1 : -1);
        w.resize(w.size() - 2);
    }
    size_t i = 1;
    int repeat = 1;
    if (w.size() > 1 && w[1].size() > 1 && w[1].back() == 'x' &&
        std::isdigit(static_cast<unsigned char>(w[1][0]))) {
        // A first word that starts with a digit and ends in x is read as a count, even if a part
        // has that name.
        repeat = Integer(c, w[1].substr(0, w[1].size() - 1), "repeat count", 1, 64);
        i = 2;
    }
    std::vector<int> parts;
    for (bool wantPart = true; i < w.size(); ++i, wantPart = !wantPart) {
        if (!wantPart) {
            if (w[i] != "+")
                c.fail("parts played together are joined by \" + \"");
            continue;
        }
        const int p = FindByName(c.score.parts, w[i]);
        if (p < 0)
            c.fail("part \"" + w[i] + "\" is not defined");
        // Parts played together must not share a track, since the composer takes a track's steps
        // from one part per bar.
        for (int q : parts)
            for (size_t t = 0; t < c.score.tracks.size(); ++t)
                if (!c.score.parts[size_t(p)].tracks[t].empty() &&
                    !c.score.parts[size_t(q)].tracks[t].empty())
                    c.fail("parts \"" + c.score.parts[size_t(q)].name + "\" and \"" + w[i] +
                           "\" both play track \"" + c.score.tracks[t].name + "\"");
        parts.push_back(p);
    }
    // The loop accepts a line that stops after a plus, so that case is caught here, along with a
    // line that names no part.
    if (parts.empty() || w.back() == "+")
        c.fail("write: play [Nx] PART [+ PART]... [up|down SEMITONES]");
    int bars = 0;
    // The longest part sets the length and shorter ones start over: three bars joined with two
    // play bars 0, 1, 2 and 0, 1, 0.
    for (int p : parts)
        bars = std::max(bars, c.score.parts[size_t(p)].bars);
    IScoreSection &s = c.score.sections[size_t(c.section)];
    for (int r = 0; r < repeat; ++r)
        for (int b = 0; b < bars; ++b) {
            IScoreBar bar;
            bar.line = c.line;
            bar.transpose = transpose;
            for (int p : parts)
                bar.parts.push_back({p, b % c.score.parts[size_t(p)].bars});
            s.bars.push_back(bar);
        }
}

} // namespace

void ScoreFail(const std::string &source, int line, const std::string &what)
{
    // It throws, so callers count on nothing after it being reached. The composer reports its own
    // errors through it too.
    throw ScoreError(source + ":" + std::to_string(line) + ": " + what);
}

IScore ParseScore(const std::string &text, const std::string &source)
{
    IScore score;
    score.source = source;
    Context c{score};
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        ++c.line;
        const std::vector<std::string> w = Words(raw);
        if (w.empty())
            continue;
        // Lines count from 1, so an end line of 0 means none so far. Blank lines and comments were
        // skipped above and may still follow.
        if (score.endLine)
            c.fail("nothing may follow the end line");
        const int track = FindByName(score.tracks, w[0]);
        if (w[0] == "title") {
            // The XM format gives the module name 20 bytes.
            if (w.size() != 2 || w[1].size() > 20)
                c.fail("write: title NAME (one word, up to 20 characters)");
            score.title = w[1];
        } else if (w[0] == "speed") {
            if (w.size() != 2)
                c.fail("write: speed TICKS");
            score.speed = Integer(c, w[1], "speed", 1, 31);
        } else if (w[0] == "instrument") {
            Instrument(c, w);
        } else if (w[0] == "track") {
            Track(c, w);
        } else if (w[0] == "part") {
            Part(c, w);
        } else if (w[0] == "section") {
            Section(c, w);
        } else if (w[0] == "play") {
            Play(c, w);
        } else if (w[0] == "end") {
            if (w.size() != 2 || score.sections.empty())
                c.fail("write: end SECONDS, after the last section");
            score.end = Number(c, w[1], "end time");
            score.endLine = c.line;
            // The last section runs up to the end time, so it needs a length above zero like the
            // others.
            if (score.end <= score.sections.back().start)
                c.fail("the end comes before the last section starts");
        } else if (track >= 0) {
            TrackLine(c, w, track);
        } else {
            c.fail("\"" + w[0] + "\" is neither a keyword nor a track");
        }
    }
    if (!score.endLine)
        ScoreFail(source, c.line, "the score has no end line");
    // This can wait until the whole text is read, because play lines use only a part's bar count
    // and track names, not the filled steps.
    for (IScorePart &p : score.parts)
        FinishPart(score, p);
    // Without bars there would be no beat to fit a tempo to, so the composer relies on this check.
    for (const IScoreSection &s : score.sections)
        if (s.bars.empty())
            ScoreFail(source, s.line, "section \"" + s.name + "\" plays nothing");
    return score;
}
