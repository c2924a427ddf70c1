/*
 * Compresses consecutive members over one shared history. EncodeMember cuts a member into blocks,
 * and EncodeBlock parses a block into Ops, either LZ matches and literals or audio residuals,
 * counts their symbols, builds Huffman tables from the counts and only then writes the tables and
 * the coded Ops. Recent distances, audio predictors, hash chains, previous code lengths and
 * current tables live in Impl and carry over between blocks and members, in step with what a
 * decoder holds at the same point. Members therefore have to be encoded in archive order, once
 * each.
 */
#include "rarencode20.h"

#include "raraudio.h"
#include "rartables20.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

using namespace rar20;

namespace
{

const int PREV_LENGTHS = 4 * AUDIO_SIZE;
const int MAX_CODE_LENGTH = 15;

const uint32_t MAX_DIST = (1u << 20) - 256; // inside the 1 MB dictionary with room to spare
// 257 is the limit of the repeated-distance form, which stores length - 2 in 0..255; the plain
// form subtracts at least 3.
const uint32_t MAX_MATCH = 257;             // codable by every kind of match
const int HASH_BITS = 20;
const int MAX_CHAIN = 32;
const uint32_t NICE_LENGTH = 128;
const size_t DEFAULT_BLOCK = 128 * 1024;

const uint16_t SYM_REPEAT_LAST = 256;
const uint16_t SYM_NEW_TABLES = 269;
const uint16_t SYM_AUDIO_NEW_TABLES = 256;
const uint8_t NO_SUB = 0xFF;

// One coded step. LZ: `main` is the MAIN symbol; `sub` the DIST or REP symbol that follows;
// extra1 goes right after `main`, extra2 right after `sub`. Audio: `main` is the residual and
// `sub` the channel.
struct Op {
    uint16_t main;
    uint8_t sub;
    uint8_t extra1Bits;
    uint8_t extra2Bits;
    uint32_t extra1;
    uint32_t extra2;
};

// Length 0 means no match; gain is the estimated number of bits saved against literals at 8 bits
// each.
struct Candidate {
    uint32_t length = 0;
    uint32_t distance = 0;
    Op op{};
    int gain = 0;
};

class BitWriter
{
  public:
    void Put(uint32_t value, int bits)
    {
        if (bits == 0)
            return;
        // Bits go out most significant first: 5 in 3 bits, then 1 in 5 bits, give 10100001 = 0xA1.
        // Fewer than 8 bits wait between calls, and stale ones above them are dropped by the
        // uint8_t cast. The mask needs bits to be below 32.
        m_Acc = (m_Acc << bits) | (value & ((1u << bits) - 1));
        m_Count += bits;
        while (m_Count >= 8) {
            m_Count -= 8;
            m_Bytes.push_back(uint8_t(m_Acc >> m_Count));
        }
    }
    std::vector<uint8_t> Finish()
    {
        if (m_Count > 0)
            Put(0, 8 - m_Count);
        return std::move(m_Bytes);
    }

