/*
 * Turns score text into the bytes of an XM module. The text goes through ParseScore; Compose then
 * gives tracks their channels, fits a tempo to each beat, flattens the song to one step per track
 * and row, writes bar after bar as patterns and passes the module to EncodeXm. Bars have to be
 * written in song order, because the notes still sounding and the current tempo carry over from
 * one bar to the next. Score and encoder errors are thrown from wherever they occur, and
 * ComposeMusicModule turns them into a result that holds only an error message.
 */
#include "musicmodule.h"

#include "musicscore.h"
#include "musicsynth.h"
#include "xmwriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{

constexpr int ROWS_PER_BAR = SCORE_STEPS_PER_BAR;
constexpr int ROWS_PER_BEAT = SCORE_STEPS_PER_BEAT;
constexpr double RENDER_RATE = 48000.0; // libopenmpt counts each tick as whole samples at this rate
constexpr double TEMPO_SLACK = 0.003;   // seconds a beat may drift before the tempo is nudged
// XM reads a parameter of 32 or more as BPM and a lower one as ticks per row, so a tempo written
// with it must not fall below 32.
constexpr uint8_t EFFECT_SET_TEMPO = 0x0F;
constexpr int MIDI_TO_XM = 11; // stored note 49 (C-4) is middle C, MIDI 60
// Upper limit for a note after the sample's relative note is added; the note as written in the
// cell stops earlier, at 96.
constexpr int XM_NOTE_REACH = 119;

// Voice v of track t plays on channel firstChannel[t] + v, so a track's voices sit side by side
// and no two tracks share a channel.
struct Layout {
    std::vector<int> firstChannel; // per track
    int channels = 0;
};

// The pointer leads into the score's own bar lists, so the score must outlive these and its
// sections must not change meanwhile.
struct BarRef {
    int section;
    const IScoreBar *bar;
};

double TickSeconds(int bpm)
{
    // A tick lasts 2.5 / BPM seconds, cut to whole samples. At 130 BPM that is 923.08 samples,
    // counted as 923, so the beat comes out slightly short and the error has to be tracked.
    return std::floor(2.5 / bpm * RENDER_RATE) / RENDER_RATE;
}

double BeatSeconds(int bpm, int speed)
{
    return ROWS_PER_BEAT * speed * TickSeconds(bpm);
}

Layout LayOut(const IScore &score)
{
    Layout l;
    for (const IScoreTrack &t : score.tracks) {
        l.firstChannel.push_back(l.channels);
        l.channels += t.voices;
    }
    if (l.channels > XM_MAX_CHANNELS)
        ScoreFail(score.source, score.tracks.back().line,
                  "the tracks need " + std::to_string(l.channels) + " channels; a module has at most 32");
    l.channels = std::max(2, l.channels + l.channels % 2); // FT2 only makes even channel counts
    return l;
}

