// Encoder of the RAR 2.x compressed stream, used by the archive writer (rarwriter.h): an LZ77
// parse over hash chains, optional multimedia (audio) blocks, and per-block Huffman tables.
// One encoder covers one stream: a single member, or all members of a solid archive in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct RarEncodeSettings {
    int audioChannels = 0;    // 0: LZ blocks only; 1..4: multimedia blocks
    bool mixModes = false;    // alternate multimedia and LZ blocks
    size_t blockSize = 0;     // input bytes per table set; 0 chooses a default
    bool deltaTables = false; // send later table sets as changes to the previous one
};

class RarEncoder20
{
  public:
    // `data` holds the bytes of the whole stream (all solid members back to back) and must stay
    // alive while the encoder is used.
    RarEncoder20(const uint8_t *data, size_t size, const RarEncodeSettings &settings);
    ~RarEncoder20();
    RarEncoder20(const RarEncoder20 &) = delete;
    RarEncoder20 &operator=(const RarEncoder20 &) = delete;

    // Encodes the next `length` bytes as one member's data area. `moreFollow` says whether a
    // later member continues this stream (solid). Returns the byte-aligned compressed stream.
    std::vector<uint8_t> EncodeMember(size_t length, bool moreFollow);

    // Largest match distance used so far (chooses the dictionary-size flag).
    uint32_t MaxDistance() const;

  private:
    struct Impl;
    Impl *m_Impl;
};
