// The show's music: the XM writer against the format's reference bytes, the score language's
// errors, and the composed module as two independent players (libopenmpt, libxmp) and
// openmpt123 see and render it.
#include "music/music.h"
#include "testsupport.h"

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.hpp>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace
{

const std::string CONTENT_DIR = SourceDir() + "/content";
constexpr int RATE = 48000;

// The composed module, built once for the suite.
const IMusicModule &Song()
{
    static const IMusicModule song = ComposeMusicFromContent(CONTENT_DIR);
    return song;
}

std::string RunCommand(const std::string &command, int *status)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    *status = pclose(p);
    return out;
}

// A small complete score: body goes after its one part, tail after its one section.
std::string MiniScore(const std::string &body, const std::string &tail = "")
{
    return "title mini\n"
           "instrument lead lead\n"
           "instrument pad pad\n"
           "track lead lead\n"
           "track pad pad voices 3\n"
           "part a\n"
           "  lead A4 . . . C5 . . . E5 . . . ^ . . .\n"
           "  pad  Am .*15\n" +
           body +
           "section one 0\n"
           "  play a\n" +
           tail + "end 2\n";
}

// Everything libopenmpt renders, stereo interleaved at 48 kHz.
std::vector<float> RenderOpenmpt(const std::vector<uint8_t> &bytes)
{
    openmpt::module mod(bytes);
    std::vector<float> all, block(2 * 4096);
    for (size_t n; (n = mod.read_interleaved_stereo(RATE, 4096, block.data())) > 0;)
        all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(2 * n));
    return all;
}

double Rms(const std::vector<float> &lr, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = 2 * from; i < 2 * to; ++i)
        sum += double(lr[i]) * lr[i];
    return std::sqrt(sum / std::max<size_t>(1, 2 * (to - from)));
}

// Strongest frequency between lo and hi Hz (1/32-semitone grid) of the mono mix, Hann-windowed.
double DominantHz(const std::vector<float> &lr, size_t from, size_t count, double lo, double hi)
{
    std::vector<double> x(count);
    for (size_t i = 0; i < count; ++i)
        x[i] = (lr[2 * (from + i)] + lr[2 * (from + i) + 1]) * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / count));
    double best = 0.0, bestPower = -1.0;
    for (double f = lo; f <= hi; f *= std::pow(2.0, 1.0 / 384.0)) {
        const double w = 2.0 * M_PI * f / RATE, c = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (double v : x) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// Turns "offset  hex bytes" dump lines (a '*' line repeats zeros) into bytes of the given size.
std::vector<uint8_t> FromHexDump(const std::string &dump, size_t size)
{
    std::vector<uint8_t> out(size, 0);
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word == "*")
            continue;
        size_t at = std::stoul(word, nullptr, 16);
        while (in >> word)
            out.at(at++) = uint8_t(std::stoul(word, nullptr, 16));
    }
    return out;
}

} // namespace

// The minimal module of the format notes, written through the writer, byte for byte.
TEST(XmWriter, EncodesTheReferenceModuleExactly)
{
    XmModule m;
    m.name = "minimal";
    m.channels = 2;
    m.speed = 6;
    m.bpm = 125;
    m.orders = {0};
    XmPattern p(8, 2);
    p.at(0, 0, 2) = {49, 1, 0, 0, 0};
    p.at(4, 0, 2).note = XM_NOTE_KEY_OFF;
    m.patterns.push_back(p);
    XmInstrument ins;
    ins.name = "square";
    XmSample s;
    s.name = "sq8363";
    s.sixteenBit = false;
    for (int i = 0; i < 32; ++i)
        s.frames.push_back(int16_t(i < 16 ? 64 * 256 : -64 * 256));
    s.loop = XmLoop::Forward;
    s.loopLength = 32;
    ins.samples.push_back(s);
    m.instruments.push_back(ins);

    const std::vector<uint8_t> expected = FromHexDump(R"(
00000000  45 78 74 65 6e 64 65 64  20 4d 6f 64 75 6c 65 3a
00000010  20 6d 69 6e 69 6d 61 6c  20 20 20 20 20 20 20 20
00000020  20 20 20 20 20 1a 46 61  73 74 54 72 61 63 6b 65
00000030  72 20 76 32 2e 30 30 20  20 20 04 01 14 01 00 00
00000040  01 00 00 00 02 00 01 00  01 00 01 00 06 00 7d 00
*
00000150  09 00 00 00 00 08 00 13  00 83 31 01 80 80 80 80
00000160  80 80 80 81 61 80 80 80  80 80 80 80 07 01 00 00
00000170  73 71 75 61 72 65 20 20  20 20 20 20 20 20 20 20
00000180  20 20 20 20 20 20 00 01  00 28 00 00 00 00 00 00
*
00000270  00 00 00 20 00 00 00 00  00 00 00 20 00 00 00 40
00000280  00 01 80 00 06 73 71 38  33 36 33 20 20 20 20 20
00000290  20 20 20 20 20 20 20 20  20 20 20 40 00 00 00 00
000002a0  00 00 00 00 00 00 00 00  00 00 00 80 00 00 00 00
)",
                                                      0x2bb);
    EXPECT_EQ(EncodeXm(m), expected);
}

