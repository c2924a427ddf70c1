#include "lzwcodec.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "qor3dpacker.h"

namespace qorlzw {
namespace {

constexpr uint32_t kClearCode = 256;
constexpr uint32_t kEndCode = 257;
constexpr int kFirstFreeCode = 258;
constexpr int kCodeLimit = 4094; // codes 4094 and 4095 are never assigned
constexpr int kDictionarySize = 4096;

// The packer finds a child by (parent code, byte) in a hash instead of walking sibling lists;
// dictionary contents, and so the stream, are the same. 16384 slots keep the load under 24 %.
constexpr int kHashBits = 14;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;

// Unpacker dictionary entry: the string is its parent's string plus lastByte.
struct LzwEntry {
    int32_t parent; // -1 for the roots
    int32_t depth;  // string length minus one
    uint8_t lastByte;
    uint8_t firstByte;
};

// Width of the next code after an entry was added, counted on the next free code.
int PackerWidth(int nextFree)
{
    return nextFree < 512 ? 9 : nextFree < 1024 ? 10 : nextFree < 2048 ? 11 : 12;
}

// The unpacker adds each entry one code later than the packer, hence one lower.
int UnpackerWidth(int nextFree)
{
    return nextFree < 511 ? 9 : nextFree < 1023 ? 10 : nextFree < 2047 ? 11 : 12;
}

// Slot value: (parent << 8 | byte) << 12 | code. Learned codes are >= 258, so 0 means empty.
// Multiplicative hashing spreads the clustered keys of text and pixels over the whole table.
uint32_t HashSlot(uint32_t key) { return (key * 2654435761u) >> (32 - kHashBits); }

// Codes most significant bit first, bytes filled from bit 7 down; only complete bytes count.
class BitWriter {
public:
    explicit BitWriter(OutputBuffer &out) : m_Out(out) {}

    bool Put(uint32_t code, int width)
    {
        // A code of at most 12 bits completes at most two bytes.
        if (m_Out.length + 2 >= m_Out.Capacity() && !m_Out.Grow())
            return false;
        m_Acc = (m_Acc << width) | code;
        m_Bits += width;
        while (m_Bits >= 8) {
            m_Bits -= 8;
            m_Out.data[m_Out.length++] = static_cast<uint8_t>(m_Acc >> m_Bits);
        }
        return true;
    }

private:
    OutputBuffer &m_Out;
    uint64_t m_Acc = 0;
    int m_Bits = 0;
};

class BitReader {
public:
    BitReader(const uint8_t *data, size_t size) : m_Data(data), m_Size(size) {}

