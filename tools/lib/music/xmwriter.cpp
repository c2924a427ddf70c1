/*
 * Serialises a song in one forward pass: EncodeXm checks the module-wide limits, writes the fixed
 * header and order table, then checks and appends the patterns, then the instruments with their
 * samples. The Check functions throw XmError through Require, so a song that breaks a rule gives
 * an exception and no partial output. Counts and indices are narrowed to 8 or 16 bits while
 * writing, which is why the checks have to come before the writes. PackXmPattern and XmRateOf need
 * no writer and can be called on their own.
 */
#include "xmwriter.h"

#include <cmath>

namespace
{

constexpr uint32_t HEADER_SIZE = 276;     // counted from offset 60, full 256-entry order table
// The fields WriteInstrument fills come to 241 bytes, so 22 zeros complete the block; fields added
// there must stay within that room or the padding count wraps below zero.
constexpr uint32_t INSTRUMENT_SIZE = 263; // what FT2 writes; the block is zero-padded to it
constexpr uint32_t SAMPLE_HEADER_SIZE = 40;

class ByteWriter
{
  public:
    void u8(uint8_t v) { m_Bytes.push_back(v); }
    // Low byte first whatever the host's byte order: 0x0104 goes out as 04 01.
    void u16(uint16_t v)
    {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    // Fixed-width text, space-padded as FT2 does (libopenmpt reads the padding as a writer hint).
    void text(const std::string &s, size_t width)
    {
        for (size_t i = 0; i < width; ++i)
            u8(i < s.size() ? uint8_t(s[i]) : uint8_t(' '));
    }
    void zeros(size_t n) { m_Bytes.insert(m_Bytes.end(), n, 0); }
    void bytes(const std::vector<uint8_t> &b) { m_Bytes.insert(m_Bytes.end(), b.begin(), b.end()); }
    size_t size() const { return m_Bytes.size(); }
    // Moves the buffer out, so this has to be the last call on the writer.
    std::vector<uint8_t> take() { return std::move(m_Bytes); }

  private:
    std::vector<uint8_t> m_Bytes;
};

void Require(bool ok, const std::string &what)
{
    if (!ok)
        throw XmError(what);
}

// ByteWriter::text would silently cut a long string, so it is refused here instead. Bytes from
// 0x80 up fail too: where char is signed they are negative and miss the lower bound, where it is
// unsigned they miss the upper one.
void CheckText(const std::string &s, size_t width, const std::string &what)
{
    Require(s.size() <= width,
            what + " \"" + s + "\" is longer than " + std::to_string(width) + " characters");
    for (char c : s)
        Require(c >= 0x20 && c < 0x7F, what + " \"" + s + "\" has a character that is not printable ASCII");
}

// An envelope without points counts as disabled and skips the remaining checks, since
// EnvelopeFlags then returns 0 for it.
void CheckEnvelope(const XmEnvelope &env, const std::string &what)
{
    const int n = int(env.points.size());
    Require(n <= XM_MAX_ENVELOPE_POINTS, what + " has more than 12 points");
    if (n == 0)
        return;
    Require(env.points[0].tick == 0, what + " does not start at tick 0");
    for (int i = 0; i < n; ++i) {
        Require(env.points[i].value <= 64, what + " has a value above 64");
        if (i > 0)
            Require(env.points[i].tick > env.points[i - 1].tick, what + " has ticks that do not increase");
    }
    Require(env.sustain < n, what + " has its sustain point out of range");
    // Both loop ends are set or both are negative; the next check then also lets the no-loop pair
    // through, as -1 <= -1 and -1 < n.
    Require((env.loopStart < 0) == (env.loopEnd < 0), what + " has half a loop");
    Require(env.loopStart <= env.loopEnd && env.loopEnd < n, what + " has its loop points out of order");
}

void WriteEnvelopePoints(ByteWriter &w, const XmEnvelope &env)
{
    for (int i = 0; i < XM_MAX_ENVELOPE_POINTS; ++i) {
        const bool used = i < int(env.points.size());
        w.u16(used ? env.points[i].tick : 0);
        w.u16(used ? env.points[i].value : 0);
    }
}

// Bit 0 enables the envelope, bit 1 its sustain point, bit 2 its loop: points with a sustain and
// no loop give 3.
uint8_t EnvelopeFlags(const XmEnvelope &env)
{
    if (env.points.empty())
        return 0;
    return uint8_t(1 | (env.sustain >= 0 ? 2 : 0) | (env.loopStart >= 0 ? 4 : 0));
}

// A missing point is stored as 0, which also names the first point; the bits from EnvelopeFlags
// tell the two apart.
uint8_t PointIndex(int i)
{
    return i < 0 ? 0 : uint8_t(i);
}

void CheckSample(const XmSample &s, const std::string &what)
{
    CheckText(s.name, 22, what + " name");
    Require(s.volume <= 64, what + " volume is above 64");
    // Keeps the byte length within 32 bits: 0x3FFFFFFF frames of 2 bytes are 0x7FFFFFFE.
    Require(s.frames.size() <= 0x3FFFFFFF, what + " is too long");
    if (s.loop != XmLoop::None) {
        Require(s.loopLength > 0, what + " has a loop of length 0");
        // Added in 64 bits, as two large 32-bit values could wrap round to a small sum and pass.
        Require(uint64_t(s.loopStart) + s.loopLength <= s.frames.size(), what + " loop runs past its end");
    }
}

uint32_t FrameBytes(const XmSample &s)
{
    return s.sixteenBit ? 2 : 1;
}

// The format wants lengths and loop points in bytes while XmSample counts frames: a 16-bit loop
// start of 1000 is stored as 2000. Without a loop both loop fields go out as 0, whatever the
// sample holds.
void WriteSampleHeader(ByteWriter &w, const XmSample &s)
{
    const uint32_t fb = FrameBytes(s);
    const bool looped = s.loop != XmLoop::None;
    w.u32(uint32_t(s.frames.size()) * fb);
    w.u32(looped ? s.loopStart * fb : 0);
    w.u32(looped ? s.loopLength * fb : 0);
    w.u8(s.volume);
    w.u8(uint8_t(s.finetune));
    w.u8(uint8_t(uint8_t(s.loop) | (s.sixteenBit ? 0x10 : 0)));
    w.u8(s.panning);
    w.u8(uint8_t(s.relativeNote));
    w.u8(uint8_t(s.name.size())); // FT2 keeps the name length here
    w.text(s.name, 22);
}

// Stores the difference from the previous frame, starting from 0, modulo the sample width: 100,
// 300 become 100, 200, and a jump from 32767 to -32768 becomes 1. Subtracting as unsigned makes
// that wrap well defined.
void WriteSampleData(ByteWriter &w, const XmSample &s)
{
    if (s.sixteenBit) {
        int16_t prev = 0;
        for (int16_t v : s.frames) {
            w.u16(uint16_t(uint16_t(v) - uint16_t(prev)));
            prev = v;
        }
    } else {
        int8_t prev = 0;
        for (int16_t v16 : s.frames) {
            const int8_t v = int8_t(v16 >> 8);
            w.u8(uint8_t(uint8_t(v) - uint8_t(prev)));
            prev = v;
        }
    }
}

void WriteInstrument(ByteWriter &w, const XmInstrument &ins, int index)
{
    const std::string what = "instrument " + std::to_string(index + 1) + " (" + ins.name + ")";
    CheckText(ins.name, 22, what + " name");
    // An instrument without samples makes libopenmpt stop treating the file as FT2-made.
    Require(!ins.samples.empty() && ins.samples.size() <= 16, what + " needs 1 to 16 samples");
    CheckEnvelope(ins.volumeEnvelope, what + " volume envelope");
    CheckEnvelope(ins.panningEnvelope, what + " panning envelope");
    Require(ins.fadeout <= 0xFFF, what + " fadeout is above 0xFFF");
    Require(ins.vibratoType <= 3 && ins.vibratoDepth <= 15 && ins.vibratoRate <= 63,
            what + " auto-vibrato is out of range");
    for (uint8_t k : ins.keymap)
        Require(k < ins.samples.size(), what + " keymap names a sample it does not have");
    for (size_t i = 0; i < ins.samples.size(); ++i)
        CheckSample(ins.samples[i], what + " sample " + std::to_string(i + 1));

    const size_t start = w.size();
    w.u32(INSTRUMENT_SIZE);
    w.text(ins.name, 22);
    w.u8(0);
    w.u16(uint16_t(ins.samples.size()));
    w.u32(SAMPLE_HEADER_SIZE);
    for (uint8_t k : ins.keymap)
        w.u8(k);
    WriteEnvelopePoints(w, ins.volumeEnvelope);
    WriteEnvelopePoints(w, ins.panningEnvelope);
    const XmEnvelope &v = ins.volumeEnvelope, &p = ins.panningEnvelope;
    w.u8(uint8_t(v.points.size()));
    w.u8(uint8_t(p.points.size()));
    w.u8(PointIndex(v.sustain));
    w.u8(PointIndex(v.loopStart));
    w.u8(PointIndex(v.loopEnd));
    w.u8(PointIndex(p.sustain));
    w.u8(PointIndex(p.loopStart));
    w.u8(PointIndex(p.loopEnd));
    w.u8(EnvelopeFlags(v));
    w.u8(EnvelopeFlags(p));
    w.u8(ins.vibratoType);
    w.u8(ins.vibratoSweep);
    w.u8(ins.vibratoDepth);
    w.u8(ins.vibratoRate);
    w.u16(ins.fadeout);
    w.zeros(INSTRUMENT_SIZE - (w.size() - start));

    // All headers come first, then all the data in the same order; a reader finds where a sample's
    // data starts from the lengths in the headers.
    for (const XmSample &s : ins.samples)
        WriteSampleHeader(w, s);
    for (const XmSample &s : ins.samples)
        WriteSampleData(w, s);
}

} // namespace

// Equal-tempered: 12 relative notes double the 8363 Hz base to 16726, and 128 finetune steps make
// one semitone.
double XmRateOf(int relativeNote, int finetune)
{
    return 8363.0 * std::pow(2.0, (relativeNote + finetune / 128.0) / 12.0);
}

// A cell becomes a flag byte with bit 7 set, then its non-zero fields: note 49 with instrument 1
// gives 0x83, 49, 1. An empty cell still costs one byte, so a size equal to rows x channels means
// that no cell held anything. That test relies on there being exactly rows x channels cells, which
// EncodeXm checks before calling.
std::vector<uint8_t> PackXmPattern(const XmPattern &pattern, int channels)
{
    std::vector<uint8_t> out;
    for (const XmCell &c : pattern.cells) {
        const uint8_t flags = uint8_t(0x80 | (c.note ? 0x01 : 0) | (c.instrument ? 0x02 : 0) |
                                      (c.volume ? 0x04 : 0) | (c.effect ? 0x08 : 0) | (c.param ? 0x10 : 0));
        out.push_back(flags);
        for (uint8_t field : {c.note, c.instrument, c.volume, c.effect, c.param})
            if (field)
                out.push_back(field);
    }
    // A pattern with nothing in it is stored with no data at all.
    if (out.size() == size_t(pattern.rows) * channels)
        out.clear();
    return out;
}

std::vector<uint8_t> EncodeXm(const XmModule &m)
{
    CheckText(m.name, 20, "module name");
    CheckText(m.tracker, 20, "tracker name");
    Require(m.channels >= 2 && m.channels <= XM_MAX_CHANNELS && m.channels % 2 == 0,
            "channel count " + std::to_string(m.channels) + " is not an even number from 2 to 32");
    Require(m.speed >= 1 && m.speed <= 31, "speed " + std::to_string(m.speed) + " is not 1..31");
    Require(m.bpm >= 32 && m.bpm <= 255, "BPM " + std::to_string(m.bpm) + " is not 32..255");
    Require(!m.patterns.empty() && m.patterns.size() <= XM_MAX_PATTERNS, "pattern count is not 1..256");
    Require(!m.orders.empty() && m.orders.size() <= 256, "order list length is not 1..256");
    Require(m.restart >= 0 && m.restart < int(m.orders.size()), "restart position is past the order list");
    Require(m.instruments.size() <= XM_MAX_INSTRUMENTS, "more than 128 instruments");
    for (uint8_t o : m.orders)
        Require(o < m.patterns.size(),
                "order list names pattern " + std::to_string(o) + " that does not exist");

    ByteWriter w;
    w.text("Extended Module: ", 17);
    w.text(m.name, 20);
    w.u8(0x1A);
    w.text(m.tracker, 20);
    w.u16(0x0104);
    w.u32(HEADER_SIZE);
    w.u16(uint16_t(m.orders.size()));
    w.u16(uint16_t(m.restart));
    w.u16(uint16_t(m.channels));
    w.u16(uint16_t(m.patterns.size()));
    w.u16(uint16_t(m.instruments.size()));
    w.u16(1); // linear frequency table
    w.u16(uint16_t(m.speed));
    w.u16(uint16_t(m.bpm));
    for (int i = 0; i < 256; ++i)
        w.u8(i < int(m.orders.size()) ? m.orders[i] : 0);

    for (size_t i = 0; i < m.patterns.size(); ++i) {
        const XmPattern &p = m.patterns[i];
        const std::string what = "pattern " + std::to_string(i);
        Require(p.rows >= 1 && p.rows <= 256, what + " row count is not 1..256");
        Require(p.cells.size() == size_t(p.rows) * m.channels, what + " does not hold rows x channels cells");
        for (const XmCell &c : p.cells) {
            Require(c.note <= XM_NOTE_KEY_OFF, what + " has a note above key off");
            // Instruments are 1-based here, so a number equal to the count is valid and 0 passes
            // as none.
            Require(c.instrument <= m.instruments.size(), what + " names an instrument that does not exist");
            Require(c.volume == 0 || c.volume >= 0x10, what + " has a volume-column value below 0x10");
            Require(c.effect <= 0x21, what + " has an effect number above 0x21");
        }
        const std::vector<uint8_t> packed = PackXmPattern(p, m.channels);
        Require(packed.size() <= 0xFFFF, what + " packs to more than 65535 bytes");
        // Length of the pattern header with this field included: 4 + 1 + 2 + 2 = 9 bytes.
        w.u32(9);
        w.u8(0);
        w.u16(uint16_t(p.rows));
        w.u16(uint16_t(packed.size()));
        w.bytes(packed);
    }
    for (size_t i = 0; i < m.instruments.size(); ++i)
        WriteInstrument(w, m.instruments[i], int(i));
    return w.take();
}
