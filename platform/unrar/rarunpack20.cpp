/*
 * Turns one member's compressed bytes into output, a CRC and window history. Unpack decodes symbol
 * after symbol: literals go to Emit, matches reach it through CopyMatch, audio residuals through
 * DecodeAudio, and table symbols call ReadTables, which rebuilds the codes that DecodeSymbol uses.
 * Bit position, output position and CRC start anew in each Unpack, while window, tables, distance
 * history and predictors carry over until Reset. So does a failure: later calls fail until Reset.
 */
#include "rarunpack20.h"

#include "rarcrypt.h"
#include "rartables20.h"

#include <cstdlib>
#include <cstring>

using namespace rar20;

namespace
{

const uint32_t WINDOW_SIZE = 0x100000; // every RAR 2.x distance fits

} // namespace

// Codes of one length get consecutive values in symbol order; length 0 marks an unused symbol.
// Lengths {2, 1, 2} give symbol 1 the code 0, symbol 0 the code 10 and symbol 2 the code 11, with
// sorted = {1, 0, 2}.
void RarUnpack20::Code::Build(const uint8_t *lengths, int symbols)
{
    std::memset(count, 0, sizeof(count));
    for (int s = 0; s < symbols; s++)
        count[lengths[s] & 15]++;
    count[0] = 0;
    first[0] = 0;
    offset[0] = 0;
    uint32_t f = 0;
    uint16_t index = 0;
    for (int l = 1; l < 16; l++) {
        first[l] = f;
        offset[l] = index;
        index = uint16_t(index + count[l]);
        f = (f + count[l]) << 1;
    }
    uint16_t next[16];
    std::memcpy(next, offset, sizeof(next));
    for (int s = 0; s < symbols; s++) {
        int l = lengths[s] & 15;
        if (l)
            sorted[next[l]++] = uint16_t(s);
    }
}

RarUnpack20::RarUnpack20(uint32_t windowSize)
{
    uint32_t size = 1;
    // Rounds up to a power of two so that m_WinMask can wrap positions: 100000 becomes 131072.
    while (size < windowSize && size < WINDOW_SIZE)
        size <<= 1;
    m_Window.assign(size, 0);
    m_WinMask = size - 1;
    // No code is used before a table set builds it; empty codes keep that harmless anyway.
    for (Code *c : {&m_Main, &m_Dist, &m_Rep, &m_Audio[0], &m_Audio[1], &m_Audio[2], &m_Audio[3]})
        std::memset(c, 0, sizeof(*c));
    Reset();
}

void RarUnpack20::Reset()
{
    m_WinPos = 0;
    // At zero, CopyMatch refuses distances into the old stream, so the window itself needn't be
    // cleared.
    m_Produced = 0;
    std::memset(m_OldDist, 0, sizeof(m_OldDist));
    m_OldIndex = 0;
    m_LastDist = 0;
    m_LastLength = 0;
    std::memset(m_PrevLengths, 0, sizeof(m_PrevLengths));
    m_AudioMode = false;
    m_Channels = 1;
    m_CurChannel = 0;
    m_ChannelDelta = 0;
    std::memset(m_Pred, 0, sizeof(m_Pred));
    m_TablesRead = false;
    m_Broken = false;
}

uint32_t RarUnpack20::PeekBits(int n) const
{
    // Bits beyond the data area read as zero; Overrun() tells whether any were consumed.
    uint64_t byte = m_BitPos >> 3;
    uint32_t v = 0;
    // Three bytes hold 16 bits from any bit offset, since the worst case needs 7 + 16 = 23; n may
    // be at most 16.
    for (int i = 0; i < 3; i++) {
        v <<= 8;
        if (byte + i < m_DataSize)
            v |= m_Data[byte + i];
    }
    v = (v >> (8 - int(m_BitPos & 7))) & 0xFFFF;
    return v >> (16 - n);
}

uint32_t RarUnpack20::GetBits(int n)
{
    if (n == 0)
        return 0;
    uint32_t v = PeekBits(n);
    m_BitPos += n;
    return v;
}

