#include "musicsynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

constexpr double PI = 3.14159265358979323846;
// Samples are made at the rate that relative note 29 plays on C-4 (8363 * 2^(29/12) = 44653.06 Hz):
// with finetune 0 the pitch is then exact in every player, whatever its finetune resolution.
constexpr int BASE_RELATIVE_NOTE = 29;
constexpr int MIDI_C4 = 60;
constexpr double TICK_SECONDS = 0.02; // envelope ticks at BPM 125; the song stays near it
constexpr double PEAK = 0.89;         // every sample is normalised to about -1 dBFS
constexpr double FADE_SECONDS = 0.012;
constexpr double TOP_HZ = 12000.0; // partials above this would alias once notes are pitched up

const std::vector<std::string> KINDS = {"kick", "snare", "hat",  "crash", "riser",
                                        "bass", "pad",   "lead", "pluck", "bell"};
// Ranges keep every sample a sensible size and every envelope storable.
const ISynthParam PARAMS[] = {{"vol", 0, 64},     {"pan", 0, 255},  {"attack", 0, 4}, {"release", 0.01, 8},
                              {"decay", 0.01, 8}, {"bright", 0, 1}, {"detune", 0, 2}};

double Rate()
{
    return XmRateOf(BASE_RELATIVE_NOTE, 0);
}

