#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "qor3dpacker.h"
#include "testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromText(const std::string &s) { return Bytes(s.begin(), s.end()); }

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

int Unpack(const Bytes &in, Bytes &out) { return qor3DPacker::UnpackBuffer(in, out); }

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
        {253, 9 + 9 * 253, 9},                         // next free 510: no change
        {254, 9 + 9 * 254, 10},                        // 511
        {766, 9 + 9 * 254 + 10 * 512, 11},             // 1023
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
        {"clear in the middle", {{256, 9}, {97, 9}, {98, 9}, {256, 9}, {99, 9}, {257, 9}}, E_PACK_DONE, "abc"},
        {"no leading clear", {{97, 9}, {257, 9}}, E_PACK_DAMAGED, ""},
        {"clear after clear", {{256, 9}, {256, 9}, {97, 9}, {257, 9}}, E_PACK_DAMAGED, ""},
        {"learned code without previous", {{256, 9}, {258, 9}, {257, 9}}, E_PACK_DAMAGED, ""},
        {"code above next free", {{256, 9}, {97, 9}, {259, 9}, {257, 9}}, E_PACK_DAMAGED, ""},
        {"unassigned code after a clear", {{256, 9}, {97, 9}, {256, 9}, {300, 9}, {257, 9}}, E_PACK_DAMAGED, ""},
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
    const Bytes source = FromText(std::string(300, 'q') + "some text, some text, more text" + std::string(50, 0));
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