TEST(XmWriter, SixteenBitSamplesAreDeltaCodedLittleEndian)
{
    XmSample s;
    s.frames = {1000, -1000, 32767, -32768};
    XmInstrument ins;
    ins.name = "d";
    ins.samples.push_back(s);
    XmModule m;
    m.orders = {0};
    m.channels = 2;
    m.patterns.push_back(XmPattern(1, 2));
    m.instruments.push_back(ins);
    const std::vector<uint8_t> bytes = EncodeXm(m);
    // deltas 1000, -2000, 33767 (wraps), -65535 (wraps to 1)
    const std::vector<uint8_t> tail = {0xE8, 0x03, 0x30, 0xF8, 0xE7, 0x83, 0x01, 0x00};
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - std::ptrdiff_t(tail.size())));
}

TEST(XmWriter, RefusesSongsThatCannotBeStored)
{
    struct Case {
        const char *what;
        void (*spoil)(XmModule &);
    };
    const Case cases[] = {
        {"odd channel count", [](XmModule &m) { m.channels = 3; }},
        {"order names a missing pattern",
         [](XmModule &m) {
             m.orders = {0, 1};
         }},
        {"loop past the end", [](XmModule &m) { m.instruments[0].samples[0].loopLength = 9; }},
        {"envelope not starting at 0",
         [](XmModule &m) {
             m.instruments[0].volumeEnvelope.points = {{3, 64}};
         }},
        {"instrument without samples", [](XmModule &m) { m.instruments[0].samples.clear(); }},
        {"name too long", [](XmModule &m) { m.name = "a module name of more than twenty"; }},
        {"cell names a missing instrument", [](XmModule &m) { m.patterns[0].cells[0].instrument = 2; }},
    };
    for (const Case &c : cases) {
        XmModule m;
        m.channels = 2;
        m.orders = {0};
        m.patterns.push_back(XmPattern(4, 2));
        XmInstrument ins;
        ins.name = "i";
        XmSample s;
        s.frames.assign(8, 0);
        s.loop = XmLoop::Forward;
        s.loopLength = 8;
        ins.samples.push_back(s);
        m.instruments.push_back(ins);
        EXPECT_NO_THROW(EncodeXm(m)) << c.what;
        c.spoil(m);
        EXPECT_THROW(EncodeXm(m), XmError) << c.what;
    }
}

// Every synthesised instrument is clean: normalised level, one-shots faded at both ends, loops
// seamless, a looped sample that starts mid-wave rising from silence, and a release after key off.
TEST(MusicSynth, InstrumentsAreClickFreeAndLevelled)
{
    for (const std::string &kind : SynthKinds()) {
        const XmInstrument ins = SynthesizeInstrument("t", kind, {});
        ASSERT_EQ(ins.samples.size(), 1u) << kind;
        const XmSample &s = ins.samples[0];
        const std::vector<int16_t> &f = s.frames;
        ASSERT_GT(f.size(), 1000u) << kind;
        int peak = 0, steepest = 0;
        for (size_t i = 0; i < f.size(); ++i) {
            peak = std::max(peak, std::abs(int(f[i])));
            if (i)
                steepest = std::max(steepest, std::abs(f[i] - f[i - 1]));
        }
        EXPECT_GT(peak, 26000) << kind;
        EXPECT_LT(peak, 31500) << kind;
        if (s.loop == XmLoop::None) {
            EXPECT_LT(std::abs(int(f.back())), 330) << kind << " ends with a jump to silence";
        }
        if (s.loop == XmLoop::None || s.loopStart > 0) {
            EXPECT_LT(std::abs(int(f.front())), 330) << kind << " starts with a jump";
        }
        if (s.loop != XmLoop::None) {
            const size_t first = s.loopStart, last = s.loopStart + s.loopLength - 1;
            ASSERT_LT(last, f.size()) << kind;
            EXPECT_LE(std::abs(f[first] - f[last]), steepest) << kind << " loop seam";
            if (s.loopStart == 0) {
                ASSERT_FALSE(ins.volumeEnvelope.points.empty()) << kind;
                EXPECT_EQ(ins.volumeEnvelope.points[0].value, 0) << kind << " starts mid-wave at full level";
            }
        }
        ASSERT_GE(ins.volumeEnvelope.sustain, 0) << kind;
        EXPECT_GT(ins.fadeout, 0) << kind << " has no release";
    }
}

