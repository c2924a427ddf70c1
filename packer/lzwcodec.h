// Internal to the packer library: the LZW codec on memory, shared by the file and buffer entry
// points of qor3DPacker.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorlzw {

// Sources above this size are refused (status 2); the unpacker refuses to produce more.
constexpr size_t kMaxSourceBytes = size_t(1) << 30;
constexpr size_t kMaxUnpackedBytes = kMaxSourceBytes;
constexpr size_t kOutputBlock = size_t(2) << 20;

// Output bytes; capacity grows one 2 MiB block at a time. Frees its memory when destroyed.
struct OutputBuffer {
    uint8_t *data = nullptr;
    size_t length = 0;
    size_t blocks = 0;

    OutputBuffer() = default;
    OutputBuffer(const OutputBuffer &) = delete;
    OutputBuffer &operator=(const OutputBuffer &) = delete;
    ~OutputBuffer();

    size_t Capacity() const { return blocks * kOutputBlock; }
    bool Grow(); // false when out of memory; the bytes already held stay valid
};

// Both return an EPackerStatus: done, out of memory or (Unpack) damaged input.
int Pack(const uint8_t *source, size_t size, OutputBuffer &out);
int Unpack(const uint8_t *source, size_t size, OutputBuffer &out);

} // namespace qorlzw
