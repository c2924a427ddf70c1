#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "lzwcodec.h"
#include "qor3dpacker.h"
#include "startup.h"
#include "testsupport.h"

namespace fs = std::filesystem;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto &b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

// Bytes whose consecutive pairs never repeat (a de Bruijn sequence over all 256 values), so
// the packer learns no string longer than two bytes and writes every input byte as its own code.
Bytes DistinctPairs(size_t n)
{
    Bytes seq;
    std::vector<int> a(3, 0);
    // Lyndon-word construction of the order-2 de Bruijn sequence.
    std::function<void(int, int)> build = [&](int t, int p) {
        if (t > 2) {
            if (2 % p == 0)
                for (int j = 1; j <= p; ++j)
                    seq.push_back(static_cast<uint8_t>(a[j]));
            return;
        }
        a[t] = a[t - p];
        build(t + 1, p);
        for (int j = a[t - p] + 1; j < 256; ++j) {
            a[t] = j;
            build(t + 1, t);
        }
    };
    build(1, 1);
    seq.resize(n);
    return seq;
}

// Reads `width` bits most significant first at bit offset `bit` (bit 7 of byte 0 is offset 0).
uint32_t BitsAt(const Bytes &s, size_t bit, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i, ++bit)
        v = v << 1 | ((s.at(bit / 8) >> (7 - bit % 8)) & 1);
    return v;
}

// Hand-made code streams for the unpacker; the last byte is padded with zero bits.
Bytes CodeStream(const std::vector<std::pair<uint32_t, int>> &codes)
{
    Bytes out;
    size_t bit = 0;
    for (auto [code, width] : codes)
        for (int i = width - 1; i >= 0; --i, ++bit) {
            if (bit % 8 == 0)
                out.push_back(0);
            if ((code >> i) & 1)
                out.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
        }
    return out;
}

// A straightforward packer that walks first-child / next-sibling lists and writes bit by bit,
// kept apart from the library so the two can be compared byte for byte.
Bytes ReferencePack(const Bytes &src)
{
    struct Node {
        int child = -1, sibling = -1;
        uint8_t last = 0;
    };
    std::vector<Node> dict(4096);
    Bytes out(1, 0);
    unsigned outBit = 256;
    auto put = [&](unsigned code, int width) {
        for (int i = width - 1; i >= 0; --i) {
            outBit >>= 1;
            if ((code >> i) & 1)
                out.back() |= static_cast<uint8_t>(outBit);
            if (outBit == 1) {
                out.push_back(0);
                outBit = 256;
            }
        }
    };
    auto reset = [&]() {
        for (int k = 0; k < 4096; ++k)
            dict[k] = Node{-1, k < 257 ? k + 1 : -1, static_cast<uint8_t>(k < 256 ? k : 0)};
    };
    auto widthFor = [](int next) { return next < 512 ? 9 : next < 1024 ? 10 : next < 2048 ? 11 : 12; };
    auto child = [&](int parent, uint8_t c) {
        for (int k = dict[parent].child; k >= 0; k = dict[k].sibling)
            if (dict[k].last == c)
                return k;
        return -1;
    };
    reset();
    int next = 258, width = 9;
    put(256, 9);
    if (src.empty()) {
        put(257, 9);
        put(0, 9);
    } else {
        int current = src[0];
        for (size_t i = 1; i < src.size(); ++i) {
            int found = child(current, src[i]);
            if (found >= 0) {
                current = found;
                continue;
            }
            put(current, width);
            dict[next] = Node{-1, -1, src[i]};
            if (dict[current].child < 0) {
                dict[current].child = next;
            } else {
                int k = dict[current].child;
                while (dict[k].sibling >= 0)
                    k = dict[k].sibling;
                dict[k].sibling = next;
            }
            width = widthFor(++next);
            current = src[i];
            if (next >= 4094) {
                put(256, width);
                reset();
                next = 258;
                width = 9;
            }
        }
        put(current, width);
        put(257, widthFor(next + 1));
        put(0, widthFor(next + 1));
    }
    out.pop_back(); // only complete bytes
    return out;
}

Bytes Pack(const Bytes &in)
{
    Bytes out;
    EXPECT_EQ(qor3DPacker::PackBuffer(in, out), E_PACK_DONE);
    return out;
}

int Unpack(const Bytes &in, Bytes &out)
{
    return qor3DPacker::UnpackBuffer(in, out);
}

struct TestSink : qorlzw::ByteSink {
    Bytes bytes;
    int Write(const uint8_t *data, size_t size) override
    {
        bytes.insert(bytes.end(), data, data + size);
        return E_PACK_DONE;
    }
};

std::string TextSample()
{
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "The quick brown fox " + std::to_string(i * 7919 % 1000) + " jumps over the lazy dog.\n";
    return text;
}

// A reader of our pipe that gives up early ends the writing, not the test.
class IgnorePipeSignal
{
  public:
    IgnorePipeSignal() : m_Previous(std::signal(SIGPIPE, SIG_IGN)) {}
    ~IgnorePipeSignal() { std::signal(SIGPIPE, m_Previous); }

  private:
    void (*m_Previous)(int);
};

// Writes `data` into a named pipe from another thread; the pipe is closed when the writer ends.
class PipeWriter
{
  public:
    PipeWriter(const std::string &fifo, Bytes data)
        : m_Thread([fifo, data = std::move(data)] {
              const int fd = open(fifo.c_str(), O_WRONLY);
              for (size_t done = 0; fd >= 0 && done < data.size();) {
                  const ssize_t n = write(fd, data.data() + done, data.size() - done);
                  if (n <= 0)
                      break;
                  done += static_cast<size_t>(n);
              }
              if (fd >= 0)
                  close(fd);
          })
    {
    }
    ~PipeWriter() { m_Thread.join(); }

