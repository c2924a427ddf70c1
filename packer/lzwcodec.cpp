#include "lzwcodec.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "qor3dpacker.h"

namespace qorlzw
{
namespace
{

constexpr uint32_t CLEAR_CODE = 256;
constexpr uint32_t END_CODE = 257;
constexpr uint32_t FIRST_FREE_CODE = 258;
constexpr uint32_t CODE_LIMIT = 4094; // codes 4094 and 4095 are never assigned
constexpr int DICTIONARY_SIZE = 4096;

// Input is taken in chunks of this size; small enough to stay in the cache, large enough that
// system calls cost little.
constexpr size_t CHUNK = size_t(128) << 10;

// The packer finds a child by (parent code, byte) in a hash instead of walking sibling lists;
// dictionary contents, and so the stream, are the same. A slot holds the child's code and three
// bits of its byte, 15 bits, scrambled by an invertible multiply, so the 32768 slots (load under
// 12 %) take 64 KiB; the full key of each code sits in a separate 16 KiB array that is read only
// to confirm a match. The scrambled value is itself the next lookup's hash base: the next slot
// is one exclusive-or away from the slot just read, which is what bounds the speed.
constexpr int HASH_BITS = 15;
constexpr uint32_t HASH_MASK = (1u << HASH_BITS) - 1;
constexpr uint32_t SCRAMBLE = 0x4E37;   // odd, so invertible modulo 2^15
constexpr uint32_t UNSCRAMBLE = 0x4787; // SCRAMBLE * UNSCRAMBLE == 1 modulo 2^15
static_assert(((SCRAMBLE * UNSCRAMBLE) & HASH_MASK) == 1, "not inverses");

// A slot's value before scrambling: the code in the low 12 bits, three bits of its byte above.
constexpr uint32_t CODE_BITS = 0x0FFF;
constexpr uint32_t TAG_BITS = 0x7000;
inline uint32_t TagOf(uint32_t byte)
{
    return (byte & 7) << 12;
}

inline uint32_t Scramble(uint32_t value)
{
    return (value * SCRAMBLE) & HASH_MASK;
}
inline uint32_t Unscramble(uint32_t slotValue)
{
    return (slotValue * UNSCRAMBLE) & HASH_MASK;
}

// One source byte makes at most a data code and a clear code, 24 bits; the end adds three more,
// and the bit writer stores 8 bytes at a time.
constexpr size_t PACK_OUTPUT = 3 * CHUNK + 32;

// The unpacker keeps the output since the last clear code in a window, because learned strings
// are copied from where they were first written. The longest stretch between two clear codes is
// 1 + 2 + ... + 3837 bytes (each code at most one byte longer than the one before it), so the
// window never has to move; it is handed to the sink at a clear code once it holds this much.
// It starts small and grows for long runs of repeated bytes.
constexpr size_t FLUSH_AT = size_t(256) << 10;
constexpr size_t LONGEST_SEGMENT =
    size_t(CODE_LIMIT - FIRST_FREE_CODE + 1) * (CODE_LIMIT - FIRST_FREE_CODE + 2) / 2;
constexpr size_t COPY_SLACK = 16; // strings are copied 16 bytes at a time and may run over
constexpr size_t FIRST_WINDOW = size_t(64) << 10;
constexpr size_t LARGEST_WINDOW = size_t(8) << 20;
static_assert(FLUSH_AT + LONGEST_SEGMENT < LARGEST_WINDOW, "window too small");

inline uint32_t LoadBigEndian32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void StoreBigEndian64(uint8_t *p, uint64_t v)
{
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Codes most significant bit first, bytes filled from bit 7 down. The pending bits sit at the
// top of a 64-bit word that is stored whole after every code, so no branch depends on how full
// it is; the output needs 8 bytes of room past its end.
struct BitWriter {
    uint8_t *out;
    uint64_t acc = 0; // pending bits, left-aligned; fewer than 8 between calls
    int bits = 0;

    void Put(uint32_t code, int width)
    {
        bits += width;
        acc |= static_cast<uint64_t>(code) << (64 - bits);
        StoreBigEndian64(out, acc);
        out += bits >> 3;
        acc <<= bits & ~7;
        bits &= 7;
    }
};

// Packed input in chunks, read at any bit offset with one unaligned load.
class BitReader
{
  public:
    explicit BitReader(ByteSource &source) : m_Source(source) {}

    bool Allocate()
    {
        // Four spare bytes so that a load near the end stays inside; they are never used as data.
        m_Data.reset(new (std::nothrow) uint8_t[CHUNK + 4]);
        return m_Data != nullptr;
    }

    // Room for a 12-bit code ahead; a slow path taken once per chunk.
    bool Ready() const { return m_Bit + 12 <= m_Avail * 8; }

    // Reads until `bits` more bits are there or the source ends; an EPackerStatus.
    int Refill(size_t bits)
    {
        const size_t keep = m_Bit >> 3;
        std::memmove(m_Data.get(), m_Data.get() + keep, m_Avail - keep);
        m_Avail -= keep;
        m_Base += keep;
        m_Bit &= 7;
        while (!m_End && m_Bit + bits > m_Avail * 8) {
            size_t got = 0;
            if (int status = m_Source.Read(m_Data.get() + m_Avail, CHUNK - m_Avail, got))
                return status;
            m_Avail += got;
            m_End = got == 0;
        }
        std::memset(m_Data.get() + m_Avail, 0, 4);
        return E_PACK_DONE;
    }

    bool Has(int width) const { return m_Bit + width <= m_Avail * 8; }

    uint32_t Get(int width)
    {
        const uint32_t v = LoadBigEndian32(m_Data.get() + (m_Bit >> 3)) << (m_Bit & 7);
        m_Bit += width;
        return v >> (32 - width);
    }

    // After the end code: the packer's fill is a code of the same width, cut to complete bytes,
    // all zero bits. Anything longer, or any bit set, is not what the packer writes.
    int CheckFill(int width)
    {
        const uint64_t endBit = m_Base * 8 + m_Bit;
        const uint64_t longest = (endBit + width) / 8;
        if (int status = Refill(size_t(8) * (longest - m_Base) - m_Bit + 8))
            return status;
        if (m_Base + m_Avail > longest)
            return E_PACK_DAMAGED;
        size_t byte = m_Bit >> 3;
        if (byte < m_Avail && (m_Data[byte] & (0xFFu >> (m_Bit & 7))) != 0)
            return E_PACK_DAMAGED;
        for (++byte; byte < m_Avail; ++byte)
            if (m_Data[byte] != 0)
                return E_PACK_DAMAGED;
        return E_PACK_DONE;
    }

  private:
    ByteSource &m_Source;
    std::unique_ptr<uint8_t[]> m_Data;
    size_t m_Avail = 0;  // bytes held
    size_t m_Bit = 0;    // next bit, counted from the start of the held bytes
    uint64_t m_Base = 0; // stream offset of the first held byte
    bool m_End = false;
};

// A learned string: where it was first written in the window, and its length.
struct LzwEntry {
    uint32_t offset;
    uint32_t length;
};

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};

// Output of the unpacker; offsets into it stay valid when it grows.
class Window
{
  public:
    bool Allocate(size_t capacity)
    {
        void *bigger = std::realloc(m_Data.get(), capacity + COPY_SLACK);
        if (!bigger)
            return false;
        m_Data.release();
        m_Data.reset(static_cast<uint8_t *>(bigger));
        m_Capacity = capacity;
        return true;
    }