  private:
    std::vector<uint8_t> m_Bytes;
    uint64_t m_Acc = 0;
    int m_Count = 0;
};

// A symbol with length 0 has no code and Put writes nothing for it, so a symbol must be counted
// before the table is built.
struct HuffTable {
    std::vector<uint8_t> length;
    std::vector<uint16_t> code;
    void Put(BitWriter &out, int symbol) const { out.Put(code[symbol], length[symbol]); }
};

int SlotOf(const uint32_t *base, int slots, uint32_t value)
{
    return int(std::upper_bound(base, base + slots, value) - base) - 1;
}

int LengthSlot(uint32_t v)
{
    int k = 27;
    while (LBASE[k] > v)
        k--;
    return k;
}

int ShortSlot(uint32_t v)
{
    int k = 7;
    while (SDBASE[k] > v)
        k--;
    return k;
}

// Huffman code lengths limited to 15 bits; when the tree gets deeper the counts are flattened.
std::vector<uint8_t> BuildLengths(std::vector<uint32_t> counts)
{
    std::vector<uint8_t> lengths(counts.size(), 0);
    for (;;) {
        std::vector<int> used;
        for (size_t s = 0; s < counts.size(); s++)
            if (counts[s])
                used.push_back(int(s));
        if (used.empty())
            return lengths;
        // A lone symbol would be the root at depth 0 and get no bits, so it is given one.
        if (used.size() == 1) {
            lengths[used[0]] = 1;
            return lengths;
        }
        typedef std::pair<uint64_t, int> Node;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        // Leaves take ids 0 to n - 1 and merged nodes follow, so n symbols need 2n - 1 nodes and
        // the root is the last.
        std::vector<int> parent(2 * used.size() - 1, -1);
        int next = int(used.size());
        for (size_t j = 0; j < used.size(); j++)
            queue.push(Node(counts[used[j]], int(j)));
        while (queue.size() > 1) {
            Node a = queue.top();
            queue.pop();
            Node b = queue.top();
            queue.pop();
            parent[a.second] = next;
            parent[b.second] = next;
            queue.push(Node(a.first + b.first, next++));
        }
        std::vector<int> depth(parent.size(), 0);
        // A parent has a higher id than its children, so going down from the root finds its depth
        // already set.
        for (int id = int(parent.size()) - 2; id >= 0; id--)
            depth[id] = depth[parent[id]] + 1;
        int deepest = *std::max_element(depth.begin(), depth.begin() + long(used.size()));
        if (deepest <= MAX_CODE_LENGTH) {
            for (size_t j = 0; j < used.size(); j++)
                lengths[used[j]] = uint8_t(depth[j]);
            return lengths;
        }
        // Rounding up keeps a used symbol in use: 1000, 3, 1 become 500, 2, 1. Repeated halving
        // evens the counts out, which flattens the tree until it fits.
        for (uint32_t &c : counts)
            if (c)
                c = (c + 1) / 2;
    }
}

// Canonical codes: shorter codes come first and equal lengths go in symbol order, so the lengths
// alone let a decoder rebuild them. Lengths 1, 2, 2 give next[2] = (0 + 1) << 1 = 2 and the codes
// 0, 10, 11.
HuffTable MakeTable(const std::vector<uint32_t> &counts)
{
    HuffTable t;
    t.length = BuildLengths(counts);
    t.code.assign(t.length.size(), 0);
    int count[16] = {0};
    for (uint8_t l : t.length)
        count[l]++;
    count[0] = 0;
    uint32_t next[16] = {0};
    for (int l = 2; l < 16; l++)
        next[l] = (next[l - 1] + uint32_t(count[l - 1])) << 1;
    for (size_t s = 0; s < t.length.size(); s++)
        if (t.length[s])
            t.code[s] = uint16_t(next[t.length[s]]++);
    return t;
}

// A table set: mode bits, then all code lengths run-length coded with a code of their own.
// With `keep` single lengths go as changes (mod 16) to the previous set's, which the decoder
// remembers in `prev` as we do here; runs are absolute either way.
void WriteTableSet(BitWriter &out, bool audio, int channels, const std::vector<uint8_t> &lengths, bool keep,
                   uint8_t prev[PREV_LENGTHS])
{
    out.Put(audio ? 1 : 0, 1);
    out.Put(keep ? 1 : 0, 1);
    // With prev cleared, the differences below equal the lengths themselves, so both cases share
    // one path.
    if (!keep)
        std::memset(prev, 0, PREV_LENGTHS);
    if (audio)
        out.Put(uint32_t(channels - 1), 2);

    struct Token {
        uint8_t symbol, bits;
        uint8_t extra;
    };
    std::vector<Token> tokens;
    size_t total = lengths.size();
    // Zero runs of 11 to 138 use symbol 18, of 3 to 10 symbol 17, and 3 to 6 repeats of the length
    // just before use symbol 16; the rest go singly. Twenty zeros become symbol 18 with extra 9,
    // and a 0 where prev holds 5 becomes (0 - 5) & 15 = 11.
    for (size_t i = 0; i < total;) {
        uint8_t v = lengths[i];
        size_t run = 1;
        if (v == 0) {
            while (i + run < total && run < 138 && lengths[i + run] == 0)
                run++;
            if (run >= 11) {
                tokens.push_back({18, 7, uint8_t(run - 11)});
            } else if (run >= 3) {
                tokens.push_back({17, 3, uint8_t(run - 3)});
            } else {
                tokens.push_back({uint8_t((0 - prev[i]) & 15), 0, 0});
                run = 1;
            }
            i += run;
            continue;
        }
        if (i > 0 && lengths[i - 1] == v) {
            while (i + run < total && run < 6 && lengths[i + run] == v)
                run++;
            if (run >= 3) {
                tokens.push_back({16, 2, uint8_t(run - 3)});
                i += run;
                continue;
            }
        }
        tokens.push_back({uint8_t((v - prev[i]) & 15), 0, 0});
        i++;
    }
    std::vector<uint32_t> counts(BL_SIZE, 0);
    for (const Token &t : tokens)
        counts[t.symbol]++;
    HuffTable bl = MakeTable(counts);
    for (int s = 0; s < BL_SIZE; s++)
        out.Put(bl.length[s], 4);
    for (const Token &t : tokens) {
        bl.Put(out, t.symbol);
        out.Put(t.extra, t.bits);
    }
    std::memcpy(prev, lengths.data(), total); // later entries keep their values
}

} // namespace