TEST(MusicScore, MalformedLinesAreReportedWithTheirLineNumber)
{
    ASSERT_TRUE(ComposeMusicModule(MiniScore(""), "score.txt").error.empty());
    struct Case {
        std::string line, message;
    };
    const Case cases[] = {
        {"  lead H4 .*15", "\"H4\" is not a note"},
        {"  lead A4 .*16", "more than the 16 steps"},
        {"  lead A4:80 .*15", "velocity \"80\""},
        {"  lead A4!Z12 .*15", "effect \"!Z12\""},
        {"  pad Qm7 .*15", "\"Qm7\" is not a chord"},
        {"  lead A4 . .", "does not divide"},
        {"bogus words here", "\"bogus\" is neither a keyword nor a track"},
        {"instrument drum gong", "unknown instrument kind \"gong\""},
        {"instrument drum kick loud 3", "unknown instrument setting \"loud\""},
        {"instrument drum kick decay 100", "decay 100 is outside 0.01..8"},
        {"speed 1e30", "speed \"1e30\" is not a whole number from 1 to 31"},
        {"track echo lead echo lead", "tracks must be declared before the first part"},
    };
    for (const Case &c : cases) {
        // Replaces the part's lead line, or goes after the part when it is a line of its own.
        std::string body = c.line + "\n", text;
        if (c.line.rfind("  lead", 0) == 0 || c.line.rfind("  pad", 0) == 0) {
            text = MiniScore("");
            const std::string old = c.line.rfind("  lead", 0) == 0
                                        ? "  lead A4 . . . C5 . . . E5 . . . ^ . . .\n"
                                        : "  pad  Am .*15\n";
            text.replace(text.find(old), old.size(), body);
        } else {
            text = MiniScore(body);
        }
        // The faulty line's number, counted in the text itself.
        const size_t at = text.find(c.line);
        ASSERT_NE(at, std::string::npos);
        const int line = 1 + int(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n'));
        const IMusicModule m = ComposeMusicModule(text, "score.txt");
        EXPECT_TRUE(m.bytes.empty()) << c.line;
        EXPECT_NE(m.error.find("score.txt:" + std::to_string(line) + ": "), std::string::npos)
            << c.line << " -> " << m.error;
        EXPECT_NE(m.error.find(c.message), std::string::npos) << c.line << " -> " << m.error;
    }
}

TEST(MusicScore, SongLevelMistakesNameTheirLine)
{
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {MiniScore("", "section two 1\n  play nothere\n"), "part \"nothere\" is not defined"},
        {MiniScore("", "section two 0\n  play a\n"), "does not start after"},
        {MiniScore("").substr(0, MiniScore("").rfind("end")), "no end line"},
        {MiniScore("", "section two 1.99\n  play 64x a\n"), "BPM"},
        {MiniScore("", "section two 1\n  play a + a\n"), "both play track"},
    };
    for (const Case &c : cases) {
        const IMusicModule m = ComposeMusicModule(c.text, "score.txt");
        EXPECT_TRUE(m.bytes.empty());
        EXPECT_NE(m.error.find("score.txt:"), std::string::npos) << m.error;
        EXPECT_NE(m.error.find(c.message), std::string::npos) << m.error;
    }
}