    // Room for `size` bytes at `pos`; an EPackerStatus.
    int Reserve(size_t pos, size_t size)
    {
        if (pos + size <= m_Capacity)
            return E_PACK_DONE;
        if (pos + size > LARGEST_WINDOW)
            return E_PACK_DAMAGED; // cannot happen for a stream that passed the code checks
        size_t capacity = m_Capacity * 2;
        while (capacity < pos + size)
            capacity *= 2;
        return Allocate(capacity < LARGEST_WINDOW ? capacity : LARGEST_WINDOW) ? E_PACK_DONE
                                                                               : E_PACK_NOMEMORY;
    }

    uint8_t *Data() const { return m_Data.get(); }
    size_t Capacity() const { return m_Capacity; }

  private:
    std::unique_ptr<uint8_t, FreeDeleter> m_Data;
    size_t m_Capacity = 0;
};

// Copies a string that lies wholly before `to`, possibly writing up to 15 bytes past its end.
// Each piece is loaded before it is stored, so pieces that overlap the copy's own output only
// carry bytes past the string, which later strings overwrite.
inline void CopyString(uint8_t *to, const uint8_t *from, uint32_t length)
{
    for (uint32_t i = 0; i < length; i += 16) {
        uint8_t piece[16];
        std::memcpy(piece, from + i, 16);
        std::memcpy(to + i, piece, 16);
    }
}

} // namespace

int MemorySource::Read(uint8_t *buffer, size_t capacity, size_t &got)
{
    got = m_Size - m_Pos;
    if (got > capacity)
        got = capacity;
    if (got > m_Chunk)
        got = m_Chunk;
    if (got)
        std::memcpy(buffer, m_Data + m_Pos, got);
    m_Pos += got;
    return E_PACK_DONE;
}

int Pack(ByteSource &source, ByteSink &sink)
{
    std::unique_ptr<uint16_t[]> table(new (std::nothrow) uint16_t[HASH_MASK + 1]());
    uint32_t keyOf[DICTIONARY_SIZE]; // parent << 8 | byte of each learned code
    // One spare byte: the loop reads one byte ahead of the one it looks up.
    std::unique_ptr<uint8_t[]> input(new (std::nothrow) uint8_t[CHUNK + 1]);
    std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[PACK_OUTPUT]);
    if (!table || !input || !output)
        return E_PACK_NOMEMORY;
    BitWriter writer{output.get()};
    writer.Put(CLEAR_CODE, 9);
    size_t got = 0;
    if (int status = source.Read(input.get(), CHUNK, got))
        return status;
    if (got == 0) {
        // Nothing pending: the end follows the clear code directly and unpacks to nothing.
        writer.Put(END_CODE, 9);
        writer.Put(0, 9);
        return sink.Write(output.get(), static_cast<size_t>(writer.out - output.get()));
    }