// Tries lengths from short to long and consumes bits only on a match; returns -1 if none fits.
// With codes 0, 10 and 11, the bits 10 fail at length 1 (1 - 0 is not below the count 1) and match
// at length 2.
int RarUnpack20::DecodeSymbol(const Code &code)
{
    uint32_t bits = PeekBits(15);
    for (int l = 1; l < 16; l++) {
        uint32_t v = bits >> (15 - l);
        if (v >= code.first[l] && v - code.first[l] < code.count[l]) {
            m_BitPos += l;
            return code.sorted[code.offset[l] + (v - code.first[l])];
        }
    }
    return -1;
}

// Builds the codes only once all lengths are read within the data. A false return must end the
// stream, since m_PrevLengths and m_CurChannel may have changed by then.
bool RarUnpack20::ReadTables()
{
    bool audio = GetBits(1) != 0;
    bool keep = GetBits(1) != 0;
    if (!keep)
        std::memset(m_PrevLengths, 0, sizeof(m_PrevLengths));
    int total = LZ_TABLE_SIZE;
    int channels = m_Channels;
    if (audio) {
        channels = int(GetBits(2)) + 1;
        if (m_CurChannel >= channels)
            m_CurChannel = 0;
        total = AUDIO_SIZE * channels;
    }
    uint8_t blLengths[BL_SIZE];
    for (int i = 0; i < BL_SIZE; i++)
        blLengths[i] = uint8_t(GetBits(4));
    Code bl;
    bl.Build(blLengths, BL_SIZE);

    uint8_t lengths[1028];
    int i = 0;
    while (i < total) {
        if (Overrun())
            return false;
        int s = DecodeSymbol(bl);
        if (s < 0)
            return false;
        if (s < 16) {
            // Lengths are sent as differences modulo 16 from the previous table set: 5 with s = 14
            // gives 3.
            lengths[i] = uint8_t((m_PrevLengths[i] + s) & 15);
            i++;
        } else if (s == 16) {
            if (i == 0)
                return false;
            int n = 3 + int(GetBits(2));
            for (; n > 0 && i < total; n--, i++)
                lengths[i] = lengths[i - 1];
        } else {
            int n = s == 17 ? 3 + int(GetBits(3)) : 11 + int(GetBits(7));
            for (; n > 0 && i < total; n--, i++)
                lengths[i] = 0;
        }
    }
    if (Overrun())
        return false;

    if (audio) {
        for (int c = 0; c < channels; c++)
            m_Audio[c].Build(lengths + c * AUDIO_SIZE, AUDIO_SIZE);
        m_Channels = channels;
    } else {
        m_Main.Build(lengths, MAIN_SIZE);
        m_Dist.Build(lengths + MAIN_SIZE, DIST_SIZE);
        m_Rep.Build(lengths + MAIN_SIZE + DIST_SIZE, REP_SIZE);
    }
    m_AudioMode = audio;
    std::memcpy(m_PrevLengths, lengths, size_t(total));
    m_TablesRead = true;
    return true;
}

void RarUnpack20::Emit(uint8_t b)
{
    m_Window[m_WinPos] = b;
    m_WinPos = (m_WinPos + 1) & m_WinMask;
    // Counts bytes past the member's size too, because later matches may refer to them.
    m_Produced++;
    // A last match may run past the member's end; those bytes only feed the window.
    if (m_OutPos < m_OutSize) {
        if (m_Out)
            m_Out[m_OutPos] = b;
        m_Crc = RarCrcTable(uint8_t(m_Crc ^ b)) ^ (m_Crc >> 8);
        m_OutPos++;
    }
}

bool RarUnpack20::CopyMatch(uint32_t length, uint32_t distance)
{
    m_OldDist[m_OldIndex] = distance;
    m_OldIndex = (m_OldIndex + 1) & 3;
    m_LastDist = distance;
    m_LastLength = length;
    if (distance == 0 || distance > m_Window.size() || distance > m_Produced)
        return false; // reaches before the start of the stream, or beyond any RAR 2.x window
    uint32_t from = (m_WinPos - distance) & m_WinMask;
    // Goes byte by byte because a match may overlap its own output: distance 1 with length 5
    // repeats the last byte five times.
    for (uint32_t i = 0; i < length; i++) {
        Emit(m_Window[from]);
        from = (from + 1) & m_WinMask;
    }
    return true;
}