TEST(MusicScore, ContentDirectoryErrorsNameTheFile)
{
    ScratchDir dir("music-bad");
    EXPECT_TRUE(BuildMusicModule(dir.path()).empty()); // no score at all
    const IMusicModule missing = ComposeMusicFromContent(dir.path());
    EXPECT_NE(missing.error.find(dir.path() + "/music/score.txt"), std::string::npos) << missing.error;

    ASSERT_EQ(system(("mkdir -p '" + dir.path() + "/music'").c_str()), 0);
    const std::string text = MiniScore("  lead A4 . X#9\n");
    ASSERT_TRUE(
        WriteBytes(dir.file("music/score.txt"), std::vector<unsigned char>(text.begin(), text.end())));
    const IMusicModule bad = ComposeMusicFromContent(dir.path());
    EXPECT_TRUE(bad.bytes.empty());
    EXPECT_NE(bad.error.find(dir.path() + "/music/score.txt:9: "), std::string::npos) << bad.error;
}

// Arrangement rules as a player reads them back: echoes follow later (across bar lines), a track a
// bar leaves out is released, short parts repeat, transposition spares x steps, chords are voiced
// upwards from `low` and hold the tones they share with the chord before.
TEST(MusicScore, ArrangementReachesThePatterns)
{
    const std::string text = "instrument lead lead\n"
                             "instrument pad pad\n"
                             "track lead lead\n"
                             "track pad pad voices 3 low G3\n"
                             "track echo lead echo lead delay 3\n"
                             "track hit lead note C4\n"
                             "part a\n"
                             "  lead .*14 A4 .\n"
                             "  pad  Am .*7 F .*7\n"
                             "part b 2\n"
                             "  lead C5 . . .\n"
                             "  hit  x . . .\n"
                             "section one 0\n"
                             "  play a\n"
                             "  play b up 2\n"
                             "end 6\n";
    const IMusicModule m = ComposeMusicModule(text, "rules");
    ASSERT_TRUE(m.error.empty()) << m.error;
    openmpt::module mod(m.bytes);
    ASSERT_EQ(mod.get_num_channels(), 6);
    auto note = [&](int order, int row, int channel) {
        return mod.format_pattern_row_channel_command(mod.get_order_pattern(order), row, channel,
                                                      openmpt::module::command_note);
    };
    // OpenMPT names notes an octave above the score: A4 shows as A-5.
    EXPECT_EQ(note(0, 14, 0), "A-5");
    EXPECT_EQ(note(1, 1, 4), "A-5"); // the echo, three steps on, in the next bar
    // Part b a tone up: its C5 plays as D5 (echo too), its x keeps the track's C4.
    EXPECT_EQ(note(1, 3, 4), "D-6");
    for (int row : {0, 4, 8, 12}) {
        EXPECT_EQ(note(2, row, 0), "D-6") << row;
        EXPECT_EQ(note(2, row, 5), "C-5") << row;
    }
    // Am then F from G3 upwards: A3 C4 E4, then A3 C4 F4, where A3 and C4 sound on.
    EXPECT_EQ(note(0, 0, 1) + note(0, 0, 2) + note(0, 0, 3), "A-4C-5E-5");
    EXPECT_EQ(note(0, 8, 1) + note(0, 8, 2) + note(0, 8, 3), "......F-5");
    for (int ch : {1, 2, 3}) {
        EXPECT_EQ(note(1, 0, ch), "===") << ch; // part b has no pad: released
        EXPECT_EQ(note(2, 0, ch), "...") << ch; // and only once
    }
}

// Every tonal instrument plays its written pitch: A in the octave the score names.
TEST(MusicScore, NotesSoundAtTheirWrittenPitch)
{
    struct Case {
        const char *kind, *note;
        double hz;
    };
    const Case cases[] = {{"bass", "A1", 55.0},   {"bass", "A2", 110.0},  {"pad", "A3", 220.0},
                          {"lead", "A4", 440.0},  {"pluck", "A4", 440.0}, {"bell", "A5", 880.0},
                          {"lead", "E5", 659.26}, {"pad", "C#4", 277.18}};
    for (const Case &c : cases) {
        const std::string text = std::string("instrument i ") + c.kind + "\ntrack t i\npart p\n  t " +
                                 c.note + " .*15\nsection s 0\n  play p\nend 2\n";
        const IMusicModule m = ComposeMusicModule(text, "pitch");
        ASSERT_TRUE(m.error.empty()) << m.error;
        const std::vector<float> lr = RenderOpenmpt(m.bytes);
        ASSERT_GT(lr.size(), size_t(2 * RATE));
        const double hz = DominantHz(lr, RATE / 5, RATE / 2, c.hz / 1.9, c.hz * 1.9);
        EXPECT_NEAR(12.0 * std::log2(hz / c.hz), 0.0, 0.1) << c.kind << " " << c.note << ": " << hz << " Hz";
    }
}

