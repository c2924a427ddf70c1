// Internal to the packer library: the LZW codec, streaming from a byte source into a byte sink
// so that neither the whole input nor the whole output has to be held in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qorlzw
{

// The in-memory forms refuse sources above this size (status 2) and results above it (status 5).
constexpr size_t MAX_SOURCE_BYTES = size_t(1) << 30;
constexpr size_t MAX_UNPACKED_BYTES = MAX_SOURCE_BYTES;

// Where the codec takes its input from. Read fills up to `capacity` bytes and sets `got`
// (0 only at the end); it returns an EPackerStatus (E_PACK_NOSOURCE on a read error).
class ByteSource
{
  public:
    virtual ~ByteSource() = default;
    virtual int Read(uint8_t *buffer, size_t capacity, size_t &got) = 0;
};

// Where the codec puts its output; Write returns an EPackerStatus.
class ByteSink
{
  public:
    virtual ~ByteSink() = default;
    virtual int Write(const uint8_t *data, size_t size) = 0;
};

// Memory in, handed out at most `chunk` bytes at a time (small chunks exercise the seams).
class MemorySource : public ByteSource
{
  public:
    MemorySource(const uint8_t *data, size_t size, size_t chunk = ~size_t(0))
        : m_Data(data), m_Size(size), m_Chunk(chunk)
    {
    }
    int Read(uint8_t *buffer, size_t capacity, size_t &got) override;

  private:
    const uint8_t *m_Data;
    size_t m_Size;
    size_t m_Chunk;
    size_t m_Pos = 0;
};

// Both return an EPackerStatus; Unpack reports E_PACK_DAMAGED for a stream the packer cannot
// have written. On failure the sink may already hold part of the output: callers discard it.
int Pack(ByteSource &source, ByteSink &sink);
int Unpack(ByteSource &source, ByteSink &sink);

} // namespace qorlzw