// Subtracts the residual from the prediction modulo 256, then lets the channel's predictor learn
// from the result, so bytes must be decoded strictly in order.
uint8_t RarUnpack20::DecodeAudio(int residual)
{
    RarAudioPredictor &v = m_Pred[m_CurChannel];
    const int out = (RarAudioPredict(v, m_ChannelDelta) - residual) & 0xFF;
    RarAudioLearn(v, residual, out, m_ChannelDelta);
    return uint8_t(out);
}

// Must run before the next Unpack resets m_BitPos. A symbol other than the table one is discarded;
// bad tables leave this member successful but make the next call fail.
void RarUnpack20::LookAheadForTables()
{
    // An encoder may place the next solid member's tables after this member's last symbol.
    if (m_DataSize < (m_BitPos >> 3) + 5)
        return;
    int s = DecodeSymbol(m_AudioMode ? m_Audio[m_CurChannel] : m_Main);
    if (s == (m_AudioMode ? 256 : 269) && !ReadTables())
        m_Broken = true;
}

bool RarUnpack20::Unpack(const uint8_t *data, size_t dataSize, uint64_t size, uint8_t *out, uint32_t *crc,
                         std::string *error)
{
    m_Data = data;
    m_DataSize = dataSize;
    m_BitPos = 0;
    m_DataBits = uint64_t(dataSize) * 8;
    m_Out = out;
    m_OutPos = 0;
    m_OutSize = size;
    m_Crc = 0xFFFFFFFFu;

    const char *damaged = "damaged compressed data";
    bool ok = !m_Broken;
    // An empty member of size 0 needs no tables and succeeds with CRC 0.
    if (ok && !m_TablesRead && dataSize > 0)
        ok = ReadTables();
    while (ok && m_OutPos < m_OutSize) {
        if (!m_TablesRead) {
            ok = false;
            break;
        }
        if (m_AudioMode) {
            int s = DecodeSymbol(m_Audio[m_CurChannel]);
            if (s < 0) {
                ok = false;
            } else if (s == 256) {
                ok = ReadTables();
            } else {
                Emit(DecodeAudio(s));
                if (++m_CurChannel >= m_Channels)
                    m_CurChannel = 0;
            }
        } else {
            int s = DecodeSymbol(m_Main);
            if (s < 0) {
                ok = false;
            } else if (s < 256) {
                Emit(uint8_t(s));
            } else if (s == 256) {
                ok = CopyMatch(m_LastLength, m_LastDist);
            } else if (s < 261) {
                // Symbol 257 picks the newest distance and 260 the oldest of four, as m_OldIndex
                // is the next slot to overwrite.
                uint32_t dist = m_OldDist[(m_OldIndex - (s - 256)) & 3];
                int l = DecodeSymbol(m_Rep);
                if (l < 0) {
                    ok = false;
                } else {
                    uint32_t len = LBASE[l] + 2 + GetBits(LBITS[l]);
                    // Far matches gain length: a distance of 0x3000 passes two of the three limits
                    // and adds 2.
                    len += (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000);
                    ok = CopyMatch(len, dist);
                }
            } else if (s < 269) {
                int k = s - 261;
                // Two-byte matches reach 1 to 256 back: k = 7 gives at most 192 + 1 + 63.
                uint32_t dist = SDBASE[k] + 1 + GetBits(SDBITS[k]);
                ok = CopyMatch(2, dist);
            } else if (s == 269) {
                ok = ReadTables();
            } else {
                int k = s - 270;
                uint32_t len = LBASE[k] + 3 + GetBits(LBITS[k]);
                int d = DecodeSymbol(m_Dist);
                if (d < 0) {
                    ok = false;
                } else {
                    uint32_t dist = DBASE[d] + 1 + GetBits(DBITS[d]);
                    len += (dist >= 0x2000) + (dist >= 0x40000);
                    ok = CopyMatch(len, dist);
                }
            }
        }
        // PeekBits supplies zeros past the end, so a symbol can seem valid there; this check
        // rejects it, though its bytes may already be in the output.
        if (Overrun())
            ok = false;
    }
    if (ok && m_TablesRead)
        LookAheadForTables();
    if (!ok) {
        m_Broken = true;
        if (error)
            *error = damaged;
        return false;
    }
    if (crc)
        *crc = m_Crc ^ 0xFFFFFFFFu;
    return true;
}