TEST(MusicModule, BuildsDeterministicallyFromTheContentScore)
{
    const IMusicModule &song = Song();
    ASSERT_TRUE(song.error.empty()) << song.error;
    ASSERT_FALSE(song.bytes.empty());
    EXPECT_EQ(BuildMusicModule(CONTENT_DIR), song.bytes);
    EXPECT_EQ(ComposeMusicFromContent(CONTENT_DIR).bytes, song.bytes);
}

TEST(MusicModule, LibopenmptSeesTheSongAsWritten)
{
    const IMusicModule &song = Song();
    ASSERT_FALSE(song.bytes.empty()) << song.error;
    openmpt::module mod(song.bytes);
    EXPECT_GE(mod.get_duration_seconds(), 115.0);
    EXPECT_LE(mod.get_duration_seconds(), 125.0);
    EXPECT_NEAR(mod.get_duration_seconds(), song.seconds, 0.01);
    EXPECT_EQ(mod.get_num_channels(), song.channels);
    EXPECT_EQ(mod.get_num_patterns(), song.patterns);
    EXPECT_EQ(mod.get_num_orders(), song.orders);
    EXPECT_EQ(mod.get_instrument_names(), song.instruments);
    EXPECT_EQ(mod.get_metadata("tracker"), "FastTracker 2 or compatible");

    // The sections begin where the show's scenes change.
    const std::vector<std::pair<std::string, double>> cues = {
        {"intro", 0.0},   {"build", 16.0},  {"sphere", 39.7}, {"knot", 51.0},
        {"flight", 61.0}, {"tunnel", 82.4}, {"break", 92.4},  {"finale", 98.4}};
    ASSERT_EQ(song.sections.size(), cues.size());
    for (size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(song.sections[i].name, cues[i].first);
        EXPECT_NEAR(mod.set_position_order_row(song.sections[i].firstOrder, 0), cues[i].second, 0.005)
            << cues[i].first;
    }
    EXPECT_NEAR(mod.get_duration_seconds(), 118.0, 0.005);
}