    // False when the data ends before the code does.
    bool Get(int width, uint32_t &code)
    {
        while (m_Bits < width) {
            if (m_Pos >= m_Size)
                return false;
            m_Acc = (m_Acc << 8) | m_Data[m_Pos++];
            m_Bits += 8;
        }
        m_Bits -= width;
        code = static_cast<uint32_t>(m_Acc >> m_Bits) & ((1u << width) - 1);
        return true;
    }

private:
    const uint8_t *m_Data;
    size_t m_Size;
    size_t m_Pos = 0;
    uint64_t m_Acc = 0;
    int m_Bits = 0;
};

// Room for `count` more bytes; E_PACK_DONE, E_PACK_NOMEMORY or E_PACK_DAMAGED (over the limit).
int Reserve(OutputBuffer &out, size_t count)
{
    if (out.length + count > kMaxUnpackedBytes)
        return E_PACK_DAMAGED;
    while (out.length + count >= out.Capacity())
        if (!out.Grow())
            return E_PACK_NOMEMORY;
    return E_PACK_DONE;
}

} // namespace

OutputBuffer::~OutputBuffer() { std::free(data); }

bool OutputBuffer::Grow()
{
    void *bigger = std::realloc(data, (blocks + 1) * kOutputBlock);
    if (!bigger)
        return false;
    data = static_cast<uint8_t *>(bigger);
    ++blocks;
    return true;
}

int Pack(const uint8_t *source, size_t size, OutputBuffer &out)
{
    if (size > kMaxSourceBytes)
        return E_PACK_NOMEMORY;
    std::unique_ptr<uint32_t[]> table(new (std::nothrow) uint32_t[kHashMask + 1]());
    if (!table)
        return E_PACK_NOMEMORY;
    out.length = 0;
    BitWriter writer(out);
    if (!writer.Put(kClearCode, 9))
        return E_PACK_NOMEMORY;

    int width = 9;
    int nextFree = kFirstFreeCode;
    if (size == 0) {
        // Nothing pending: the end follows the clear code directly and unpacks to nothing.
        return writer.Put(kEndCode, width) && writer.Put(0, width) ? E_PACK_DONE : E_PACK_NOMEMORY;
    }

    uint32_t current = source[0];
    for (size_t i = 1; i < size; ++i) {
        const uint32_t byte = source[i];
        const uint32_t key = current << 8 | byte;
        uint32_t slot = HashSlot(key);
        uint32_t value;
        while ((value = table[slot]) != 0 && (value >> 12) != key)
            slot = (slot + 1) & kHashMask;
        if (value) {
            current = value & 0xFFF;
            continue;
        }
        if (!writer.Put(current, width))
            return E_PACK_NOMEMORY;
        table[slot] = key << 12 | static_cast<uint32_t>(nextFree);
        ++nextFree;
        width = PackerWidth(nextFree);
        current = byte;
        if (nextFree >= kCodeLimit) {
            if (!writer.Put(kClearCode, width))
                return E_PACK_NOMEMORY;
            std::memset(table.get(), 0, (kHashMask + 1) * sizeof(uint32_t));
            nextFree = kFirstFreeCode;
            width = 9;
        }
    }

    // The unpacker adds its entry for the last data code before it reads the end code, so at
    // next free code 511, 1023 and 2047 it expects the end code one bit wider than the code
    // before it. Writing end and fill at the unpacker's width keeps the two in step.
    const int endWidth = PackerWidth(nextFree + 1);
    if (!writer.Put(current, width) || !writer.Put(kEndCode, endWidth) || !writer.Put(0, endWidth))
        return E_PACK_NOMEMORY;
    return E_PACK_DONE;
}

int Unpack(const uint8_t *source, size_t size, OutputBuffer &out)
{
    std::unique_ptr<LzwEntry[]> dictionary(new (std::nothrow) LzwEntry[kDictionarySize]);
    if (!dictionary)
        return E_PACK_NOMEMORY;
    for (int k = 0; k < 256; ++k)
        dictionary[k] = LzwEntry{-1, 0, static_cast<uint8_t>(k), static_cast<uint8_t>(k)};
    out.length = 0;
    if (!out.blocks && !out.Grow())
        return E_PACK_NOMEMORY;

    BitReader reader(source, size);
    uint32_t code;
    if (!reader.Get(9, code) || code != kClearCode)
        return E_PACK_DAMAGED;
    int width = 9;
    int nextFree = kFirstFreeCode;
    int32_t previous = -1; // none right after a clear
    for (;;) {
        if (!reader.Get(width, code))
            return E_PACK_DAMAGED; // ran out of data before the end code
        if (code == kEndCode)
            return E_PACK_DONE;
        if (code == kClearCode) {
            if (previous < 0)
                return E_PACK_DAMAGED;
            width = 9;
            nextFree = kFirstFreeCode;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            // The first code after a clear has no previous string to extend: a single byte.
            if (code > 255)
                return E_PACK_DAMAGED;
            if (int status = Reserve(out, 1))
                return status;
            out.data[out.length++] = static_cast<uint8_t>(code);
            previous = static_cast<int32_t>(code);
            continue;
        }
        if (static_cast<int>(code) > nextFree || nextFree >= kCodeLimit)
            return E_PACK_DAMAGED;

        // A code equal to the next free one names the entry being added now: the previous
        // string plus its own first byte.
        const LzwEntry &before = dictionary[previous];
        LzwEntry &added = dictionary[nextFree];
        added.parent = previous;
        added.depth = before.depth + 1;
        added.firstByte = before.firstByte;
        added.lastByte = static_cast<int>(code) == nextFree ? before.firstByte : dictionary[code].firstByte;
        ++nextFree;
        width = UnpackerWidth(nextFree);

        const size_t length = static_cast<size_t>(dictionary[code].depth) + 1;
        if (int status = Reserve(out, length))
            return status;
        uint8_t *string = out.data + out.length;
        int32_t walk = static_cast<int32_t>(code);
        for (size_t i = length; i-- > 0;) {
            string[i] = dictionary[walk].lastByte;
            walk = dictionary[walk].parent;
        }
        out.length += length;
        previous = static_cast<int32_t>(code);
    }
}

} // namespace qorlzw