// One tick rate per beat. Each section keeps close to the single tempo that would make it end
// exactly where the next begins, nudged by one BPM whenever the drift passes the slack.
std::vector<int> FitTempo(const IScore &score, std::vector<IMusicSection> &sections, double *seconds)
{
    std::vector<int> beats;
    // Neither the clock nor the tempo is reset between sections, so what one section ends early or
    // late is made up in the next.
    double t = 0.0;
    int order = 0, current = 0;
    for (size_t i = 0; i < score.sections.size(); ++i) {
        const IScoreSection &s = score.sections[i];
        const double end = i + 1 < score.sections.size() ? score.sections[i + 1].start : score.end;
        const int count = int(s.bars.size()) * (ROWS_PER_BAR / ROWS_PER_BEAT);
        // The 10 is 2.5 seconds times four rows to a beat. For example, 32 beats at speed 6 in 16
        // s need 10 * 6 * 32 / 16 = 120 BPM.
        const double mean = 10.0 * score.speed * count / (end - s.start);
        if (mean < 33.0 || mean > 254.0) {
            std::ostringstream msg;
            msg << "section \"" << s.name << "\" fits " << s.bars.size() << " bars into " << (end - s.start)
                << " s, which needs " << mean << " BPM (32..255); change its bar count";
            ScoreFail(score.source, s.line, msg.str());
        }
        IMusicSection info;
        info.name = s.name;
        info.target = s.start;
        info.start = t;
        info.firstOrder = order;
        info.bars = int(s.bars.size());
        for (int k = 0; k < count; ++k) {
            // Goals are measured from the start the score asks for, not from the composed time, so
            // small errors cannot add up over the section.
            const double goal = s.start + (k + 1) * (end - s.start) / count;
            // A tempo is kept while it lands within the slack and lies within 1 BPM of the mean.
            // The second test makes a new section with another mean change tempo at once, and
            // drops a correcting tempo after its beat if it was further off.
            if (!current || std::fabs(t + BeatSeconds(current, score.speed) - goal) > TEMPO_SLACK ||
                std::fabs(current - mean) > 1.0) {
                int best = 0;
                // With a mean of 120.4 the candidates are 119 to 122, and the one that ends this
                // beat nearest its goal wins; on a tie the lower stays. The earlier range check on
                // the mean ensures there is a candidate.
                for (int b = std::max(32, int(mean) - 1); b <= std::min(255, int(mean) + 2); ++b)
                    if (!best || std::fabs(t + BeatSeconds(b, score.speed) - goal) <
                                     std::fabs(t + BeatSeconds(best, score.speed) - goal))
                        best = b;
                current = best;
            }
            beats.push_back(current);
            t += BeatSeconds(current, score.speed);
        }
        info.bpm = 10.0 * score.speed * count / (t - info.start);
        order += info.bars;
        sections.push_back(info);
    }
    *seconds = t;
    return beats;
}

uint8_t VolumeColumn(const IScoreTrack &track, int velocity)
{
    // A negative velocity means none was written and counts as full, 64. Track volume 48 with
    // velocity 50 gives 37.5, rounded to 38, and the column value 0x36.
    const int v = int(std::lround(track.volume * (velocity < 0 ? 64 : velocity) / 64.0));
    return uint8_t(0x10 + std::clamp(v, 0, 64));
}

// held: per channel, the note a chord voice still sounds (0 = none) and its volume column.
void WriteStep(const IScore &score, const std::vector<XmInstrument> &instruments, int trackIndex,
               const IScoreStep &step, XmPattern &pattern, int row, int firstChannel, int channels,
               std::vector<std::pair<uint8_t, uint8_t>> &held)
{
    const IScoreTrack &track = score.tracks[size_t(trackIndex)];
    for (int v = 0; v < track.voices; ++v) {
        XmCell &cell = pattern.at(row, firstChannel + v, channels);
        auto &voice = held[size_t(firstChannel + v)];
        if (step.kind == EStep::E_NOTE || step.kind == EStep::E_CHORD) {
            // A chord step must bring one pitch for each voice of its track. The parser builds it
            // that way and gives an echo as many voices as its source.
            const int midi = step.midi[size_t(step.kind == EStep::E_NOTE ? 0 : v)];
            const int note = midi - MIDI_TO_XM;
            const int reach = note + instruments[size_t(track.instrument)].samples[0].relativeNote;
            if (note < 1 || note > 96 || reach < 1 || reach > XM_NOTE_REACH)
                ScoreFail(score.source, step.line,
                          "a note of track \"" + track.name + "\" is out of the instrument's range");
            if (step.kind == EStep::E_NOTE && v > 0)
                continue; // a single note on a chord track sounds on its first voice only
            const uint8_t volume = VolumeColumn(track, step.velocity);
            // A held value of 0 matches no note, since notes start at 1. Single notes store 0 as
            // well, so repeating one strikes it again.
            if (step.kind == EStep::E_CHORD && voice.first == note) {
                // A tone the next chord shares keeps sounding instead of starting over.
                if (voice.second != volume)
                    cell.volume = voice.second = volume;
            } else {
                cell.note = uint8_t(note);
                cell.instrument = uint8_t(track.instrument + 1);
                cell.volume = volume;
                voice = {step.kind == EStep::E_CHORD ? uint8_t(note) : uint8_t(0), volume};
            }
        } else if (step.kind == EStep::E_OFF) {
            cell.note = XM_NOTE_KEY_OFF;
            voice = {0, 0};
        } else if (step.velocity >= 0) {
            cell.volume = VolumeColumn(track, step.velocity);
        }
        if (step.effect >= 0) {
            cell.effect = uint8_t(step.effect);
            cell.param = uint8_t(step.param);
        }
    }
}