TEST(MusicModule, LibxmpAndOpenmpt123LoadIt)
{
    const IMusicModule &song = Song();
    ASSERT_FALSE(song.bytes.empty()) << song.error;

    xmp_context ctx = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(ctx, song.bytes.data(), long(song.bytes.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(ctx, &info);
    EXPECT_EQ(info.mod->chn, song.channels);
    EXPECT_EQ(info.mod->ins, int(song.instruments.size()));
    EXPECT_EQ(info.mod->len, song.orders);
    EXPECT_NEAR(info.seq_data[0].duration / 1000.0, 118.0, 0.1);
    ASSERT_EQ(xmp_start_player(ctx, 44100, 0), 0);
    std::vector<int16_t> pcm(2 * 44100 * 20); // the first 20 seconds
    ASSERT_EQ(xmp_play_buffer(ctx, pcm.data(), int(pcm.size() * sizeof(int16_t)), 0), 0);
    double energy = 0.0;
    for (int16_t v : pcm)
        energy += double(v) * v;
    EXPECT_GT(std::sqrt(energy / pcm.size()), 100.0);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);

    ScratchDir dir("music-info");
    ASSERT_TRUE(WriteBytes(dir.file("xRamble.xm"), song.bytes));
    int status = -1;
    const std::string out = RunCommand("openmpt123 --info '" + dir.file("xRamble.xm") + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Tracker....: FastTracker 2 or compatible"), std::string::npos) << out;
    const size_t at = out.find("Duration...: ");
    ASSERT_NE(at, std::string::npos) << out;
    int minutes = 0;
    double secs = 0.0;
    ASSERT_EQ(sscanf(out.c_str() + at, "Duration...: %d:%lf", &minutes, &secs), 2) << out;
    EXPECT_NEAR(minutes * 60 + secs, song.seconds, 0.01) << out;
    EXPECT_NE(out.find("Channels...: " + std::to_string(song.channels)), std::string::npos) << out;
    EXPECT_NE(out.find("Instruments: " + std::to_string(song.instruments.size())), std::string::npos) << out;
}

// The whole song through libopenmpt: sound in every five seconds, never at full scale.
TEST(MusicModule, RenderIsNeverSilentAndNeverClips)
{
    const IMusicModule &song = Song();
    ASSERT_FALSE(song.bytes.empty()) << song.error;
    const std::vector<float> lr = RenderOpenmpt(song.bytes);
    const size_t frames = lr.size() / 2;
    EXPECT_NEAR(double(frames) / RATE, 118.0, 0.2);

    float peak = 0.0f;
    for (float v : lr)
        peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 0.95f) << "the mix must keep headroom";

    const double silence = std::pow(10.0, -40.0 / 20.0);
    for (size_t start = 0; start + 5 * RATE <= frames; start += RATE) {
        const double rms = Rms(lr, start, start + 5 * RATE);
        EXPECT_GT(rms, silence) << "silent from " << start / RATE << " s";
    }
    // The loud parts are louder than the intro under the clouds and the break at the ring.
    const double intro = Rms(lr, 0, 16 * RATE), tunnel = Rms(lr, size_t(82.5 * RATE), size_t(92.3 * RATE));
    const double ring = Rms(lr, size_t(92.5 * RATE), size_t(96 * RATE));
    EXPECT_GT(tunnel, 2.0 * intro);
    EXPECT_GT(tunnel, 2.0 * ring);
}

// The tunnel hits harder than the flight before it; every section is wide, yet folds to mono
// without losing much.
TEST(MusicModule, TunnelOutweighsTheFlightAndEverySectionIsWideButMonoSafe)
{
    const IMusicModule &song = Song();
    ASSERT_FALSE(song.bytes.empty()) << song.error;
    const std::vector<float> lr = RenderOpenmpt(song.bytes);
    auto dB = [&](double from, double to) { return 20.0 * std::log10(Rms(lr, size_t(from * RATE), size_t(to * RATE))); };
    EXPECT_GT(dB(82.6, 92.2) - dB(61.5, 82.2), 2.0) << "tunnel against flight";

    // Side (L - R) over mid (L + R) in dB of power, and the power lost when both channels are
    // summed to one: stereo (L^2 + R^2) / 2 against ((L + R) / 2)^2, which is 1 + side / mid.
    const struct {
        const char *name;
        double from, to;
    } sections[] = {{"intro", 0, 16},      {"build", 16, 39.7},    {"sphere", 39.7, 51}, {"knot", 51, 61},
                    {"flight", 61, 82.4}, {"tunnel", 82.4, 92.4}, {"break", 92.4, 98.4}, {"finale", 98.4, 117}};
    for (const auto &sec : sections) {
        double mid = 0, side = 0;
        for (size_t i = size_t(sec.from * RATE); i < size_t(sec.to * RATE) && 2 * i + 1 < lr.size(); ++i) {
            const double m = lr[2 * i] + lr[2 * i + 1], s = lr[2 * i] - lr[2 * i + 1];
            mid += m * m;
            side += s * s;
        }
        // The flight and the tunnel once sat 18 and 20 dB under, as good as mono.
        EXPECT_GT(10.0 * std::log10(side / mid), -16.0) << sec.name << " has gone narrow";
        EXPECT_LT(10.0 * std::log10(1.0 + side / mid), 1.0) << sec.name << " loses too much in mono";
    }
}

// The picture starts at full brightness on the first frame, so the music must not fade in: it is
// within 6 dB of its level over the following seconds after half a second.
TEST(MusicModule, OpeningSoundsWithTheFirstPicture)
{
    const IMusicModule &song = Song();
    ASSERT_FALSE(song.bytes.empty()) << song.error;
    const std::vector<float> lr = RenderOpenmpt(song.bytes);
    const double settled = Rms(lr, 2 * RATE, 4 * RATE);
    EXPECT_GT(Rms(lr, size_t(0.5 * RATE), size_t(0.6 * RATE)), settled / 2.0);
    EXPECT_GT(Rms(lr, size_t(0.1 * RATE), size_t(0.2 * RATE)), settled / 10.0) << "silent at the start";
}