  private:
    IgnorePipeSignal m_Ignore;
    std::thread m_Thread;
};

std::vector<std::string> TemporaryFilesIn(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".qorpack-", 0) == 0)
            names.push_back(e.path().filename().string());
    return names;
}

// Waits (up to a minute) until a temporary file shows up in dir.
bool WaitForTemporaryFile(const std::string &dir)
{
    for (int i = 0; i < 6000; ++i) {
        if (!TemporaryFilesIn(dir).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void MakeFile(const std::string &name, mode_t mode)
{
    ASSERT_TRUE(WriteBytes(name, {1}));
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
}

const std::string QORPACK = BinaryDir() + "/tools/qorpack";

} // namespace

TEST(Packer, KnownStreams)
{
    struct Case {
        std::string source;
        Bytes packed;
    } cases[] = {
        {"abc", {0x80, 0x18, 0x4C, 0x46, 0x38, 0x08}},
        {"A", {0x80, 0x10, 0x60, 0x20}},
        // Empty source: clear, end and fill at 9 bits.
        {"", {0x80, 0x40, 0x40}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Pack(FromText(c.source)), c.packed);
        Bytes back{1, 2, 3};
        EXPECT_EQ(Unpack(c.packed, back), E_PACK_DONE);
        EXPECT_EQ(back, FromText(c.source));
    }
}

TEST(Packer, RoundTripsAndMatchesReference)
{
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "The quick brown fox " + std::to_string(i * 7919 % 1000) + " jumps over the lazy dog.\n";
    Bytes gradient;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x)
            for (int ch = 0; ch < 3; ++ch)
                gradient.push_back(static_cast<uint8_t>((x + y * ch) / 3));
    struct Case {
        const char *name;
        Bytes source;
    } cases[] = {
        {"one byte", {0x00}},
        {"two equal bytes", {7, 7}},
        {"run of one byte", Bytes(100000, 'x')},
        {"run of zeros", Bytes(5000, 0)},
        {"text", FromText(text)},
        {"image-like gradient", gradient},
        {"random small", RandomBytes(1000, 1)},
        {"random across the clear", RandomBytes(20000, 2)},
        {"distinct pairs 253", DistinctPairs(253)},
        {"distinct pairs 254", DistinctPairs(254)},
        {"distinct pairs 255", DistinctPairs(255)},
        {"distinct pairs 766", DistinctPairs(766)},
        {"distinct pairs 1790", DistinctPairs(1790)},
        {"distinct pairs 3836", DistinctPairs(3836)},
        {"distinct pairs 3837", DistinctPairs(3837)},
        {"distinct pairs 9000", DistinctPairs(9000)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = Pack(c.source);
        EXPECT_EQ(packed, ReferencePack(c.source));
        Bytes back;
        ASSERT_EQ(Unpack(packed, back), E_PACK_DONE);
        EXPECT_TRUE(back == c.source);
    }
}

TEST(Packer, RoundTripsAtLengthsAroundWidthChanges)
{
    // Sources ending a few codes before and after each width change and the clear (lengths 254,
    // 766, 1790 and 3836 end at next free code 511, 1023, 2047 and 4093), plus a spread between.
    const Bytes pairs = DistinctPairs(3900);
    std::vector<size_t> lengths;
    for (size_t edge : {254, 766, 1790, 3836})
        for (size_t n = edge - 4; n <= edge + 4; ++n)
            lengths.push_back(n);
    for (size_t n = 1; n < pairs.size(); n += 97)
        lengths.push_back(n);
    for (size_t n : lengths) {
        const Bytes source(pairs.begin(), pairs.begin() + n);
        Bytes packed, back;
        ASSERT_EQ(qor3DPacker::PackBuffer(source, packed), E_PACK_DONE);
        EXPECT_EQ(packed, ReferencePack(source)) << "length " << n;
        ASSERT_EQ(Unpack(packed, back), E_PACK_DONE) << "length " << n;
        ASSERT_TRUE(back == source) << "length " << n;
    }
}

TEST(Packer, LargeInputsMatchReferenceByteForByte)
{
    // The stream is a file format: the fast lookup must learn exactly the strings the plain
    // sibling-list walk learns, on the kinds of data that get packed, each long enough for many
    // clears so that the table's reuse after a reset is covered too.
    std::mt19937 rng(27);
    Bytes text;
    const char *words[] = {"layer",  "the", "texture", "of",    "int",  "return", "struct",  "a", "/*", "*/",
                           "define", "and", "frame",   "const", "char", "under",  "License", "(", ");"};
    while (text.size() < (1u << 20)) {
        const int n = 3 + rng() % 10;
        for (int i = 0; i < n; ++i) {
            const std::string w = words[rng() % (sizeof words / sizeof *words)];
            text.insert(text.end(), w.begin(), w.end());
            text.push_back(rng() % 9 ? ' ' : '\t');
        }
        const std::string number = std::to_string(rng() % 5000) + ";\n";
        text.insert(text.end(), number.begin(), number.end());
    }
    // A 512 x 512 picture with 24-bit pixels, smooth with a little noise, as the textures are.
    Bytes pixels;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const double v = 0.5 + 0.25 * std::sin(x * 0.05) + 0.25 * std::cos(y * 0.03 + x * 0.01);
            pixels.push_back(static_cast<uint8_t>(v * 200 + rng() % 4));
            pixels.push_back(static_cast<uint8_t>(v * 120 + 40));
            pixels.push_back(static_cast<uint8_t>(255 - v * 180));
        }
    // Mixed: records with slowly changing fields, then random bytes.
    Bytes mixed;
    for (uint32_t i = 0; i < 20000; ++i) {
        const uint32_t fields[4] = {i, i * 3 / 7, static_cast<uint32_t>(1000 + rng() % 16), 0x3F800000u};
        const uint8_t *b = reinterpret_cast<const uint8_t *>(fields);
        mixed.insert(mixed.end(), b, b + sizeof fields);
    }
    const Bytes noise = RandomBytes(200000, 4);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    // Bytes that agree in their low four bits, and bytes that differ only there: the lookup keeps
    // four bits of the byte beside each code, so these are the keys it can confuse.
    Bytes sameLow = RandomBytes(300000, 5), onlyLow = RandomBytes(300000, 6);
    for (auto &b : sameLow)
        b = static_cast<uint8_t>((b & 0xF0) | 0x5);
    for (auto &b : onlyLow)
        b = static_cast<uint8_t>(0x60 | (b & 0x0F));
    struct Case {
        const char *name;
        const Bytes &source;
    } cases[] = {
        {"text", text},
        {"pixels", pixels},
        {"mixed", mixed},
        {"same low bits", sameLow},
        {"only low bits", onlyLow},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = Pack(c.source);
        const Bytes expected = ReferencePack(c.source);
        ASSERT_EQ(packed.size(), expected.size());
        EXPECT_TRUE(packed == expected);
        Bytes back;
        ASSERT_EQ(Unpack(packed, back), E_PACK_DONE);
        EXPECT_TRUE(back == c.source);
    }
}

TEST(Packer, OutputLargerThanOneBlock)
{
    const Bytes source = RandomBytes(3u << 20, 3);
    const Bytes packed = Pack(source);
    EXPECT_GT(packed.size(), size_t(2) << 20);
    Bytes back;
    ASSERT_EQ(Unpack(packed, back), E_PACK_DONE);
    EXPECT_TRUE(back == source);
    // And an unpacked result over one block from a small stream.
    const Bytes run(5u << 20, 'r');
    const Bytes small = Pack(run);
    EXPECT_LT(small.size(), size_t(64) << 10);
    ASSERT_EQ(Unpack(small, back), E_PACK_DONE);
    EXPECT_TRUE(back == run);
}

TEST(Packer, CodeWidthsAndClear)
{
    // With pairs that never repeat, code j after the clear is input byte j-1, and the packer has
    // assigned code 257 + j just after writing it.
    const Bytes source = DistinctPairs(3900);
    const Bytes packed = Pack(source);
    EXPECT_EQ(BitsAt(packed, 0, 9), 256u);
    // Codes 1..254 are 9 bits; writing code 254 assigns 511, so code 255 is the first 10-bit one.
    const size_t code254 = 9 + 9 * 253;
    EXPECT_EQ(BitsAt(packed, code254, 9), source[253]);
    EXPECT_EQ(BitsAt(packed, code254 + 9, 10), source[254]);
    // Codes 767 and 1791 are the first 11- and 12-bit codes.
    const size_t code767 = 9 + 9 * 254 + 10 * 512;
    EXPECT_EQ(BitsAt(packed, code767 - 10, 10), source[765]);
    EXPECT_EQ(BitsAt(packed, code767, 11), source[766]);
    const size_t code1791 = code767 + 11 * 1024;
    EXPECT_EQ(BitsAt(packed, code1791, 12), source[1790]);
    // Writing code 3836 assigns 4093: a 12-bit clear follows, then 9-bit single-byte codes.
    const size_t clear = code1791 + 12 * 2046;
    EXPECT_EQ(BitsAt(packed, clear - 12, 12), source[3835]);
    EXPECT_EQ(BitsAt(packed, clear, 12), 256u);
    EXPECT_EQ(BitsAt(packed, clear + 12, 9), source[3836]);
    EXPECT_EQ(BitsAt(packed, clear + 21, 9), source[3837]);
}

TEST(Packer, EndCodeWhereTheUnpackerWidensFirst)
{
    // When the source ends at next free code 511, 1023 or 2047, the unpacker has one entry more
    // than the packer when it reads the end code; end and fill are written at its wider width.
    struct Case {
        size_t length;
        size_t endBit;
        int endWidth;
    } cases[] = {
        {253, 9 + 9 * 253, 9},                          // next free 510: no change
        {254, 9 + 9 * 254, 10},                         // 511
        {766, 9 + 9 * 254 + 10 * 512, 11},              // 1023
        {1790, 9 + 9 * 254 + 10 * 512 + 11 * 1024, 12}, // 2047
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        const Bytes source = DistinctPairs(c.length);
        const Bytes packed = Pack(source);
        EXPECT_EQ(BitsAt(packed, c.endBit, c.endWidth), 257u);
        // Only complete bytes: the fill code completes the end code's byte and is then cut.
        EXPECT_EQ(packed.size(), (c.endBit + 2 * c.endWidth) / 8);
        Bytes back;
        ASSERT_EQ(Unpack(packed, back), E_PACK_DONE);
        EXPECT_TRUE(back == source);
    }
}

TEST(Packer, HandMadeStreams)
{
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, int>> codes;
        int status;
        std::string output;
    } cases[] = {
        {"plain", {{256, 9}, {97, 9}, {257, 9}}, E_PACK_DONE, "a"},
        {"code equal to next free", {{256, 9}, {97, 9}, {258, 9}, {257, 9}}, E_PACK_DONE, "aaa"},
        {"clear in the middle",
         {{256, 9}, {97, 9}, {98, 9}, {256, 9}, {99, 9}, {257, 9}},
         E_PACK_DONE,
         "abc"},
        {"no leading clear", {{97, 9}, {257, 9}}, E_PACK_DAMAGED, ""},
        {"clear after clear", {{256, 9}, {256, 9}, {97, 9}, {257, 9}}, E_PACK_DAMAGED, ""},
        {"learned code without previous", {{256, 9}, {258, 9}, {257, 9}}, E_PACK_DAMAGED, ""},
        {"code above next free", {{256, 9}, {97, 9}, {259, 9}, {257, 9}}, E_PACK_DAMAGED, ""},
        {"unassigned code after a clear",
         {{256, 9}, {97, 9}, {256, 9}, {300, 9}, {257, 9}},
         E_PACK_DAMAGED,
         ""},
        {"no end code", {{256, 9}, {97, 9}, {98, 9}}, E_PACK_DAMAGED, ""},
        {"nothing", {}, E_PACK_DAMAGED, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out{9};
        EXPECT_EQ(Unpack(CodeStream(c.codes), out), c.status);
        EXPECT_EQ(out, FromText(c.output));
    }
}

TEST(Packer, DictionaryFullWithoutClearIsDamaged)
{
    // Code j (j >= 2) after a clear is read with next free code 256 + j and assigns it; the
    // packer never assigns 4094, so a stream that keeps going without a clear is refused.
    auto stream = [](int count) {
        std::vector<std::pair<uint32_t, int>> codes{{256, 9}};
        auto width = [](int next) { return next < 511 ? 9 : next < 1023 ? 10 : next < 2047 ? 11 : 12; };
        for (int j = 1; j <= count; ++j)
            codes.push_back({'a', j == 1 ? 9 : width(256 + j)});
        codes.push_back({257, width(257 + count)});
        return CodeStream(codes);
    };
    Bytes out;
    ASSERT_EQ(Unpack(stream(3837), out), E_PACK_DONE);
    EXPECT_EQ(out, Bytes(3837, 'a'));
    EXPECT_EQ(Unpack(stream(3838), out), E_PACK_DAMAGED);
    EXPECT_TRUE(out.empty());
}

TEST(Packer, DamagedStreamsAreRefused)
{
    const Bytes source =
        FromText(std::string(300, 'q') + "some text, some text, more text" + std::string(50, 0));
    const Bytes packed = Pack(source);
    Bytes out;
    // Truncation: every prefix that loses the end code is damaged; the last bytes may be fill.
    for (size_t n = 0; n < packed.size(); ++n) {
        const Bytes cut(packed.begin(), packed.begin() + n);
        const int status = Unpack(cut, out);
        if (n + 3 <= packed.size())
            EXPECT_EQ(status, E_PACK_DAMAGED) << "prefix " << n;
        else if (status == E_PACK_DONE)
            EXPECT_TRUE(out == source);
        else
            EXPECT_EQ(status, E_PACK_DAMAGED);
    }
    // Every single flipped bit: refused or decoded, never out of bounds (the sanitizers watch).
    int refused = 0;
    for (size_t bit = 0; bit < packed.size() * 8; ++bit) {
        Bytes flipped = packed;
        flipped[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        const int status = Unpack(flipped, out);
        EXPECT_TRUE(status == E_PACK_DONE || status == E_PACK_DAMAGED);
        if (status == E_PACK_DAMAGED) {
            ++refused;
            EXPECT_TRUE(out.empty());
        }
    }
    EXPECT_GT(refused, 0);
    // Random data, with and without a proper leading clear code.
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        Bytes noise = RandomBytes(1 + rng() % 3000, 100 + i);
        if (i % 2) {
            noise[0] = 0x80;
            noise[1] &= 0x7F;
        }
        const int status = Unpack(noise, out);
        EXPECT_TRUE(status == E_PACK_DONE || status == E_PACK_DAMAGED);
    }
}

TEST(PackerFiles, CompressAndDecompressThroughFiles)
{
    ScratchDir dir("packer");
    const Bytes source = RandomBytes(70000, 5);
    ASSERT_TRUE(WriteBytes(dir.file("src.bin"), source));
    std::string src = dir.file("src.bin"), paq = dir.file("src.paq"), out = dir.file("out.bin");
    const mode_t old = umask(022);
    qor3DPacker packer;
    packer.Compress(&src[0], &paq[0]);
    EXPECT_EQ(packer.LastStatus(), E_PACK_DONE);
    EXPECT_EQ(ReadBytes(paq), Pack(source));
    packer.Decompress(&paq[0], &out[0]);
    EXPECT_EQ(packer.LastStatus(), E_PACK_DONE);
    EXPECT_TRUE(ReadBytes(out) == source);
    struct stat info;
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    umask(old);

    // An existing destination is replaced; unpacking onto the packed file itself works too.
    packer.Decompress(&paq[0], &paq[0]);
    EXPECT_EQ(packer.LastStatus(), E_PACK_DONE);
    EXPECT_TRUE(ReadBytes(paq) == source);

    // An empty file packs and unpacks to an empty file.
    std::string empty = dir.file("empty"), emptyPaq = dir.file("empty.paq"), emptyOut = dir.file("empty.out");
    ASSERT_TRUE(WriteBytes(empty, {}));
    packer.Compress(&empty[0], &emptyPaq[0]);
    packer.Decompress(&emptyPaq[0], &emptyOut[0]);
    EXPECT_EQ(packer.LastStatus(), E_PACK_DONE);
    EXPECT_TRUE(FileExists(emptyOut));
    EXPECT_TRUE(ReadBytes(emptyOut).empty());
}

TEST(PackerFiles, CheckFileUnpacksWithoutWriting)
{
    ScratchDir dir("packer");
    const Bytes source = RandomBytes(300000, 7);
    const Bytes packed = Pack(source);
    Bytes cut(packed.begin(), packed.end() - 3), trailing = packed;
    trailing.push_back(1);
    ASSERT_TRUE(WriteBytes(dir.file("good.paq"), packed));
    ASSERT_TRUE(WriteBytes(dir.file("cut.paq"), cut));
    ASSERT_TRUE(WriteBytes(dir.file("trailing.paq"), trailing));
    ASSERT_TRUE(WriteBytes(dir.file("empty.paq"), Pack({})));
    struct Case {
        std::string name;
        int status;
        uint64_t packed, unpacked;
    } cases[] = {
        {"good.paq", E_PACK_DONE, packed.size(), source.size()},
        {"empty.paq", E_PACK_DONE, Pack({}).size(), 0},
        {"cut.paq", E_PACK_DAMAGED, 0, 0},
        {"trailing.paq", E_PACK_DAMAGED, 0, 0},
        {"missing.paq", E_PACK_NOSOURCE, 0, 0},
        {"", E_PACK_NOSOURCE, 0, 0}, // the folder itself
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t packedBytes = 99, unpackedBytes = 99;
        EXPECT_EQ(qor3DPacker::CheckFile(dir.file(c.name).c_str(), packedBytes, unpackedBytes), c.status);
        EXPECT_EQ(packedBytes, c.packed);
        EXPECT_EQ(unpackedBytes, c.unpacked);
    }
    uint64_t packedBytes = 0, unpackedBytes = 0;
    EXPECT_EQ(qor3DPacker::CheckFile(nullptr, packedBytes, unpackedBytes), E_PACK_NOSOURCE);
    // Nothing is written beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 4);
}

TEST(PackerFiles, LongNamesAreUsedWhole)
{
    ScratchDir dir("packer");
    // A path well over 255 characters, and a second one differing only in its last character.
    std::string deep = dir.path() + "/" + std::string(120, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    deep += "/" + std::string(120, 'e');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    std::string a = deep + "/" + std::string(100, 'n') + "a", b = deep + "/" + std::string(100, 'n') + "b";
    ASSERT_GT(a.size(), 300u);
    std::string src = dir.file("src");
    ASSERT_TRUE(WriteBytes(src, FromText("long names")));
    qor3DPacker packer;
    packer.Compress(&src[0], &a[0]);
    EXPECT_EQ(packer.LastStatus(), E_PACK_DONE);
    packer.Decompress(&a[0], &b[0]);
    EXPECT_EQ(packer.LastStatus(), E_PACK_DONE);
    EXPECT_EQ(ReadBytes(b), FromText("long names"));
    EXPECT_EQ(ReadBytes(a), Pack(FromText("long names")));
}

TEST(PackerFiles, FailuresWriteNothing)
{
    ScratchDir dir("packer");
    std::string good = dir.file("good.paq"), bad = dir.file("bad.paq"), dst = dir.file("dst");
    std::string missing = dir.file("missing"), noDir = dir.file("no/such/dir/file"), folder = dir.path();
    std::string plain = dir.file("plain.txt");
    ASSERT_TRUE(WriteBytes(plain, FromText("this is not a packed file\n")));
    ASSERT_TRUE(WriteBytes(good, Pack(FromText("hello hello hello"))));
    Bytes damaged = Pack(FromText("hello hello hello"));
    damaged.resize(damaged.size() - 4);
    ASSERT_TRUE(WriteBytes(bad, damaged));

    qor3DPacker packer;
    struct Case {
        const char *name;
        char *source;
        char *destination;
        bool unpack;
        int status;
    } cases[] = {
        {"missing source", &missing[0], &dst[0], false, E_PACK_NOSOURCE},
        {"null source", nullptr, &dst[0], true, E_PACK_NOSOURCE},
        {"directory as source", &folder[0], &dst[0], false, E_PACK_NOSOURCE},
        {"null destination", &good[0], nullptr, true, E_PACK_NODESTINATION},
        {"destination in a missing directory", &good[0], &noDir[0], true, E_PACK_NODESTINATION},
        {"truncated packed file", &bad[0], &dst[0], true, E_PACK_DAMAGED},
        {"plain text as packed file", &plain[0], &dst[0], true, E_PACK_DAMAGED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unpack)
            packer.Decompress(c.source, c.destination);
        else
            packer.Compress(c.source, c.destination);
        EXPECT_EQ(packer.LastStatus(), c.status);
        EXPECT_FALSE(FileExists(dst));
    }
    // A damaged file leaves an existing destination as it was, and no temporary file behind.
    ASSERT_TRUE(WriteBytes(dst, FromText("keep me")));
    packer.Decompress(&bad[0], &dst[0]);
    EXPECT_EQ(packer.LastStatus(), E_PACK_DAMAGED);
    EXPECT_EQ(ReadBytes(dst), FromText("keep me"));
    int entries = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir.path()))
        entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 4);
}

