// Decoder of the RAR 2.x ("version 20") compressed stream: LZ77 with canonical Huffman tables,
// the multimedia (audio) predictor and table re-reads. Internal to the unrar stand-in.
//
// The state survives between calls so that members of a solid archive can be decoded one after
// another: call Reset before a member that starts a fresh stream, then Unpack once per member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "raraudio.h"

class RarUnpack20
{
  public:
    // `windowSize` (a power of two, at most 1 MB) only needs to cover the whole stream's
    // output when that is shorter than the 1 MB any RAR 2.x distance fits in.
    explicit RarUnpack20(uint32_t windowSize = 0x100000);

    // Forgets everything: the next Unpack starts a fresh stream with its own tables.
    void Reset();

    // Decodes one member's (decrypted) data area into exactly `size` bytes. `out` may be null
    // when only the checksum is wanted; `crc` receives the CRC-32 of the produced bytes.
    // Returns false with a plain reason when the stream is damaged.
    bool Unpack(const uint8_t *data, size_t dataSize, uint64_t size, uint8_t *out, uint32_t *crc,
                std::string *error);

  private:
    static const int MAX_SYMBOLS = 298;

    // A canonical Huffman code over up to 298 symbols, decoded one code length at a time.
    struct Code {
        uint16_t count[16];
        uint32_t first[16];
        uint16_t offset[16];
        uint16_t sorted[MAX_SYMBOLS];
        void Build(const uint8_t *lengths, int symbols);
    };

    bool ReadTables();
    int DecodeSymbol(const Code &code);
    uint32_t PeekBits(int n) const;
    uint32_t GetBits(int n);
    bool Overrun() const { return m_BitPos > m_DataBits; }
    bool CopyMatch(uint32_t length, uint32_t distance);
    uint8_t DecodeAudio(int residual);
    void Emit(uint8_t b);
    void LookAheadForTables();

    // Bit input of the current member.
    const uint8_t *m_Data = nullptr;
    size_t m_DataSize = 0;
    uint64_t m_BitPos = 0;
    uint64_t m_DataBits = 0;

    // Output of the current member.
    uint8_t *m_Out = nullptr;
    uint64_t m_OutPos = 0;
    uint64_t m_OutSize = 0;
    uint32_t m_Crc = 0;

    // Stream state, kept across solid members.
    std::vector<uint8_t> m_Window;
    uint32_t m_WinMask;
    uint32_t m_WinPos = 0;
    uint64_t m_Produced = 0;
    uint32_t m_OldDist[4];
    unsigned m_OldIndex = 0;
    uint32_t m_LastDist = 0;
    uint32_t m_LastLength = 0;
    uint8_t m_PrevLengths[1028];
    Code m_Main, m_Dist, m_Rep, m_Audio[4];
    bool m_AudioMode = false;
    int m_Channels = 1;
    int m_CurChannel = 0;
    int m_ChannelDelta = 0;
    RarAudioPredictor m_Pred[4];
    bool m_TablesRead = false;
    bool m_Broken = false;
};