void PlaceTempo(const IScore &score, const BarRef &ref, XmPattern &pattern, int row, int bpm, int channels)
{
    // The search runs from the last channel down, so a channel added only to make the count even
    // is used first. Effect 0 with parameter 0 does nothing in XM and counts as free.
    for (int ch = channels - 1; ch >= 0; --ch) {
        XmCell &cell = pattern.at(row, ch, channels);
        if (!cell.effect && !cell.param) {
            cell.effect = EFFECT_SET_TEMPO;
            cell.param = uint8_t(bpm);
            return;
        }
    }
    ScoreFail(score.source, ref.bar->line,
              "every effect column of row " + std::to_string(row) + " is taken; the tempo change needs one");
}

// Every track's steps over the whole song, one per row. A track that a bar leaves out is silent
// there, and released on that bar's first row if it played in the bar before. Echo tracks then
// repeat their source, later.
std::vector<std::vector<IScoreStep>> Resolve(const IScore &score, const std::vector<BarRef> &bars)
{
    const size_t rows = bars.size() * ROWS_PER_BAR;
    std::vector<std::vector<IScoreStep>> song(score.tracks.size(), std::vector<IScoreStep>(rows));
    std::vector<bool> played(score.tracks.size(), false);
    for (size_t i = 0; i < bars.size(); ++i) {
        for (size_t t = 0; t < score.tracks.size(); ++t) {
            const std::vector<IScoreStep> *steps = nullptr;
            int offset = 0;
            for (const auto &pb : bars[i].bar->parts) {
                const IScorePart &part = score.parts[size_t(pb.first)];
                if (!part.tracks[t].empty()) {
                    steps = &part.tracks[t];
                    // The second number is the bar within the part. Reading a whole bar from there
                    // relies on the parser having filled each line to the part's full length.
                    offset = pb.second * ROWS_PER_BAR;
                }
            }
            IScoreStep *out = &song[t][i * ROWS_PER_BAR];
            if (steps) {
                std::copy(steps->begin() + offset, steps->begin() + offset + ROWS_PER_BAR, out);
                for (int r = 0; r < ROWS_PER_BAR; ++r)
                    for (int &midi : out[r].midi)
                        midi += out[r].fixedPitch ? 0 : bars[i].bar->transpose;
            } else if (played[t])
                out->kind = EStep::E_OFF;
            played[t] = steps != nullptr;
        }
    }
    for (size_t t = 0; t < score.tracks.size(); ++t) {
        const IScoreTrack &track = score.tracks[t];
        if (track.echoOf < 0)
            continue;
        // An echo can only name a track declared before it, so its source is already complete
        // here, transposition included, even if that is an echo too. Rows before the delay keep
        // their default step.
        for (size_t r = size_t(track.delay); r < rows; ++r) {
            song[t][r] = song[size_t(track.echoOf)][r - size_t(track.delay)];
            song[t][r].effect = -1; // an echo repeats notes, not tempo or volume tricks
        }
    }
    return song;
}

XmPattern BarPattern(const IScore &score, const std::vector<XmInstrument> &instruments, const Layout &layout,
                     const std::vector<std::vector<IScoreStep>> &song, size_t bar,
                     std::vector<std::pair<uint8_t, uint8_t>> &held)
{
    XmPattern pattern(ROWS_PER_BAR, layout.channels);
    // Writing track by track instead of row by row gives the same result, because the held notes
    // are kept per channel.
    for (size_t t = 0; t < score.tracks.size(); ++t)
        for (int r = 0; r < ROWS_PER_BAR; ++r)
            WriteStep(score, instruments, int(t), song[t][bar * ROWS_PER_BAR + size_t(r)], pattern, r,
                      layout.firstChannel[t], layout.channels, held);
    return pattern;
}

std::vector<XmInstrument> Instruments(const IScore &score)
{
    // The order of the score is kept, since a track's instrument index plus one is the number
    // written into the cells.
    std::vector<XmInstrument> out;
    for (const IScoreInstrument &i : score.instruments)
        out.push_back(SynthesizeInstrument(i.name, i.kind, i.params));
    if (out.empty())
        ScoreFail(score.source, 1, "the score defines no instrument");
    return out;
}