    // Slot of (parent, byte): the parent's scrambled value ^ a scattered value per byte. Children
    // of one parent land far apart, and consecutive codes (learned together) do not form runs.
    uint32_t byteHash[256], byteBase[256];
    for (uint32_t b = 0; b < 256; ++b) {
        byteHash[b] = (b * 2654435761u) >> (32 - HASH_BITS);
        byteBase[b] = Scramble(b);
    }
    int width = 9;
    uint32_t nextFree = FIRST_FREE_CODE;
    uint32_t widthStep = 512; // next free code at which the width grows, or the clear comes
    uint32_t current = input[0];
    uint32_t base = byteBase[current]; // hash base of the current string
    const uint8_t *p = input.get() + 1;
    for (;;) {
        const uint8_t *end = input.get() + got;
        input[got] = 0;                      // the byte read ahead of the last one; its lookup is never used
        uint32_t slot = base ^ byteHash[*p]; // both below 2^15: no mask
        uint32_t entry = table[slot];
        while (p < end) {
            const uint32_t byte = *p++;
            const uint32_t key = current << 8 | byte;
            const uint32_t tag = TagOf(byte);
            // Where the next lookup goes if the current string ends here: loaded now, while the
            // lookup that decides it is still on its way, so a new string starts without a wait.
            const uint32_t restartSlot = byteBase[byte] ^ byteHash[*p];
            const uint32_t restartEntry = table[restartSlot];
            uint32_t plain = 0;
            while (entry != 0 &&
                   (((plain = Unscramble(entry)) & TAG_BITS) != tag || keyOf[plain & CODE_BITS] != key)) {
                slot = (slot + 1) & HASH_MASK;
                entry = table[slot];
            }
            if (entry) {
                current = plain & CODE_BITS;
                base = entry;
                slot = base ^ byteHash[*p];
                entry = table[slot];
                continue;
            }
            writer.Put(current, width);
            // Never 0 (a free slot): the scramble maps only 0 to 0.
            table[slot] = static_cast<uint16_t>(Scramble(tag | nextFree));
            keyOf[nextFree] = key;
            current = byte;
            base = byteBase[byte];
            entry = slot == restartSlot ? table[slot] : restartEntry;
            slot = restartSlot;
            if (++nextFree == widthStep) {
                if (nextFree < CODE_LIMIT) {
                    ++width;
                    widthStep = nextFree == 2048 ? CODE_LIMIT : nextFree * 2;
                } else {
                    writer.Put(CLEAR_CODE, width);
                    std::memset(table.get(), 0, (HASH_MASK + 1) * sizeof(uint16_t));
                    nextFree = FIRST_FREE_CODE;
                    width = 9;
                    widthStep = 512;
                    entry = 0;
                }
            }
        }
        if (int status = sink.Write(output.get(), static_cast<size_t>(writer.out - output.get())))
            return status;
        writer.out = output.get();
        if (int status = source.Read(input.get(), CHUNK, got))
            return status;
        if (got == 0)
            break;
        p = input.get();
    }