TEST(Packer, ChunkSeamsChangeNothing)
{
    // Input arrives in pieces of any size from files and pipes; the result must not depend on it.
    struct Case {
        const char *name;
        Bytes source;
    } cases[] = {
        {"text", FromText(TextSample())},
        {"random across the clear", RandomBytes(20000, 2)},
        {"run of one byte", Bytes(30000, 'x')},
        {"distinct pairs 1790", DistinctPairs(1790)},
    };
    for (const auto &c : cases) {
        const Bytes whole = Pack(c.source);
        for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(4093)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            qorlzw::MemorySource packIn(c.source.data(), c.source.size(), chunk);
            TestSink packed;
            ASSERT_EQ(qorlzw::Pack(packIn, packed), E_PACK_DONE);
            EXPECT_TRUE(packed.bytes == whole);
            qorlzw::MemorySource unpackIn(whole.data(), whole.size(), chunk);
            TestSink unpacked;
            ASSERT_EQ(qorlzw::Unpack(unpackIn, unpacked), E_PACK_DONE);
            EXPECT_TRUE(unpacked.bytes == c.source);
        }
    }
}

TEST(Packer, NothingButTheFillMayFollowTheEndCode)
{
    // Seven 9-bit codes end on a byte boundary, so the packer's fill is one whole zero byte.
    const std::vector<std::pair<uint32_t, int>> abcdef = {{256, 9}, {97, 9},  {98, 9},  {99, 9}, {100, 9},
                                                          {101, 9}, {102, 9}, {257, 9}, {0, 9}};
    const Bytes exact = CodeStream(abcdef);
    ASSERT_EQ(exact.size(), 11u);
    Bytes packed(exact.begin(), exact.end() - 1); // the packer keeps only complete bytes
    ASSERT_EQ(Pack(FromText("abcdef")), packed);
    auto with = [](Bytes b, std::function<void(Bytes &)> change) {
        change(b);
        return b;
    };
    struct Case {
        const char *name;
        Bytes stream;
        int status;
    } cases[] = {
        {"as packed", packed, E_PACK_DONE},
        {"without the fill byte", Bytes(packed.begin(), packed.end() - 1), E_PACK_DONE},
        {"one more zero byte", with(packed, [](Bytes &b) { b.push_back(0); }), E_PACK_DAMAGED},
        {"one more byte", with(packed, [](Bytes &b) { b.push_back(0x5A); }), E_PACK_DAMAGED},
        {"a bit set in the fill", with(packed, [](Bytes &b) { b.back() = 0x01; }), E_PACK_DAMAGED},
        {"a bit set after the end code", with(Pack(FromText("abc")), [](Bytes &b) { b.back() |= 0x01; }),
         E_PACK_DAMAGED},
        // A damaged code that reads as the end code, with the rest of the stream after it.
        {"early end code", CodeStream({{256, 9}, {97, 9}, {257, 9}, {98, 9}, {99, 9}, {257, 9}}),
         E_PACK_DAMAGED},
        {"early end code, then zero bytes",
         with(CodeStream({{256, 9}, {97, 9}, {257, 9}}), [](Bytes &b) { b.resize(b.size() + 200, 0); }),
         E_PACK_DAMAGED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out{1};
        EXPECT_EQ(Unpack(c.stream, out), c.status);
        EXPECT_EQ(out, c.status == E_PACK_DONE ? FromText("abcdef") : Bytes());
    }
    // In a real file: a flip that makes an early end code leaves most of the stream behind it.
    const Bytes text = FromText(TextSample().substr(0, 2000));
    const Bytes big = Pack(text);
    for (size_t bit = 0; bit < big.size() * 8; ++bit) {
        Bytes flipped = big;
        flipped[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        Bytes out;
        if (Unpack(flipped, out) == E_PACK_DONE) {
            ASSERT_GT(out.size(), text.size() / 2) << "bit " << bit;
        }
    }
}

TEST(PackerFiles, SourcesOfUnknownSizeAreReadToTheEnd)
{
    ScratchDir dir("packer");
    const std::string fifo = dir.file("fifo"), paq = dir.file("out.paq"), out = dir.file("out");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Bytes source = RandomBytes(300000, 9);
    qor3DPacker packer;
    {
        PipeWriter writer(fifo, source);
        packer.Compress(const_cast<char *>(fifo.c_str()), const_cast<char *>(paq.c_str()));
    }
    EXPECT_EQ(packer.LastStatus(), E_PACK_DONE);
    EXPECT_TRUE(ReadBytes(paq) == Pack(source));
    {
        PipeWriter writer(fifo, Pack(source));
        packer.Decompress(const_cast<char *>(fifo.c_str()), const_cast<char *>(out.c_str()));
    }
    EXPECT_EQ(packer.LastStatus(), E_PACK_DONE);
    EXPECT_TRUE(ReadBytes(out) == source);

    // /proc files report a size of 0 and have content.
    std::ifstream version("/proc/version");
    std::stringstream text;
    text << version.rdbuf();
    ASSERT_FALSE(text.str().empty());
    packer.Compress(const_cast<char *>("/proc/version"), const_cast<char *>(paq.c_str()));
    EXPECT_EQ(packer.LastStatus(), E_PACK_DONE);
    Bytes back;
    ASSERT_EQ(Unpack(ReadBytes(paq), back), E_PACK_DONE);
    EXPECT_EQ(back, FromText(text.str()));
}

TEST(PackerFiles, DestinationKeepsItsModeAndItsLinks)
{
    ScratchDir dir("packer");
    const std::string src = dir.file("src");
    const Bytes source = FromText("new content, new content");
    ASSERT_TRUE(WriteBytes(src, source));
    const mode_t oldMask = umask(077);
    struct Case {
        const char *name;
        std::function<void(const std::string &)> setUp; // makes the destination "dst"
        std::string written;                            // the file that must hold the result
        mode_t mode;                                    // its mode afterwards
        bool linkStays;                                 // "dst" is still a symbolic link
    } cases[] = {
        {"private file", [](const std::string &d) { MakeFile(d + "/dst", 0600); }, "dst", 0600, false},
        {"shared file under a strict umask", [](const std::string &d) { MakeFile(d + "/dst", 0664); }, "dst",
         0664, false},
        {"new file", [](const std::string &) {}, "dst", 0600, false},
        {"link to a file",
         [](const std::string &d) {
             MakeFile(d + "/sub/target", 0640);
             ASSERT_EQ(symlink("sub/target", (d + "/dst").c_str()), 0);
         },
         "sub/target", 0640, true},
        {"link to a link",
         [](const std::string &d) {
             MakeFile(d + "/sub/target", 0604);
             ASSERT_EQ(symlink("target", (d + "/sub/link").c_str()), 0);
             ASSERT_EQ(symlink((d + "/sub/link").c_str(), (d + "/dst").c_str()), 0);
         },
         "sub/target", 0604, true},
        {"link to nothing yet",
         [](const std::string &d) { ASSERT_EQ(symlink("sub/later", (d + "/dst").c_str()), 0); }, "sub/later",
         0600, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "src")
                fs::remove_all(e.path());
        ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
        c.setUp(dir.path());
        std::string dst = dir.file("dst");
        qor3DPacker packer;
        packer.Compress(const_cast<char *>(src.c_str()), &dst[0]);
        ASSERT_EQ(packer.LastStatus(), E_PACK_DONE);
        const std::string written = dir.file(c.written);
        EXPECT_EQ(ReadBytes(written), Pack(source));
        struct stat info;
        ASSERT_EQ(stat(written.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        ASSERT_EQ(lstat(dst.c_str(), &info), 0);
        EXPECT_EQ(S_ISLNK(info.st_mode), c.linkStays);
        EXPECT_TRUE(TemporaryFilesIn(dir.path()).empty());
        EXPECT_TRUE(TemporaryFilesIn(dir.file("sub")).empty());
    }
    umask(oldMask);

    // A pipe or a loop of links is not replaced by a plain file.
    const std::string fifo = dir.file("fifo"), loop = dir.file("loop");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("loop", loop.c_str()), 0);
    for (std::string target : {fifo, loop}) {
        SCOPED_TRACE(target);
        qor3DPacker packer;
        packer.Compress(const_cast<char *>(src.c_str()), &target[0]);
        EXPECT_EQ(packer.LastStatus(), E_PACK_NODESTINATION);
    }
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_EQ(lstat(loop.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(PackerFiles, LargeFilesInBoundedMemory)
{
    // 96 MiB through qorpack with its address space limited to 64 MiB: the file can never be held.
    ScratchDir dir("packer");
    const std::string big = dir.file("big"), paq = dir.file("big.paq"), out = dir.file("big.out");
    const std::string report = dir.file("report");
    const off_t size = off_t(96) << 20;
    ASSERT_TRUE(WriteBytes(big, {}));
    ASSERT_EQ(truncate(big.c_str(), size), 0);
    auto run = [&](const char *command, const std::string &from, const std::string &to) {
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit limit{64u << 20, 64u << 20};
            setrlimit(RLIMIT_AS, &limit);
            if (to.empty()) {
                freopen(report.c_str(), "w", stdout);
                execl(QORPACK.c_str(), "qorpack", command, from.c_str(), static_cast<char *>(nullptr));
            }
            execl(QORPACK.c_str(), "qorpack", command, from.c_str(), to.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    };
    ASSERT_EQ(run("pack", big, paq), 0);
    ASSERT_EQ(run("verify", paq, ""), 0);
    const Bytes said = ReadBytes(report);
    EXPECT_EQ(std::string(said.begin(), said.end()), paq + ": ok, " + std::to_string(fs::file_size(paq)) +
                                                         " bytes unpack to " + std::to_string(size) +
                                                         " bytes\n");
    ASSERT_EQ(run("unpack", paq, out), 0);
    ASSERT_EQ(fs::file_size(out), static_cast<uintmax_t>(size));
    std::ifstream in(out, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    bool zeros = true;
    while (zeros && in.read(chunk.data(), chunk.size()))
        zeros = std::all_of(chunk.begin(), chunk.end(), [](char c) { return c == 0; });
    EXPECT_TRUE(zeros);
}

// A signal that ends the program while the packer writes must not leave its temporary file,
// whichever of the ending signals qorpack handles it is: the table holds every one of them.
TEST(PackerSignals, TerminatedQorpackLeavesNoTemporaryFile)
{
    const Bytes source = RandomBytes(400000, 12);
    IgnorePipeSignal ignore;
    const struct {
        const char *command;
        int signal;
    } cases[] = {{"pack", SIGTERM},   {"unpack", SIGTERM},   {"unpack", SIGINT},  {"pack", SIGHUP},
                 {"unpack", SIGQUIT}, {"pack", SIGUSR1},     {"unpack", SIGUSR2}, {"unpack", SIGALRM},
                 {"pack", SIGPIPE},   {"unpack", SIGVTALRM}, {"pack", SIGPROF},   {"pack", SIGXCPU},
                 {"unpack", SIGPOLL}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + strsignal(c.signal));
        ScratchDir dir("packer");
        const std::string fifo = dir.file("fifo"), out = dir.file("out");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit noCore{0, 0}; // SIGQUIT and SIGXCPU would dump one
            setrlimit(RLIMIT_CORE, &noCore);
            execl(QORPACK.c_str(), "qorpack", c.command, fifo.c_str(), out.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        // Half of the input, and the pipe held open: qorpack waits for the rest with output written.
        const Bytes data = std::string(c.command) == "pack" ? source : Pack(source);
        const int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size() / 2), static_cast<ssize_t>(data.size() / 2));
        EXPECT_TRUE(WaitForTemporaryFile(dir.path()));
        kill(pid, c.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        close(fd);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(TemporaryFilesIn(dir.path()), std::vector<std::string>());
        EXPECT_FALSE(FileExists(out));
    }
}

namespace
{

struct Outcome {
    int code;
    std::string err;
};

// Runs qorpack with its stderr captured; `limitBytes` > 0 sets the file size limit first;
// `asUser` runs it as that user (from root).
Outcome RunQorpack(const std::vector<std::string> &args, const std::string &errFile, rlim_t limitBytes = 0,
                   uid_t asUser = 0)
{
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(errFile.c_str(), "w", stderr))
            _exit(126);
        if (asUser && (setgid(asUser) != 0 || setuid(asUser) != 0))
            _exit(125);
        if (limitBytes) {
            const rlimit limit{limitBytes, limitBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char *> argv = {const_cast<char *>("qorpack")};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(QORPACK.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const Bytes err = ReadBytes(errFile);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            std::string(err.begin(), err.end())};
}

} // namespace

// Past the file size limit the write fails like any other: a plain report, no signal death, and
// neither the destination nor the temporary file is left.
TEST(PackerSignals, FileSizeLimitIsReportedAndLeavesNothing)
{
    ScratchDir dir("packer");
    const std::string paq = dir.file("big.paq"), out = dir.file("big.tga");
    ASSERT_TRUE(WriteBytes(paq, Pack(RandomBytes(600000, 21))));
    const Outcome r = RunQorpack({"unpack", paq, out}, dir.file("err"), 200 * 1024);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(r.err, "qorpack: cannot write '" + out + "': the file size limit was reached\n");
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(TemporaryFilesIn(dir.path()), std::vector<std::string>());
}

// A write that fails says why, in one line naming the file: a device, a pipe or a folder is no
// file to replace (and stays as it was), a place the user may not write is named as such, a
// full disk and a read-only file system too. The disk cases run on small private file systems.
TEST(PackerFiles, WriteFailuresSayTheirCause)
{
    ScratchDir dir("packer");
    const std::string paq = dir.file("in.paq"), mnt = dir.file("mnt");
    ASSERT_TRUE(WriteBytes(paq, Pack(RandomBytes(300000, 22))));
    fs::create_directories(mnt);

    // A user other than root, for whom a folder's permissions count.
    const uid_t user = geteuid() == 0 ? 65534 : 0;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(paq.c_str(), 0644), 0);
    const std::string locked = dir.file("locked"), folder = dir.file("folder"), fifo = dir.file("fifo"),
                      node = dir.file("null");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // A copy of /dev/null; where no device node can be made, /dev/full itself stands in.
    const std::string device = mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node : "/dev/full";
    struct stat fifoBefore, deviceBefore;
    ASSERT_EQ(stat(fifo.c_str(), &fifoBefore), 0);
    ASSERT_EQ(stat(device.c_str(), &deviceBefore), 0);
    const struct {
        std::string from, to, said;
        uid_t as;
    } cases[] = {
        {paq, device,
         "cannot write '" + device + "': it is a character device; only a regular file is replaced", 0},
        {paq, fifo, "cannot write '" + fifo + "': it is a named pipe; only a regular file is replaced", 0},
        {paq, folder, "cannot write '" + folder + "': it is a directory", 0},
        {folder, dir.file("out"), "cannot open or read '" + folder + "': Is a directory", 0},
        {paq, locked + "/out",
         "cannot write '" + locked + "/out': the place is not writable (Permission denied)", user},
        {paq, dir.file("no/such/out"),
         "cannot write '" + dir.file("no/such/out") + "': No such file or directory", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        const Outcome r = RunQorpack({"unpack", c.from, c.to}, dir.file("err"), 0, c.as);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "qorpack: " + c.said + "\n");
    }
    std::remove(dir.file("err").c_str());
    for (const std::string &d : {dir.path(), locked, folder})
        EXPECT_EQ(TemporaryFilesIn(d), std::vector<std::string>()) << d;
    EXPECT_TRUE(fs::is_empty(locked));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(FileExists(dir.file("out")));
    struct stat after;
    ASSERT_EQ(lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(after.st_ino, fifoBefore.st_ino);
    ASSERT_EQ(lstat(device.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_ino, deviceBefore.st_ino);
    EXPECT_EQ(after.st_rdev, deviceBefore.st_rdev);

    if (geteuid() != 0)
        GTEST_SKIP() << "the disk cases mount file systems of their own, which needs root";
    const struct {
        const char *options;
        const char *said;
    } disks[] = {{"size=64k", "no space left on the device"}, {"ro", "the place is not writable"}};
    for (const auto &d : disks) {
        SCOPED_TRACE(d.options);
        // Inside a mount namespace of its own: the file system goes with the shell.
        const std::string script = "mount -t tmpfs -o " + std::string(d.options) + " none '" + mnt +
                                   "' && '" + QORPACK + "' unpack '" + paq + "' '" + mnt +
                                   "/out' 2>&1; echo rc=\\$?; ls -A '" + mnt + "'";
        FILE *p = popen(("unshare -m sh -c \"" + script + "\"").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string said;
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, p))
            said.append(buffer, n);
        ASSERT_EQ(pclose(p), 0) << said;
        EXPECT_NE(said.find("qorpack: cannot write '" + mnt + "/out': " + d.said), std::string::npos) << said;
        EXPECT_NE(said.find("rc=1\n"), std::string::npos) << said;
        EXPECT_EQ(said.substr(said.find("rc=1\n") + 5), "") << "left on the file system";
    }
}

TEST(PackerSignals, StartUpCleanUpKnowsThePackersTemporaryFile)
{
    // The demo's start-up installs its clean-up on SIGTERM; a texture still unpacking then must
    // go as well as the files the start-up named itself.
    ShowDirCopy show;
    const std::string fifo = show.file("slow.paq");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::set<std::string> before = ListTree(show.path());
    IgnorePipeSignal ignore;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(show.path().c_str()) != 0 || !freopen("/dev/null", "w", stderr))
            _exit(99);
        if (!PrepareBeforeWindow())
            _exit(98);
        qor3DPacker packer;
        packer.Decompress(const_cast<char *>("slow.paq"), const_cast<char *>("slow.tga"));
        _exit(97);
    }
    const Bytes packed = Pack(RandomBytes(400000, 13));
    const int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, packed.data(), packed.size() / 2), static_cast<ssize_t>(packed.size() / 2));
    EXPECT_TRUE(WaitForTemporaryFile(show.path()));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(fd);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_EQ(ListTree(show.path()), before);
}
