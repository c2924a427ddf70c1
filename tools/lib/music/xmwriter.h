// FastTracker 2 extended module (XM 0x0104) writer: an in-memory song (patterns of cells, an order
// list, instruments with one or more 16- or 8-bit samples and volume/panning envelopes) encoded
// to the exact bytes of an .xm file. Patterns are stored packed; sample data delta-coded.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Stored note values: 1 = C-0 ... 49 = C-4 (middle C) ... 96 = B-7; 97 releases the note.
constexpr uint8_t XM_NOTE_NONE = 0;
constexpr uint8_t XM_NOTE_KEY_OFF = 97;
constexpr int XM_MAX_CHANNELS = 32;
constexpr int XM_MAX_PATTERNS = 256;
constexpr int XM_MAX_INSTRUMENTS = 128;
constexpr int XM_MAX_ENVELOPE_POINTS = 12;

struct XmCell {
    uint8_t note = 0;
    uint8_t instrument = 0; // 1-based, 0 = keep the channel's instrument
    uint8_t volume = 0;     // volume column: 0x10..0x50 sets 0..64, 0 = nothing
    uint8_t effect = 0;
    uint8_t param = 0;

    bool empty() const { return !note && !instrument && !volume && !effect && !param; }
    bool operator==(const XmCell &o) const
    {
        return note == o.note && instrument == o.instrument && volume == o.volume && effect == o.effect &&
               param == o.param;
    }
};

struct XmPattern {
    int rows = 64;
    std::vector<XmCell> cells; // rows x channels, row by row

    XmPattern() = default;
    XmPattern(int rowCount, int channels) : rows(rowCount), cells(size_t(rowCount) * channels) {}
    XmCell &at(int row, int channel, int channels) { return cells[size_t(row) * channels + channel]; }
    bool operator==(const XmPattern &o) const { return rows == o.rows && cells == o.cells; }
};

struct XmEnvelopePoint {
    uint16_t tick = 0;
    uint16_t value = 0; // 0..64
};

struct XmEnvelope {
    std::vector<XmEnvelopePoint> points; // empty = disabled
    int sustain = -1;                    // point index, -1 = none
    int loopStart = -1, loopEnd = -1;    // point indices, -1 = no loop
};

enum class XmLoop : uint8_t { None = 0, Forward = 1, PingPong = 2 };

struct XmSample {
    std::string name;
    std::vector<int16_t> frames; // signed PCM; 8-bit samples use the high byte
    bool sixteenBit = true;
    XmLoop loop = XmLoop::None;
    uint32_t loopStart = 0, loopLength = 0; // in frames
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
};

struct XmInstrument {
    std::string name;
    std::vector<XmSample> samples; // at least one
    uint8_t keymap[96] = {};       // sample index for each note 1..96
    XmEnvelope volumeEnvelope, panningEnvelope;
    uint16_t fadeout = 0; // 0..0xFFF per tick after key off
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct XmModule {
    std::string name;
    std::string tracker = "FastTracker v2.00";
    int channels = 8;
    int speed = 6;   // ticks per row
    int bpm = 125;   // tick rate
    int restart = 0; // order index a looping player continues from
    std::vector<uint8_t> orders;
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

// Thrown for a song that cannot be stored as XM (counts, ranges, sizes); what() says which part.
class XmError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

std::vector<uint8_t> EncodeXm(const XmModule &module);

// Packs one pattern's cells the way FT2 does (flag byte, then only the present fields).
std::vector<uint8_t> PackXmPattern(const XmPattern &pattern, int channels);

// The C-4 playback rate of a relative note and finetune under the linear frequency table.
double XmRateOf(int relativeNote, int finetune);