    // The unpacker adds its entry for the last data code before it reads the end code, so at
    // next free code 511, 1023 and 2047 it expects the end code one bit wider than the code
    // before it. Writing end and fill at the unpacker's width keeps the two in step.
    const int endWidth = nextFree + 1 < 512 ? 9 : nextFree + 1 < 1024 ? 10 : nextFree + 1 < 2048 ? 11 : 12;
    writer.Put(current, width);
    writer.Put(END_CODE, endWidth);
    writer.Put(0, endWidth);
    return sink.Write(output.get(), static_cast<size_t>(writer.out - output.get()));
}

int Unpack(ByteSource &source, ByteSink &sink)
{
    std::unique_ptr<LzwEntry[]> dictionary(new (std::nothrow) LzwEntry[DICTIONARY_SIZE]());
    Window window;
    BitReader reader(source);
    if (!dictionary || !window.Allocate(FIRST_WINDOW) || !reader.Allocate())
        return E_PACK_NOMEMORY;
    uint8_t *out = window.Data();
    size_t room = window.Capacity();

    if (int status = reader.Refill(9))
        return status;
    if (!reader.Has(9) || reader.Get(9) != CLEAR_CODE)
        return E_PACK_DAMAGED;
    int width = 9;
    uint32_t nextFree = FIRST_FREE_CODE;
    uint32_t widthStep = 511; // the unpacker widens one code earlier than the packer
    size_t pos = 0;           // window bytes written
    uint32_t prevOffset = 0, prevLength = 0;
    bool afterClear = true; // the next code has no previous string to extend

    for (;;) {
        if (!reader.Ready()) {
            if (int status = reader.Refill(12))
                return status;
            if (!reader.Has(width))
                return E_PACK_DAMAGED; // ran out of data before the end code
        }
        const uint32_t code = reader.Get(width);
        if (code - CLEAR_CODE < 2 || code > nextFree || nextFree >= CODE_LIMIT || afterClear) {
            if (code == END_CODE) {
                if (int status = reader.CheckFill(width))
                    return status;
                return sink.Write(out, pos);
            }
            if (code == CLEAR_CODE) {
                if (afterClear)
                    return E_PACK_DAMAGED;
                if (pos >= FLUSH_AT) {
                    if (int status = sink.Write(out, pos))
                        return status;
                    pos = 0;
                }
                width = 9;
                nextFree = FIRST_FREE_CODE;
                widthStep = 511;
                afterClear = true;
                continue;
            }
            // The first code after a clear has no previous string to extend: a single byte.
            if (!afterClear || code > 255)
                return E_PACK_DAMAGED;
            afterClear = false;
            if (pos + 1 > room) {
                if (int status = window.Reserve(pos, 1))
                    return status;
                out = window.Data();
                room = window.Capacity();
            }
            out[pos] = static_cast<uint8_t>(code);
            prevOffset = static_cast<uint32_t>(pos++);
            prevLength = 1;
            continue;
        }

        // The previous string plus this code's first byte, which is written right after it.
        dictionary[nextFree] = LzwEntry{prevOffset, prevLength + 1};
        const LzwEntry entry = dictionary[code];
        const uint32_t length = code < 256 ? 1 : entry.length;
        if (pos + length > room) {
            if (int status = window.Reserve(pos, length))
                return status;
            out = window.Data();
            room = window.Capacity();
        }
        if (code < 256) {
            out[pos] = static_cast<uint8_t>(code);
        } else {
            CopyString(out + pos, out + entry.offset, length);
            // A code equal to the next free one names the entry added just now: its last byte is
            // the first byte of the string being written, which the copy read too early.
            if (code == nextFree)
                out[pos + length - 1] = out[entry.offset];
        }
        if (++nextFree == widthStep && nextFree < CODE_LIMIT) {
            ++width;
            widthStep = nextFree * 2 + 1;
        }
        prevOffset = static_cast<uint32_t>(pos);
        prevLength = length;
        pos += length;
    }
}

} // namespace qorlzw