struct RarEncoder20::Impl {
    const uint8_t *data;
    size_t size;
    RarEncodeSettings settings;
    size_t pos = 0;

    std::vector<int32_t> head;
    // Chains by position: the previous place with the same three-byte hash, -1 at the end.
    std::vector<int32_t> prev;
    size_t hashed = 0;

    // Mirror of the decoder's state.
    uint32_t old[4] = {0, 0, 0, 0};
    // Slot the next match overwrites; counting back from it gives the newest distance first.
    unsigned oldIndex = 0;
    uint32_t lastDist = 0;
    uint32_t lastLength = 0;
    RarAudioPredictor pred[4];
    int channelDelta = 0;
    int cur = 0;
    int channels = 1;

    uint8_t prevLengths[PREV_LENGTHS] = {0};
    bool haveTables = false;
    bool tablesAudio = false;
    std::vector<HuffTable> tables; // MAIN, DIST, REP or one per audio channel
    size_t blockCount = 0;
    int audioBlockCount = 0;
    uint32_t maxDist = 0;

    Impl(const uint8_t *d, size_t n, const RarEncodeSettings &s)
        : data(d), size(n), settings(s), head(size_t(1) << HASH_BITS, -1), prev(n, -1)
    {
        std::memset(pred, 0, sizeof(pred));
    }

    uint32_t Hash(size_t i) const
    {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        return (v * 2654435761u) >> (32 - HASH_BITS);
    }

    // Adds the positions below end once; a call with an end already reached does nothing. The last
    // two positions of the data have no three bytes to hash and are passed over. FindMatch at i
    // needs the chains to stop before i, or it would meet itself at distance 0.
    void InsertUpTo(size_t end)
    {
        for (; hashed < end; hashed++) {
            if (hashed + 3 > size)
                continue;
            uint32_t h = Hash(hashed);
            prev[hashed] = head[h];
            head[h] = int32_t(hashed);
        }
    }

    // The two ranges may overlap: at distance 1 a run of equal bytes matches itself, which a
    // decoder copying byte by byte reproduces.
    uint32_t MatchLength(size_t a, size_t b, uint32_t limit) const
    {
        uint32_t n = 0;
        while (n < limit && data[a + n] == data[b + n])
            n++;
        return n;
    }