IMusicModule Compose(const IScore &score)
{
    IMusicModule result;
    const Layout layout = LayOut(score);
    const std::vector<int> tempo = FitTempo(score, result.sections, &result.seconds);

    XmModule m;
    m.name = score.title;
    m.channels = layout.channels;
    m.speed = score.speed;
    // The parser lets no score through without a section or with an empty one, so there is a first
    // beat. Starting at its tempo saves a tempo effect on row 0.
    m.bpm = tempo.front();
    m.instruments = Instruments(score);

    std::vector<BarRef> bars;
    for (size_t s = 0; s < score.sections.size(); ++s)
        for (const IScoreBar &b : score.sections[s].bars)
            bars.push_back({int(s), &b});
    if (bars.size() > 256)
        ScoreFail(score.source, bars[256].bar->line,
                  "the song is longer than the 256 bars a module can order");

    const std::vector<std::vector<IScoreStep>> song = Resolve(score, bars);
    std::vector<std::pair<uint8_t, uint8_t>> held(size_t(layout.channels), {0, 0});
    int bpm = m.bpm;
    for (size_t i = 0; i < bars.size(); ++i) {
        // The notes go in first, so that PlaceTempo can see which effect columns the score has
        // taken.
        XmPattern p = BarPattern(score, m.instruments, layout, song, i, held);
        for (int beat = 0; beat < ROWS_PER_BAR / ROWS_PER_BEAT; ++beat) {
            const int want = tempo[i * (ROWS_PER_BAR / ROWS_PER_BEAT) + size_t(beat)];
            if (want != bpm)
                PlaceTempo(score, bars[i], p, beat * ROWS_PER_BEAT, want, layout.channels);
            bpm = want;
        }
        // Bars that come out the same share one pattern.
        auto same = std::find(m.patterns.begin(), m.patterns.end(), p);
        // The comparison covers tempo effects and tied chord tones too, so the same bar of the
        // score can need a second pattern when it follows a different chord or tempo.
        if (same == m.patterns.end()) {
            if (m.patterns.size() == XM_MAX_PATTERNS)
                ScoreFail(score.source, bars[i].bar->line, "the song needs more than 256 different bars");
            m.patterns.push_back(std::move(p));
            // Adding a pattern may move the list in memory, so the position is taken anew.
            same = m.patterns.end() - 1;
        }
        m.orders.push_back(uint8_t(same - m.patterns.begin()));
    }

    result.bytes = EncodeXm(m);
    result.channels = m.channels;
    result.patterns = int(m.patterns.size());
    result.orders = int(m.orders.size());
    for (const XmInstrument &i : m.instruments)
        result.instruments.push_back(i.name);
    return result;
}

} // namespace

IMusicModule ComposeMusicModule(const std::string &scoreText, const std::string &source)
{
    try {
        return Compose(ParseScore(scoreText, source));
    } catch (const ScoreError &e) {
        IMusicModule failed;
        failed.error = e.what();
        return failed;
    } catch (const XmError &e) {
        IMusicModule failed;
        // A score error already carries the source and line; an encoder error does not, so the
        // source is put in front.
        failed.error = source + ": " + e.what();
        return failed;
    }
}

IMusicModule ComposeMusicFromContent(const std::string &contentDir)
{
    const std::string path = contentDir + "/" + MUSIC_SCORE_FILE;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in)
        text << in.rdbuf();
    // This catches a file that did not open. An empty one passes, and the parser then rejects it
    // for having no end line.
    if (!in) {
        IMusicModule failed;
        failed.error = path + ": cannot read the score";
        return failed;
    }
    return ComposeMusicModule(text.str(), path);
}

std::vector<uint8_t> BuildMusicModule(const std::string &contentDir)
{
    IMusicModule m = ComposeMusicFromContent(contentDir);
    if (!m.error.empty())
        std::cerr << m.error << "\n";
    // A member of a local is not moved on return by itself; without the move the whole module
    // would be copied.
    return std::move(m.bytes);
}