double MidiHz(int midi)
{
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Fixed-seed noise so every build of the module is byte-identical.
class Noise
{
  public:
    explicit Noise(uint32_t seed) : m_State(seed ? seed : 1) {}
    double next()
    {
        m_State ^= m_State << 13;
        m_State ^= m_State >> 17;
        m_State ^= m_State << 5;
        return double(m_State) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t m_State;
};

class OnePole
{
  public:
    // Low-pass at hz; high-pass output is the input minus it.
    OnePole(double hz, double rate) : m_A(1.0 - std::exp(-2.0 * PI * hz / rate)) {}
    double low(double x) { return m_Y += m_A * (x - m_Y); }
    double high(double x) { return x - low(x); }

  private:
    double m_A, m_Y = 0.0;
};

// State-variable filter for the swept band-pass of the riser.
class Svf
{
  public:
    double bandPass(double x, double hz, double rate, double q)
    {
        const double f = 2.0 * std::sin(PI * std::min(hz, rate / 6.0) / rate);
        m_Low += f * m_Band;
        const double high = x - m_Low - m_Band / q;
        m_Band += f * high;
        return m_Band;
    }

  private:
    double m_Low = 0.0, m_Band = 0.0;
};

struct Voice {
    std::vector<double> wave;
    int relativeNote = BASE_RELATIVE_NOTE;
    uint32_t loopStart = 0, loopLength = 0; // loopLength 0 = one-shot
};

double Param(const SynthParams &p, const char *key, double fallback)
{
    auto it = p.find(key);
    return it == p.end() ? fallback : it->second;
}

double LowPass(double hz, double cutoff, double order)
{
    return 1.0 / std::sqrt(1.0 + std::pow(hz / cutoff, 2.0 * order));
}

int Frames(double seconds, double rate)
{
    return std::max(1, int(std::lround(seconds * rate)));
}

// Short fades at both ends of a one-shot so neither its start nor its end clicks.
void FadeEnds(std::vector<double> &w, double rate, bool fadeIn)
{
    const int n = std::min<int>(int(w.size()) / 4, Frames(FADE_SECONDS, rate));
    for (int i = 0; i < n; ++i) {
        const double g = 0.5 - 0.5 * std::cos(PI * i / n);
        w[w.size() - 1 - i] *= g;
        if (fadeIn)
            w[i] *= g;
    }
}

// A loop of `frames` frames holding a whole number of cycles of hz, chosen near `seconds` so that
// the pitch error of rounding the cycle count is negligible. Returns the cycle count.
int FitLoop(double hz, double seconds, int *frames)
{
    const double period = Rate() / hz;
    const int centre = Frames(seconds, Rate());
    double bestErr = 1e9;
    int bestCycles = 1;
    for (int cycles = std::max(1, int(centre / period * 0.9)); cycles <= int(centre / period * 1.1) + 1;
         ++cycles) {
        const double exact = cycles * period;
        const double err = std::fabs(exact - std::round(exact)) / exact;
        if (err < bestErr) {
            bestErr = err;
            bestCycles = cycles;
            *frames = int(std::lround(exact));
        }
    }
    return bestCycles;
}

// One period-L sine table: partial k of a loop is sin(2*pi*k*n/L), exact at the seam.
class LoopTable
{
  public:
    explicit LoopTable(int length) : m_Sin(size_t(length))
    {
        for (int i = 0; i < length; ++i)
            m_Sin[size_t(i)] = std::sin(2.0 * PI * i / length);
    }
    double at(uint64_t cycles, uint64_t frame, uint64_t offset) const
    {
        return m_Sin[size_t((cycles * frame + offset) % m_Sin.size())];
    }
    int length() const { return int(m_Sin.size()); }

  private:
    std::vector<double> m_Sin;
};

// ---- drums and effects (one-shots played on C-4) ----

Voice Kick(const SynthParams &p)
{
    const double rate = Rate(), decay = Param(p, "decay", 0.28), bright = Param(p, "bright", 0.5);
    Voice v;
    v.wave.resize(size_t(Frames(decay * 1.8 + 0.04, rate)));
    Noise noise(0x4B1C);
    OnePole clickTone(2500.0 + 4000.0 * bright, rate);
    double phase = 0.0;
    for (size_t i = 0; i < v.wave.size(); ++i) {
        const double t = i / rate;
        const double hz = 46.0 + 120.0 * std::exp(-t / 0.04) + 300.0 * std::exp(-t / 0.005);
        phase += 2.0 * PI * hz / rate;
        const double body = std::sin(phase) * std::exp(-t / decay) * std::min(1.0, t / 0.0015);
        const double click = clickTone.low(noise.next()) * std::exp(-t / 0.004) * 0.6 * bright;
        v.wave[i] = std::tanh(1.8 * (body + click)) / std::tanh(1.8) * std::min(1.0, t / 0.0004);
    }
    FadeEnds(v.wave, rate, false);
    return v;
}

Voice Snare(const SynthParams &p)
{
    const double rate = Rate(), decay = Param(p, "decay", 0.16), bright = Param(p, "bright", 0.6);
    Voice v;
    v.wave.resize(size_t(Frames(decay * 4.0 + 0.05, rate)));
    Noise noise(0x5A4E);
    OnePole hp(900.0, rate), lp(3500.0 + 7000.0 * bright, rate);
    for (size_t i = 0; i < v.wave.size(); ++i) {
        const double t = i / rate;
        const double body = 0.55 * std::sin(2.0 * PI * 185.0 * t) * std::exp(-t / 0.055) +
                            0.3 * std::sin(2.0 * PI * 330.0 * t) * std::exp(-t / 0.035);
        const double rattle = lp.low(hp.high(noise.next())) * std::exp(-t / decay);
        v.wave[i] = (body + 0.9 * rattle) * std::min(1.0, t / 0.001);
    }
    FadeEnds(v.wave, rate, false);
    return v;
}

// Metallic noise from six detuned square waves (the classic drum-machine recipe) plus white noise.
double Metal(double t)
{
    static const double HZ[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    double s = 0.0;
    for (double hz : HZ)
        s += std::sin(2.0 * PI * hz * 2.2 * t) >= 0.0 ? 1.0 : -1.0;
    return s / 6.0;
}

Voice Hat(const SynthParams &p)
{
    const double rate = Rate(), decay = Param(p, "decay", 0.045), bright = Param(p, "bright", 0.6);
    Voice v;
    v.wave.resize(size_t(Frames(decay * 5.0 + 0.03, rate)));
    Noise noise(0x4A77);
    OnePole hp1(6000.0 - 2000.0 * bright, rate), hp2(6000.0 - 2000.0 * bright, rate);
    for (size_t i = 0; i < v.wave.size(); ++i) {
        const double t = i / rate;
        const double src = 0.6 * Metal(t) + 0.5 * noise.next();
        v.wave[i] = hp2.high(hp1.high(src)) * std::exp(-t / decay) * std::min(1.0, t / 0.0005);
    }
    FadeEnds(v.wave, rate, false);
    return v;
}

Voice Crash(const SynthParams &p)
{
    const double rate = Rate(), decay = Param(p, "decay", 0.8), bright = Param(p, "bright", 0.5);
    Voice v;
    v.wave.resize(size_t(Frames(decay * 2.6, rate)));
    Noise noise(0xC4A5);
    OnePole hp(3000.0, rate), lp(8000.0 + 6000.0 * bright, rate);
    for (size_t i = 0; i < v.wave.size(); ++i) {
        const double t = i / rate;
        const double src = 0.35 * Metal(t * 1.37) + noise.next();
        const double env =
            std::exp(-t / decay) * (0.6 + 0.4 * std::exp(-t / 0.08)) * std::min(1.0, t / 0.002);
        v.wave[i] = lp.low(hp.high(src)) * env;
    }
    FadeEnds(v.wave, rate, false);
    return v;
}

// Rising band of noise over `decay` seconds; made at half rate (relative note 17) to stay small.
Voice Riser(const SynthParams &p)
{
    const double rate = Rate() / 2.0, length = Param(p, "decay", 4.0), bright = Param(p, "bright", 0.5);
    Voice v;
    v.relativeNote = BASE_RELATIVE_NOTE - 12;
    v.wave.resize(size_t(Frames(length, rate)));
    Noise noise(0x5153);
    Svf band;
    const double top = 3000.0 + 5000.0 * bright;
    for (size_t i = 0; i < v.wave.size(); ++i) {
        const double x = double(i) / v.wave.size();
        const double hz = 250.0 * std::pow(top / 250.0, x);
        v.wave[i] = band.bandPass(noise.next(), hz, rate, 2.5) * (0.15 + 0.85 * x * x);
    }
    FadeEnds(v.wave, rate, true);
    return v;
}

// ---- tonal voices: the sample holds the note `midi`; relative note maps stored notes to pitch ----

Voice Bass(const SynthParams &p)
{
    const int midi = 36; // C2: the bass lives an octave either side of it
    const double hz = MidiHz(midi), rate = Rate(), decay = Param(p, "decay", 0.18),
                 bright = Param(p, "bright", 0.5);
    int loop = 0;
    const int cycles = FitLoop(hz, 0.25, &loop);
    const LoopTable table(loop);
    // The filter sweep settles before the loop starts, so the loop itself is steady.
    const int settle = Frames(decay * 2.5, rate);
    const double open = 500.0 + 3500.0 * bright, closed = 220.0 + 500.0 * bright;
    Voice v;
    v.relativeNote = BASE_RELATIVE_NOTE + MIDI_C4 - midi;
    v.loopStart = uint32_t(settle);
    v.loopLength = uint32_t(loop);
    v.wave.assign(size_t(settle + loop), 0.0);
    const int harmonics = int(std::min(TOP_HZ, 6.0 * open) / hz);
    for (size_t i = 0; i < v.wave.size(); ++i) {
        const double t = i / rate;
        const double sweep =
            int(i) < settle ? std::exp(-t / decay) * (1.0 - std::pow(double(i) / settle, 3.0)) : 0.0;
        const double cutoff = closed + (open - closed) * sweep;
        double s = 0.9 * table.at(uint64_t(cycles), i, 0); // sub weight on the fundamental
        for (int h = 1; h <= harmonics; ++h)
            s += LowPass(h * hz, cutoff, 2.0) / h * table.at(uint64_t(cycles) * h, i, 0);
        v.wave[i] = s;
    }
    // The stack of sines starts with a steep slope; ease it in so a fresh note does not tick.
    const int ease = Frames(0.002, rate);
    for (int i = 0; i < ease; ++i)
        v.wave[size_t(i)] *= 0.5 - 0.5 * std::cos(PI * i / ease);
    return v;
}

// Detuned saw (or square) oscillators, each a whole number of cycles in the loop, so the
// sample is one seamless loop from its first frame; the envelope makes the attack.
Voice Ensemble(int midi, double loopSeconds, const std::vector<int> &offsets, double squareMix, double cutoff,
               uint32_t seed)
{
    const double hz = MidiHz(midi);
    int loop = 0;
    const int cycles = FitLoop(hz, loopSeconds, &loop);
    const LoopTable table(loop);
    Noise phases(seed);
    Voice v;
    v.relativeNote = BASE_RELATIVE_NOTE + MIDI_C4 - midi;
    v.loopStart = 0;
    v.loopLength = uint32_t(loop);
    v.wave.assign(size_t(loop), 0.0);
    for (size_t o = 0; o < offsets.size(); ++o) {
        const uint64_t k = uint64_t(cycles + offsets[o]);
        const bool square = o == 0 && squareMix > 0.0;
        const int harmonics = int(TOP_HZ / hz);
        for (int h = 1; h <= harmonics; ++h) {
            if (square && h % 2 == 0)
                continue;
            const double amp = LowPass(h * hz, cutoff, 1.5) / h * (square ? squareMix : 1.0);
            // Random phases keep the detuned stack's peaks (and so the normalisation) even.
            const uint64_t offset = uint64_t((phases.next() + 1.0) * 0.5 * loop) % uint64_t(loop);
            for (int i = 0; i < loop; ++i)
                v.wave[size_t(i)] += amp * table.at(k * h, uint64_t(i), offset);
        }
    }
    return v;
}

Voice Pad(const SynthParams &p)
{
    const double detune = Param(p, "detune", 0.5), bright = Param(p, "bright", 0.4);
    std::vector<int> offsets;
    for (double d : {0.0, -6.0, 6.0, -2.5, 2.5})
        offsets.push_back(int(std::lround(d * detune)));
    return Ensemble(MIDI_C4, 2.0, offsets, 0.0, 500.0 + 3000.0 * bright, 0x9AD);
}

Voice Lead(const SynthParams &p)
{
    const double detune = Param(p, "detune", 0.4), bright = Param(p, "bright", 0.6);
    const std::vector<int> offsets = {0, 0, int(std::lround(3.0 * detune)), -int(std::lround(2.0 * detune))};
    return Ensemble(MIDI_C4 + 12, 1.0, offsets, 0.6, 1200.0 + 6000.0 * bright, 0x1EAD);
}

// Plucked saw: upper partials die faster than the fundamental, like a string or a filter pluck.
Voice Pluck(const SynthParams &p)
{
    const int midi = MIDI_C4 + 12;
    const double hz = MidiHz(midi), rate = Rate(), decay = Param(p, "decay", 0.3),
                 bright = Param(p, "bright", 0.6);
    Voice v;
    v.relativeNote = BASE_RELATIVE_NOTE + MIDI_C4 - midi;
    v.wave.assign(size_t(Frames(decay * 3.5, rate)), 0.0);
    const int harmonics = int(TOP_HZ / hz);
    for (int osc = 0; osc < 2; ++osc) {
        const double f = hz * (osc ? 1.0035 : 1.0), weight = osc ? 0.5 : 1.0;
        for (int h = 1; h <= harmonics; ++h) {
            const double speed = (1.0 + (h - 1) * (1.3 - bright)) / decay;
            for (size_t i = 0; i < v.wave.size(); ++i) {
                const double t = i / rate;
                v.wave[i] += weight / h * std::exp(-t * speed) * std::sin(2.0 * PI * f * h * t);
            }
        }
    }
    FadeEnds(v.wave, rate, true);
    return v;
}

Voice Bell(const SynthParams &p)
{
    struct Partial {
        double ratio, amp, decay;
    };
    // Near-harmonic partials with a bright, short-lived metallic top.
    static const Partial PARTIALS[] = {{0.5, 0.18, 0.9},  {1.0, 1.0, 0.8},   {2.0, 0.35, 0.5},
                                       {3.0, 0.12, 0.35}, {4.16, 0.2, 0.22}, {5.43, 0.12, 0.15},
                                       {6.8, 0.08, 0.1},  {8.93, 0.05, 0.07}};
    const int midi = MIDI_C4 + 12;
    const double hz = MidiHz(midi), rate = Rate(), decay = Param(p, "decay", 1.4),
                 bright = Param(p, "bright", 0.5);
    Voice v;
    v.relativeNote = BASE_RELATIVE_NOTE + MIDI_C4 - midi;
    v.wave.assign(size_t(Frames(decay * 1.8, rate)), 0.0);
    for (const Partial &pt : PARTIALS) {
        if (pt.ratio * hz > TOP_HZ)
            continue;
        const double amp = pt.amp * (pt.ratio > 2.0 ? 0.4 + 1.2 * bright : 1.0);
        for (size_t i = 0; i < v.wave.size(); ++i) {
            const double t = i / rate;
            v.wave[i] += amp * std::exp(-t / (pt.decay * decay)) * std::sin(2.0 * PI * pt.ratio * hz * t);
        }
    }
    FadeEnds(v.wave, rate, true);
    return v;
}

std::vector<int16_t> ToPcm(const std::vector<double> &wave)
{
    double peak = 0.0;
    for (double x : wave)
        peak = std::max(peak, std::fabs(x));
    const double gain = peak > 0.0 ? PEAK * 32767.0 / peak : 0.0;
    std::vector<int16_t> pcm(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        pcm[i] = int16_t(std::lround(wave[i] * gain));
    return pcm;
}

uint16_t Fadeout(double releaseSeconds)
{
    const double perTick = 32768.0 * TICK_SECONDS / std::max(releaseSeconds, 0.001);
    return uint16_t(std::clamp(std::lround(perTick), 1L, 0xFFFL));
}

uint16_t Ticks(double seconds)
{
    return uint16_t(std::max(1L, std::lround(seconds / TICK_SECONDS)));
}

// Volume envelope: attack to full, settle to `sustainLevel`, hold until the key off.
XmEnvelope Envelope(double attack, double sustainLevel)
{
    XmEnvelope env;
    const uint16_t a = Ticks(attack);
    const uint16_t s = uint16_t(std::lround(64.0 * sustainLevel));
    env.points = {{0, uint16_t(attack > 0.0 ? 0 : 64)}, {a, 64}, {uint16_t(a + Ticks(0.25)), s}};
    env.sustain = 2;
    return env;
}

} // namespace

const std::vector<std::string> &SynthKinds()
{
    return KINDS;
}

const ISynthParam *FindSynthParam(const std::string &name)
{
    for (const ISynthParam &p : PARAMS)
        if (name == p.name)
            return &p;
    return nullptr;
}

XmInstrument SynthesizeInstrument(const std::string &name, const std::string &kind, const SynthParams &p)
{
    Voice v;
    XmInstrument ins;
    ins.name = name;
    double defaultVolume = 48, release = 0.15;
    ins.volumeEnvelope = Envelope(0.0, 1.0);
    if (kind == "kick") {
        v = Kick(p);
    } else if (kind == "snare") {
        v = Snare(p);
    } else if (kind == "hat") {
        v = Hat(p);
        release = 0.05;
    } else if (kind == "crash") {
        v = Crash(p);
        release = 0.5;
    } else if (kind == "riser") {
        v = Riser(p);
        release = 0.1;
    } else if (kind == "bass") {
        v = Bass(p);
        release = 0.12;
        ins.volumeEnvelope = Envelope(Param(p, "attack", 0.0), 0.85);
    } else if (kind == "pad") {
        v = Pad(p);
        release = 1.0;
        defaultVolume = 40;
        ins.volumeEnvelope = Envelope(Param(p, "attack", 0.3), 0.85);
    } else if (kind == "lead") {
        v = Lead(p);
        release = 0.25;
        // Even a sharp lead rises over one tick: its loop starts mid-wave.
        ins.volumeEnvelope = Envelope(Param(p, "attack", 0.02), 0.75);
        ins.vibratoType = 0;
        ins.vibratoSweep = 40;
        ins.vibratoDepth = 3;
        ins.vibratoRate = 10;
    } else if (kind == "pluck") {
        v = Pluck(p);
        release = 0.2;
    } else if (kind == "bell") {
        v = Bell(p);
        release = 0.6;
    } else {
        throw XmError("unknown instrument kind \"" + kind + "\"");
    }
    ins.fadeout = Fadeout(Param(p, "release", release));

    XmSample s;
    s.name = kind;
    s.frames = ToPcm(v.wave);
    s.relativeNote = int8_t(v.relativeNote);
    s.volume = uint8_t(std::clamp(std::lround(Param(p, "vol", defaultVolume)), 0L, 64L));
    s.panning = uint8_t(std::clamp(std::lround(Param(p, "pan", 128)), 0L, 255L));
    if (v.loopLength) {
        s.loop = XmLoop::Forward;
        s.loopStart = v.loopStart;
        s.loopLength = v.loopLength;
    }
    ins.samples.push_back(std::move(s));
    return ins;
}