    // How the decoder would be told about a match, or false when it cannot be coded.
    bool Choose(uint32_t len, uint32_t dist, Op *op, int *cost) const
    {
        *op = Op{0, NO_SUB, 0, 0, 0, 0};
        // Forms are tried from the lowest estimated cost up. The cost is a guess in bits, since
        // the real code lengths are not known until the whole block is parsed.
        if (lastLength > 0 && len == lastLength && dist == lastDist) {
            op->main = SYM_REPEAT_LAST;
            *cost = 4;
            return true;
        }
        for (unsigned n = 1; n <= 4; n++) {
            if (old[(oldIndex - n) & 3] != dist)
                continue;
            // The decoder adds this many bytes back for far distances: length 10 at distance
            // 0x3000 gives a = 2 and v = 10 - 2 - 2 = 6.
            int a = (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000);
            int v = int(len) - 2 - a;
            // Leaves the loop because another slot with the same distance would give the same v;
            // the forms below may still fit.
            if (v < 0 || v > 255)
                break;
            int k = LengthSlot(uint32_t(v));
            op->main = uint16_t(256 + n);
            op->sub = uint8_t(k);
            op->extra2Bits = LBITS[k];
            op->extra2 = uint32_t(v) - LBASE[k];
            *cost = 8 + LBITS[k];
            return true;
        }
        if (len == 2 && dist <= 256) {
            int k = ShortSlot(dist - 1);
            op->main = uint16_t(261 + k);
            op->extra1Bits = SDBITS[k];
            op->extra1 = dist - 1 - SDBASE[k];
            *cost = 7 + SDBITS[k];
            return true;
        }
        // The plain form starts at length 3, from distance 0x2000 at 4 and from 0x40000 at 5; a
        // shorter match makes v negative and is refused.
        int b = (dist >= 0x2000) + (dist >= 0x40000);
        int v = int(len) - 3 - b;
        if (v < 0 || v > 255)
            return false;
        int k = LengthSlot(uint32_t(v));
        int d = SlotOf(DBASE, 48, dist - 1);
        op->main = uint16_t(270 + k);
        op->extra1Bits = LBITS[k];
        op->extra1 = uint32_t(v) - LBASE[k];
        op->sub = uint8_t(d);
        op->extra2Bits = DBITS[d];
        op->extra2 = dist - 1 - DBASE[d];
        *cost = 12 + LBITS[k] + DBITS[d];
        return true;
    }

    void Consider(uint32_t len, uint32_t dist, Candidate *best) const
    {
        Op op;
        int cost;
        if (len < 2 || !Choose(len, dist, &op, &cost))
            return;
        int gain = int(len) * 8 - cost;
        // Strictly greater, so a tie keeps the earlier candidate, and a match that saves nothing
        // is dropped because gain starts at 0.
        if (gain > best->gain) {
            best->length = len;
            best->distance = dist;
            best->op = op;
            best->gain = gain;
        }
    }

    Candidate FindMatch(size_t i, size_t end) const
    {
        Candidate best;
        uint32_t limit = uint32_t(std::min<size_t>(MAX_MATCH, end - i));
        if (limit < 2)
            return best;
        for (unsigned n = 1; n <= 4; n++) {
            uint32_t d = old[(oldIndex - n) & 3];
            if (d == 0 || d > i)
                continue;
            Consider(MatchLength(i, i - d, limit), d, &best);
        }
        if (limit < 3 || i + 3 > size)
            return best;
        uint32_t longest = 0;
        int depth = MAX_CHAIN;
        // Newest position first, so distances grow along the chain and the first one beyond
        // MAX_DIST ends the search.
        for (int32_t cand = head[Hash(i)]; cand >= 0 && depth-- > 0; cand = prev[cand]) {
            uint32_t dist = uint32_t(i - size_t(cand));
            if (dist > MAX_DIST)
                break;
            // To beat the longest match so far a candidate has to agree at that offset too, so one
            // compare can spare a full one.
            if (longest < limit && data[cand + longest] != data[i + longest])
                continue;
            uint32_t len = MatchLength(i, size_t(cand), limit);
            if (len > longest) {
                longest = len;
                Consider(len, dist, &best);
                // A slightly shorter match may be codable where the longest is not.
                if (len > 3)
                    Consider(len - 1, dist, &best);
                if (len >= NICE_LENGTH || len == limit)
                    break;
            }
        }
        return best;
    }

    // Must follow the choice of the op, which was coded against the state before it. Repeated
    // distances are entered as well, so one distance can stand in several slots.
    void Commit(const Candidate &m)
    {
        old[oldIndex] = m.distance;
        oldIndex = (oldIndex + 1) & 3;
        lastDist = m.distance;
        lastLength = m.length;
        maxDist = std::max(maxDist, m.distance);
    }

    void ParseLz(size_t begin, size_t end, std::vector<Op> *ops)
    {
        size_t i = begin;
        while (i < end) {
            InsertUpTo(i);
            Candidate m = FindMatch(i, end);
            if (m.length > 0 && m.length < NICE_LENGTH && i + 1 < end) {
                InsertUpTo(i + 1);
                Candidate next = FindMatch(i + 1, end);
                // The margin is one literal's 8 bits: against a gain of 40, a next gain of 48
                // keeps the match and 49 gives it up.
                if (next.gain > m.gain + 8)
                    m.length = 0; // a literal now buys a better match one byte later
            }
            if (m.length == 0) {
                ops->push_back(Op{data[i], NO_SUB, 0, 0, 0, 0});
                i++;
                continue;
            }
            ops->push_back(m.op);
            Commit(m);
            i += m.length;
        }
    }

    int Residual(int channel, uint8_t x)
    {
        RarAudioPredictor &v = pred[channel];
        // Wraps to a byte: prediction 100 and sample 103 give -3 & 0xFF = 253. Predicting has to
        // come before learning, as the decoder does not know x yet.
        const int s = (RarAudioPredict(v, channelDelta) - x) & 0xFF;
        RarAudioLearn(v, s, x, channelDelta);
        return s;
    }

    void ParseAudio(size_t begin, size_t end, std::vector<Op> *ops)
    {
        for (size_t i = begin; i < end; i++) {
            int ch = cur;
            ops->push_back(Op{uint16_t(Residual(ch, data[i])), uint8_t(ch), 0, 0, 0, 0});
            if (++cur >= channels)
                cur = 0;
        }
    }

    void PutOp(BitWriter &out, const Op &op, bool audio) const
    {
        if (audio) {
            tables[op.sub].Put(out, op.main);
            return;
        }
        // What follows depends on the form: a repeated distance sends its length slot and extra
        // bits, a short match just extra bits, a plain match its length bits before the distance
        // slot and distance bits. Literals and symbol 256 have nothing after them.
        tables[0].Put(out, op.main);
        if (op.main >= 257 && op.main <= 260) {
            tables[2].Put(out, op.sub);
            out.Put(op.extra2, op.extra2Bits);
        } else if (op.main >= 261 && op.main <= 268) {
            out.Put(op.extra1, op.extra1Bits);
        } else if (op.main >= 270) {
            out.Put(op.extra1, op.extra1Bits);
            tables[1].Put(out, op.sub);
            out.Put(op.extra2, op.extra2Bits);
        }
    }

    // The table (and symbol) the decoder will use for the symbol after this block's last one.
    void PutAfterBlock(BitWriter &out, int symbol) const
    {
        const HuffTable &t = tablesAudio ? tables[cur] : tables[0];
        t.Put(out, symbol);
    }

    void EncodeBlock(BitWriter &out, size_t begin, size_t end, bool lastInMember, bool moreFollow)
    {
        bool audio = settings.audioChannels > 0 && (!settings.mixModes || blockCount % 2 == 0);
        int blockChannels = channels;
        if (audio) {
            blockChannels = settings.audioChannels;
            // The count cycles through 1 to 4 from the configured one: a setting of 2 gives 2, 3,
            // 4, 1 over successive audio blocks.
            if (settings.mixModes)
                blockChannels = (settings.audioChannels - 1 + audioBlockCount++) % 4 + 1;
        }
        // The switch to this block is sent with the previous block's tables.
        if (haveTables)
            PutAfterBlock(out, tablesAudio ? SYM_AUDIO_NEW_TABLES : SYM_NEW_TABLES);

        std::vector<Op> ops;
        if (audio) {
            // The count may change only after the switch symbol has gone out with the old
            // channel's table; cur is reset when its channel no longer exists.
            channels = blockChannels;
            if (cur >= channels)
                cur = 0;
            ParseAudio(begin, end, &ops);
        } else {
            ParseLz(begin, end, &ops);
        }
        // Audio bytes enter the chains too, so a later LZ block can match into them.
        InsertUpTo(end);

        // Symbols written after the Ops must be counted as well, or they might have no code in
        // this block's tables. When another member follows, that is both a symbol 0 and the
        // switch, which then opens the next member's bits.
        bool switchFollows = !lastInMember || moreFollow;
        std::vector<std::vector<uint32_t>> counts;
        if (audio) {
            counts.assign(size_t(channels), std::vector<uint32_t>(AUDIO_SIZE, 0));
            for (const Op &op : ops)
                counts[op.sub][op.main]++;
            if (switchFollows)
                counts[size_t(cur)][SYM_AUDIO_NEW_TABLES]++;
            if (lastInMember && moreFollow)
                counts[size_t(cur)][0]++;
        } else {
            counts = {std::vector<uint32_t>(MAIN_SIZE, 0), std::vector<uint32_t>(DIST_SIZE, 0),
                      std::vector<uint32_t>(REP_SIZE, 0)};
            for (const Op &op : ops) {
                counts[0][op.main]++;
                if (op.main >= 257 && op.main <= 260)
                    counts[2][op.sub]++;
                else if (op.main >= 270)
                    counts[1][op.sub]++;
            }
            if (switchFollows)
                counts[0][SYM_NEW_TABLES]++;
            if (lastInMember && moreFollow)
                counts[0][0]++;
        }
        tables.clear();
        std::vector<uint8_t> lengths;
        for (const std::vector<uint32_t> &c : counts) {
            tables.push_back(MakeTable(c));
            lengths.insert(lengths.end(), tables.back().length.begin(), tables.back().length.end());
        }
        WriteTableSet(out, audio, channels, lengths, settings.deltaTables && haveTables, prevLengths);
        tablesAudio = audio;
        haveTables = true;
        for (const Op &op : ops)
            PutOp(out, op, audio);
        // Readers that look ahead after a solid member's last byte decode one more symbol; give
        // them a harmless one rather than padding that could read as "new tables".
        if (lastInMember && moreFollow)
            PutAfterBlock(out, 0);
        blockCount++;
    }
};

// Keeps the pointer and not a copy, so data must outlive the encoder.
RarEncoder20::RarEncoder20(const uint8_t *data, size_t size, const RarEncodeSettings &settings)
    : m_Impl(new Impl(data, size, settings))
{
}

RarEncoder20::~RarEncoder20()
{
    delete m_Impl;
}

// Largest match distance used so far, 0 if there was none; it can grow with later members.
uint32_t RarEncoder20::MaxDistance() const
{
    return m_Impl->maxDist;
}

// Takes the next length bytes, clipped to what is left, and returns their code padded to a whole
// byte; a length of 0 gives an empty result. moreFollow must tell whether another member continues
// the stream, since it decides the closing symbols.
std::vector<uint8_t> RarEncoder20::EncodeMember(size_t length, bool moreFollow)
{
    Impl &s = *m_Impl;
    BitWriter out;
    size_t block = s.settings.blockSize ? s.settings.blockSize : DEFAULT_BLOCK;
    size_t begin = s.pos;
    size_t end = std::min(s.size, begin + length);
    for (size_t b = begin; b < end; b += block) {
        size_t e = std::min(end, b + block);
        s.EncodeBlock(out, b, e, e == end, moreFollow);
    }
    s.pos = end;
    return out.Finish();
}
