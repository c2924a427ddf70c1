/*
 * Exercises the RAR reader and writer against each other and against the unar command line tool.
 * Fixed-seed generators make member data, which WriteRarArchive packs or the Block helpers
 * assemble byte by byte; Extract and ExtractMemory then run the reader on a path or on bytes and
 * hand back a Result to compare. Round trips go through both readers, so an error shared by our
 * writer and reader still shows up, and they need unar on the PATH. The remaining tests patch
 * bytes of good archives and look for a telling part of the error text. Offsets into archives are
 * sums of header sizes, so they depend on the block layout used here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rar/rar.h"
#include "testsupport.h"
#include "rarcrypt.h"
#include "rarextract.h"

namespace fs = std::filesystem;

namespace
{

typedef std::vector<uint8_t> Bytes;

const char *PASSWORD = "vandol";

// --- data ---------------------------------------------------------------------------------

uint32_t Next(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    // Both constants are odd, so the lowest bit of the state simply alternates and the other low
    // bits repeat after short cycles. Dropping eight bits keeps that pattern out of the small
    // remainders the callers take, such as % 12 or % 64, and leaves a 24-bit value.
    return *state >> 8;
}

// Noise that gives a compressor nothing to work with. The seed is taken by value and advanced once
// per byte, so equal arguments give equal bytes and a test can build its expected data again.
Bytes Random(size_t n, uint32_t seed)
{
    Bytes b(n);
    for (uint8_t &x : b)
        x = uint8_t(Next(&seed));
    return b;
}

// Strings words together until n is reached, then trims, so the last word may be cut. The seed is
// fixed, which makes a shorter text a prefix of a longer one: Text(10) is the start of Text(1500).
Bytes Text(size_t n)
{
    static const char *words[] = {"the ",  "landscape ", "rolls ", "under ",   "a ",      "layered ",
                                  "sky, ", "while ",     "music ", "plays.\n", "Clouds ", "drift "};
    Bytes b;
    uint32_t seed = 7;
    while (b.size() < n) {
        const char *w = words[Next(&seed) % 12];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

// A colour map: smooth RGB gradients with noise, like a terrain's.
Bytes ColourMap(int width, int height)
{
    // The size is widened before multiplying so that large maps are not computed in int. A 1024 x
    // 1024 map takes 3,145,728 bytes.
    Bytes b(size_t(width) * height * 3);
    uint32_t seed = 3;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 3; c++)
                b[(size_t(y) * width + x) * 3 + c] =
                    uint8_t(90 + 60 * std::sin(x * 0.011 + c) + 40 * std::cos(y * 0.017) + Next(&seed) % 9);
    return b;
}

// 16-bit stereo PCM: two tones with a little noise.
Bytes Audio(size_t frames)
{
    Bytes b;
    uint32_t seed = 11;
    for (size_t i = 0; i < frames; i++) {
        // The amplitudes add up to at most 12000 plus 63 of noise, so a sample fits 16 signed bits
        // without clipping.
        int l = int(9000 * std::sin(i * 0.031) + 3000 * std::sin(i * 0.17)) + int(Next(&seed) % 64);
        int r = int(7000 * std::sin(i * 0.023 + 1.0)) + int(Next(&seed) % 64);
        // Left before right, low byte first: one frame is four bytes, so Audio(60000) is 240,000
        // bytes. A sample of -2 is written as FE FF.
        for (int v : {l, r}) {
            b.push_back(uint8_t(v & 0xFF));
            b.push_back(uint8_t((v >> 8) & 0xFF));
        }
    }
    return b;
}

// The first half is zeros, a match at distance one that goes on and on; the second half repeats
// sixteen characters, a match at distance sixteen. Together they exercise very long copies at two
// short distances.
Bytes Repetitive(size_t n)
{
    Bytes b(n, 0);
    for (size_t i = n / 2; i < n; i++)
        b[i] = uint8_t("0123456789abcdef"[i % 16]);
    return b;
}

// Copies the characters without a terminating zero, so sizes and checksums cover exactly the
// visible text.
Bytes FromString(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// --- extraction helpers -------------------------------------------------------------------

struct Result {
    // Starts as a failure; data is filled only when extraction succeeds and error only when it
    // fails.
    bool ok = false;
    Bytes data;
    std::string error;
};

// Runs the reader and checks its contract: a buffer exactly on success.
Result Extract(const std::string &archive, const std::string &member, const char *password)
{
    Result r;
    // Deliberately wrong starting values: a reader that fails without resetting both outputs is
    // caught by the checks below, which a null pointer and a zero size would not reveal.
    void *buffer = reinterpret_cast<void *>(1);
    unsigned long size = 12345;
    r.ok = RarExtract(&buffer, &size, member.c_str(), archive.c_str(), password) != 0;
    if (r.ok) {
        // Holds for empty members too: size may be 0, but the buffer must still be non-null, so
        // that null always means failure.
        EXPECT_NE(buffer, nullptr);
        if (buffer)
            r.data.assign(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + size);
    } else {
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(size, 0ul);
        r.error = RarLastError();
        EXPECT_FALSE(r.error.empty());
    }
    // The caller owns the buffer and releases it with std::free. After a proper failure it is
    // null, and freeing null does nothing.
    std::free(buffer);
    return r;
}

// The same extraction from bytes in memory, with lighter checks: the outputs start out null and
// zero, and a failure is checked only for a null buffer. The length is passed separately, so a
// test can hand over an archive cut at any point, even at 0.
Result ExtractMemory(const Bytes &archive, const std::string &member, const char *password)
{
    Result r;
    void *buffer = nullptr;
    unsigned long size = 0;
    r.ok = RarExtractMemory(&buffer, &size, member.c_str(), archive.data(), archive.size(), password) != 0;
    if (r.ok && buffer)
        r.data.assign(static_cast<uint8_t *>(buffer), static_cast<uint8_t *>(buffer) + size);
    if (!r.ok) {
        EXPECT_EQ(buffer, nullptr);
        r.error = RarLastError();
    }
    std::free(buffer);
    return r;
}

// Single quotes keep spaces and other shell characters literal. The string itself must not contain
// a single quote, which would end the quoting early.
std::string Quote(const std::string &s)
{
    return "'" + s + "'";
}

// The independent extractor: every member into dir, or false when it reports a failure.
bool UnarExtract(const std::string &archive, const std::string &password, const std::string &dir)
{
    // -f overwrites without asking, which would otherwise stall the test, and -D stops unar from
    // adding a folder around the members. With such a folder the comparison by dir + "/" + name
    // would miss the files.
    std::string cmd = "unar -q -f -D -o " + Quote(dir);
    if (!password.empty())
        cmd += " -p " + Quote(password);
    cmd += " " + Quote(archive) + " > /dev/null 2>&1";
    // Zero means the shell ran unar and unar reported success. A machine without unar therefore
    // also yields false, and the round trip tests fail there rather than pass unchecked.
    return std::system(cmd.c_str()) == 0;
}

// Extracts every member with our reader, then the whole archive with unar, and compares both with
// the original bytes. An empty password stands for an unencrypted archive: our reader gets null
// and unar gets no -p. The ASSERTs leave only this function, so a caller's loop goes on to its
// next case.
void ExpectBothReadersAgree(const std::string &archive, const std::vector<RarMember> &members,
                            const std::string &password, const std::string &scratch)
{
    const char *pw = password.empty() ? nullptr : password.c_str();
    for (const RarMember &m : members) {
        Result r = Extract(archive, m.name, pw);
        ASSERT_TRUE(r.ok) << m.name << ": " << r.error;
        EXPECT_TRUE(r.data == m.data) << m.name << " differs after our reader";
    }
    std::string dir = scratch + "/unar";
    // The folder is shared by all archives of a test. Without clearing it, a file left from the
    // previous archive could stand in for one that unar failed to write.
    fs::remove_all(dir);
    ASSERT_TRUE(UnarExtract(archive, password, dir)) << "unar refused " << archive;
    for (const RarMember &m : members)
        EXPECT_TRUE(ReadBytes(dir + "/" + m.name) == m.data) << m.name << " differs after unar";
}

// --- hand-built archives ------------------------------------------------------------------

void Put16(Bytes *b, uint32_t v)
{
    // Low byte first; bits above the sixteenth are dropped, so a caller may pass a wider value on
    // purpose.
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}

// Low half first, so 0x30210000 becomes 00 00 21 30.
void Put32(Bytes *b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The marker that opens each hand-built archive. Its seven bytes are the first term in offsets
// such as 7 + 13.
const uint8_t MARK[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// A block: common fields, `fields` after HEAD_SIZE (CRC-covered), then `embedded` (counted in
// HEAD_SIZE, outside the CRC), then `data`.
Bytes Block(uint8_t type, uint16_t flags, const Bytes &fields, const Bytes &embedded = Bytes(),
            const Bytes &data = Bytes())
{
    Bytes b;
    // Placeholder for the header CRC, filled in once the bytes it covers are in place.
    Put16(&b, 0);
    b.push_back(type);
    Put16(&b, flags);
    // HEAD_SIZE counts the 7 common bytes, the fields and the embedded part, but not data. A block
    // with data must give its length in its own fields, or a reader cannot find the next block.
    Put16(&b, uint32_t(7 + fields.size() + embedded.size()));
    b.insert(b.end(), fields.begin(), fields.end());
    // Must run before embedded is appended, because the CRC stops at the end of the fields. It
    // starts at byte 2, after the CRC itself, and only its low 16 bits are stored.
    uint32_t crc = RarCrc32(0, b.data() + 2, b.size() - 2);
    b[0] = uint8_t(crc);
    b[1] = uint8_t(crc >> 8);
    b.insert(b.end(), embedded.begin(), embedded.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Builds a comment block to be embedded in another header: 7 common bytes, 6 bytes of fields, then
// the text, stored uncompressed.
Bytes Comment(const std::string &text)
{
    Bytes f;
    Put16(&f, uint32_t(text.size()));
    f.push_back(15);
    f.push_back(0x30);
    Put16(&f, RarCrc32(0, text.data(), text.size()) & 0xFFFF);
    Bytes c = Block(0x75, 0, f);
    c.insert(c.end(), text.begin(), text.end());
    // Block counted only the 13 header bytes, while the size of a comment block includes its text:
    // "archive comment" gives 13 + 15 = 28. Only the low byte is rewritten, so the text may have
    // at most 242 characters.
    c[5] = uint8_t(c.size());
    return c;
}

// Six zero bytes follow the common fields, so a main header without a comment is 13 bytes long.
// The flags are not adjusted for a comment; the caller sets the bit that announces it.
Bytes MainHeader(uint16_t flags, const Bytes &comment = Bytes())
{
    Bytes f(6, 0);
    return Block(0x73, flags, f, comment);
}

// Describes one uncompressed member for FileBlock. The flags have to agree with the optional
// parts: a comment, salt or extended time given here is written as it is, but no bit is set for
// it.
struct StoredFile {
    uint16_t flags = 0x8000;
    Bytes name;
    Bytes data;
    uint8_t unpVer = 20;
    uint8_t method = 0x30;
    uint32_t attr = 0x20;
    Bytes afterName; // salt, extended time
    Bytes comment;
};

Bytes FileBlock(const StoredFile &s)
{
    Bytes f;
    // Packed and unpacked size are the same number because the data is stored as it is. With the
    // fields below, the header takes 32 bytes before the name.
    Put32(&f, uint32_t(s.data.size()));
    Put32(&f, uint32_t(s.data.size()));
    f.push_back(2);
    Put32(&f, RarCrc32(0, s.data.data(), s.data.size()));
    Put32(&f, 0x30210000);
    f.push_back(s.unpVer);
    f.push_back(s.method);
    Put16(&f, uint32_t(s.name.size()));
    Put32(&f, s.attr);
    // Upper halves of the two sizes, zero for data this small. They belong between the attributes
    // and the name; if the flag were set without them, a reader would take the first eight name
    // bytes for sizes.
    if (s.flags & 0x0100) {
        Put32(&f, 0);
        Put32(&f, 0);
    }
    f.insert(f.end(), s.name.begin(), s.name.end());
    f.insert(f.end(), s.afterName.begin(), s.afterName.end());
    return Block(0x74, s.flags, f, s.comment, s.data);
}

// Recomputes the CRC of the block at pos, covering HEAD_SIZE bytes.
void FixHeaderCrc(Bytes *b, size_t pos)
{
    // HEAD_SIZE is at bytes 5 and 6, low byte first. The CRC then runs over the whole header, so
    // this suits headers without an embedded comment, which Block leaves out of its CRC.
    size_t size = (*b)[pos + 5] | (*b)[pos + 6] << 8;
    uint32_t crc = RarCrc32(0, b->data() + pos + 2, size - 2);
    (*b)[pos] = uint8_t(crc);
    (*b)[pos + 1] = uint8_t(crc >> 8);
}

// The 91-byte archive of the format notes: "ABC.TXT" = "abcabcabcabc", password "demo".
const Bytes REFERENCE = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8B, 0x05, 0x74, 0x04, 0x80, 0x27,
                         0x00, 0x20, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x02, 0x34, 0x2A, 0x6E,
                         0x5A, 0x5C, 0x64, 0xB1, 0x58, 0x14, 0x33, 0x07, 0x00, 0x20, 0x00, 0x00, 0x00,
                         0x41, 0x42, 0x43, 0x2E, 0x54, 0x58, 0x54, 0x11, 0xBE, 0x37, 0x05, 0xB7, 0x53,
                         0x54, 0xB5, 0xD4, 0xFA, 0x70, 0x4A, 0x38, 0xC8, 0x01, 0x12, 0xE1, 0xAC, 0x78,
                         0x37, 0x1C, 0x14, 0xA8, 0x12, 0x38, 0x6B, 0xE5, 0xEB, 0x26, 0x09, 0xC8, 0xD4};

} // namespace

// --- checksums, cipher, a published archive ----------------------------------------------

TEST(RarFormat, ChecksumAndCipherMatchPublishedVectors)
{
    // The standard check value of CRC-32. The next line passes the result for "1234" back in as
    // the starting value, so a checksum built up in pieces must equal one made in a single call.
    EXPECT_EQ(RarCrc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(RarCrc32(RarCrc32(0, "1234", 4), "56789", 5), 0xCBF43926u);

    // The data area of a file in a RAR 2.02 archive with password "password".
    uint8_t data[32] = {0x53, 0xE6, 0x7D, 0x7E, 0x73, 0xCE, 0x06, 0x2B, 0xBB, 0x04, 0xED,
                        0x85, 0x1C, 0x10, 0x2A, 0xF6, 0xBF, 0xAB, 0x4C, 0x2D, 0x84, 0xE7,
                        0x35, 0x8C, 0xD7, 0x67, 0x35, 0x2F, 0x8C, 0xC6, 0xBC, 0xE7};
    // Only 22 values are listed; the last ten bytes are zero by initialisation and are compared as
    // well.
    const uint8_t plain[32] = {0x08, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCF, 0x75,
                               0x39, 0x87, 0x50, 0x52, 0x9F, 0xFF, 0x16, 0xF7, 0x65, 0xCD, 0x10};
    RarCipher20 cipher;
    cipher.SetPassword("password");
    // The copy has to be taken before the first block is decrypted, because each block changes the
    // cipher's state. Taken later, it would encrypt from the wrong point in the chain.
    RarCipher20 encrypter = cipher;
    cipher.DecryptBlock(data);
    cipher.DecryptBlock(data + 16);
    EXPECT_EQ(0, std::memcmp(data, plain, 32));

    // Encryption chains on the ciphertext exactly as decryption does.
    encrypter.EncryptBlock(data);
    // The second block depends on the state the first one left, so the last byte checked below
    // comes out right only if the chaining does.
    encrypter.EncryptBlock(data + 16);
    EXPECT_EQ(data[0], 0x53);
    EXPECT_EQ(data[31], 0xE7);
}

TEST(RarReader, ExtractsThePublishedExampleArchive)
{
    ScratchDir dir("rar");
    std::string path = dir.file("abc.rar");
    ASSERT_TRUE(WriteBytes(path, REFERENCE));
    Result r = Extract(path, "ABC.TXT", "demo");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "abcabcabcabc");

    Result m = ExtractMemory(REFERENCE, "ABC.TXT", "demo");
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(std::string(m.data.begin(), m.data.end()), "abcabcabcabc");

    // Differs from the right password in the case of one letter. The reader has to report that as
    // a wrong password and not return garbage.
    Result wrong = Extract(path, "ABC.TXT", "demO");
    EXPECT_FALSE(wrong.ok);
    EXPECT_NE(wrong.error.find("wrong password"), std::string::npos) << wrong.error;
}

// --- round trips through our writer, checked by both readers ------------------------------

TEST(RarRoundTrip, EveryKindOfInputComesBackUnchanged)
{
    ScratchDir dir("rar");
    const std::vector<RarMember> cases = {
        {"empty.bin", Bytes()},
        {"one.bin", Bytes(1, 0x5A)},
        {"small.txt", FromString("file1\r\n")},
        {"text.txt", Text(40000)},
        {"binary.bin", Random(70000, 5)},
        {"colormap1024.raw", ColourMap(1024, 1024)}, // 3 MB, like the demo's
        {"repetitive.bin", Repetitive(1500000)},
        {"audio.pcm", Audio(60000)},
    };
    for (const RarMember &m : cases) {
        SCOPED_TRACE(m.name);
        std::string path = dir.file(m.name + ".rar");
        std::string error;
        ASSERT_TRUE(WriteRarArchive(path, {m}, PASSWORD, &error)) << error;
        ExpectBothReadersAgree(path, {m}, PASSWORD, dir.path());
    }
    // Several members in one archive, the way the demo's "cm.paq" holds them.
    std::string path = dir.file("cm.paq");
    // One member name contains a folder, which unar creates below its output directory, so the
    // comparison also covers names with a path.
    std::vector<RarMember> pair = {{"colormap1024.raw", ColourMap(256, 256)},
                                   {"data/xRamble.xm", Audio(20000)},
                                   {"notes.txt", Text(3000)}};
    std::string error;
    ASSERT_TRUE(WriteRarArchive(path, pair, PASSWORD, &error)) << error;
    ExpectBothReadersAgree(path, pair, PASSWORD, dir.path());
    // The writer also compresses: text and repetitive data shrink.
    EXPECT_LT(fs::file_size(dir.file("text.txt.rar")), 40000u / 2);
    // Looks at the archives the loop left behind under the member names. The limits are 20,000
    // bytes for the text and 30,000 for the repetitive data.
    EXPECT_LT(fs::file_size(dir.file("repetitive.bin.rar")), 1500000u / 50);
}

TEST(RarRoundTrip, EveryStreamKindIsReadByUsAndByUnar)
{
    // Stored members, solid streams, multimedia blocks with 1-4 channels, switches between
    // modes, frequent table re-reads, tables sent as changes; unar vouches that each archive
    // is well-formed.
    struct Case {
        const char *label;
        RarWriteOptions options;
        const char *password;
    };
    std::vector<Case> cases(11);
    // Assigning the whole case resets its options to the defaults, so each option has to be set
    // after this line. The vector has a fixed size of 11, and a new case must raise it.
    cases[0] = {"stored", {}, PASSWORD};
    cases[0].options.store = true;
    cases[1] = {"solid", {}, PASSWORD};
    cases[1].options.solid = true;
    cases[2] = {"audio 1 channel", {}, PASSWORD};
    cases[2].options.audioChannels = 1;
    cases[3] = {"audio 4 channels", {}, PASSWORD};
    cases[3].options.audioChannels = 4;
    cases[4] = {"mixed modes, small blocks", {}, PASSWORD};
    cases[4].options.audioChannels = 2;
    cases[4].options.mixModes = true;
    cases[4].options.blockSize = 700;
    cases[5] = {"solid mixed modes", {}, PASSWORD};
    cases[5].options.solid = true;
    cases[5].options.audioChannels = 3;
    cases[5].options.mixModes = true;
    cases[5].options.blockSize = 2000;
    cases[6] = {"table re-reads", {}, PASSWORD};
    cases[6].options.blockSize = 300;
    // The empty password makes the writer skip encryption, and both readers are then run without
    // one.
    cases[7] = {"unencrypted", {}, ""};
    cases[8] = {"unencrypted solid audio", {}, ""};
    cases[8].options.solid = true;
    cases[8].options.audioChannels = 2;
    cases[9] = {"delta tables", {}, PASSWORD};
    cases[9].options.deltaTables = true;
    cases[9].options.blockSize = 500;
    cases[10] = {"solid delta tables, channel switches", {}, PASSWORD};
    cases[10].options.solid = true;
    cases[10].options.deltaTables = true;
    cases[10].options.audioChannels = 4;
    cases[10].options.mixModes = true;
    cases[10].options.blockSize = 900;

    ScratchDir dir("rar");
    Bytes text = Text(9000);
    Bytes echo = text; // repeats an earlier member: solid streams reach back into it
    echo.insert(echo.end(), text.begin(), text.begin() + 4000);
    // The order matters to the solid cases. The empty member sits between others, so a stream has
    // to carry on across it, and echo.txt comes after text.txt, whose 9000 bytes it repeats in
    // full before adding the first 4000 again.
    const std::vector<RarMember> members = {{"text.txt", text},
                                            {"nothing", Bytes()},
                                            {"sub/audio.pcm", Audio(7000)},
                                            {"noise.bin", Random(3000, 9)},
                                            {"echo.txt", echo},
                                            {"zeros.bin", Bytes(5000, 0)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = dir.file("modes.rar");
        std::string error;
        ASSERT_TRUE(WriteRarArchive(path, members, c.password, c.options, &error)) << error;
        ExpectBothReadersAgree(path, members, c.password, dir.path());
    }
}

TEST(RarRoundTrip, SolidMemberIsDecodedThroughItsPredecessors)
{
    ScratchDir dir("rar");
    // Noise does not shrink by itself, so any saving on c.txt must come from matches reaching back
    // over b.txt into a.txt.
    Bytes text = Random(20000, 4); // compresses only through the repeat
    std::vector<RarMember> members = {{"a.txt", text}, {"b.txt", Text(5000)}, {"c.txt", text}};
    RarWriteOptions solid;
    solid.solid = true;
    std::string path = dir.file("solid.rar");
    std::string error;
    ASSERT_TRUE(WriteRarArchive(path, members, PASSWORD, solid, &error)) << error;

    // The last member repeats the first, so the solid archive is much smaller than a plain one.
    ASSERT_TRUE(WriteRarArchive(dir.file("plain.rar"), members, PASSWORD, &error)) << error;
    Bytes bytes = ReadBytes(path);
    // The plain archive holds the 20,000 bytes of noise twice, the solid one about once, which
    // puts it well below three quarters of the size.
    EXPECT_LT(bytes.size(), fs::file_size(dir.file("plain.rar")) * 3 / 4);
    Result c = Extract(path, "c.txt", PASSWORD);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_TRUE(c.data == text);

    // Damage inside the first member's data breaks the members that depend on it, with a
    // reason that names the dependency.
    const size_t firstData = 7 + 13 + 32 + 5;
    // The offset adds the marker (7), the main header (13), the fixed part of the file header (32)
    // and the name "a.txt" (5), so packed data starts at 57 and byte 97 is changed. Renaming the
    // first member to another length would shift this.
    bytes[firstData + 40] ^= 0x10;
    ASSERT_TRUE(WriteBytes(path, bytes));
    Result broken = Extract(path, "c.txt", PASSWORD);
    EXPECT_FALSE(broken.ok);
    // The request was for c.txt, yet the message has to name a.txt, the member whose data is
    // damaged.
    EXPECT_NE(broken.error.find("a.txt"), std::string::npos) << broken.error;
}

// --- header forms our writer does not produce ---------------------------------------------

TEST(RarReader, ReadsEveryHeaderFormOfTheBlockFormat)
{
    Bytes arc(MARK, MARK + 7);
    Bytes main = MainHeader(0x0002, Comment("archive comment"));
    arc.insert(arc.end(), main.begin(), main.end());

    StoredFile commented;
    commented.flags = 0x8008;
    // Stored with a backslash but requested below as docs/readme.txt, so the reader must treat the
    // two separators alike.
    commented.name = FromString("docs\\readme.txt");
    commented.data = FromString("read me");
    commented.comment = Comment("file comment");
    Bytes b = FileBlock(commented);
    arc.insert(arc.end(), b.begin(), b.end());

    Bytes owner; // old-style Unix owner sub-block with its data
    // The length of "rootroot", the data behind this block. The reader has no use for the block
    // and needs this number to step over it to the next one.
    Put32(&owner, 8);
    Put16(&owner, 0x101);
    owner.push_back(0);
    Put16(&owner, 4);
    Put16(&owner, 4);
    b = Block(0x77, 0x8000, owner, Bytes(), FromString("rootroot"));
    arc.insert(arc.end(), b.begin(), b.end());

    StoredFile large;
    large.flags = 0x8100 | 0x0400 | 0x1000; // 64-bit sizes, salt, extended time
    large.name = FromString("large.bin");
    large.data = Random(100, 1);
    // The salt comes before the extended time. Together they add 8 + 10 = 18 bytes after the name,
    // which the reader must not take for file data.
    large.afterName = Bytes(8, 0x11); // salt
    // Extended time: flags 0xB900 = modification time with 3 fraction bytes, creation time
    // (4 bytes) with 1 fraction byte.
    for (uint8_t x : {0x00, 0xB9, 1, 2, 3, 4, 5, 6, 7, 8})
        large.afterName.push_back(x);
    b = FileBlock(large);
    arc.insert(arc.end(), b.begin(), b.end());

    StoredFile unicode; // "тест.txt" encoded against the plain name "????.txt"
    unicode.flags = 0x8200;
    unicode.name = FromString("????.txt");
    // A zero byte ends the plain name and the encoded form follows. The stored name size covers
    // both, here 8 + 9 = 17 bytes, and the member must be found under either name below.
    for (uint8_t x : {0x00, 0x04, 0x55, 0x42, 0x35, 0x41, 0x42, 0xC0, 0x02})
        unicode.name.push_back(x);
    unicode.data = FromString("unicode");
    b = FileBlock(unicode);
    arc.insert(arc.end(), b.begin(), b.end());

    StoredFile directory;
    directory.flags = 0x80E0;
    directory.name = FromString("docs");
    directory.attr = 0x10;
    b = FileBlock(directory);
    arc.insert(arc.end(), b.begin(), b.end());

    Bytes protect; // recovery record block
    // The size of the four data bytes passed to Block, again what lets the reader skip to the next
    // block.
    Put32(&protect, 4);
    protect.push_back(20);
    Put16(&protect, 1);
    Put32(&protect, 1);
    for (char c : std::string("Protect!"))
        protect.push_back(uint8_t(c));
    b = Block(0x78, 0xC000, protect, Bytes(), Bytes(4, 0xEE));
    arc.insert(arc.end(), b.begin(), b.end());

    Bytes end = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
    arc.insert(arc.end(), end.begin(), end.end());
    StoredFile hidden; // after the end block: not part of the archive
    hidden.name = FromString("after-end.txt");
    hidden.data = FromString("ignored");
    b = FileBlock(hidden);
    arc.insert(arc.end(), b.begin(), b.end());

    // A self-extractor stub in front is skipped.
    Bytes sfx = FromString("MZ stub without the marker");
    sfx.insert(sfx.end(), arc.begin(), arc.end());

    // The same checks run with and without the stub, so positions must be counted from the marker
    // and not from the start of the buffer.
    for (const Bytes *a : {&arc, &sfx}) {
        Result r = ExtractMemory(*a, "docs/readme.txt", nullptr);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.data == commented.data);
        r = ExtractMemory(*a, "large.bin", nullptr);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.data == large.data);
        for (const char *name : {"тест.txt", "????.txt"}) {
            r = ExtractMemory(*a, name, nullptr);
            ASSERT_TRUE(r.ok) << name << ": " << r.error;
            EXPECT_TRUE(r.data == unicode.data);
        }
        r = ExtractMemory(*a, "docs", nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("directory"), std::string::npos) << r.error;
        r = ExtractMemory(*a, "after-end.txt", nullptr);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find("no member"), std::string::npos) << r.error;
    }
}

TEST(RarReader, RefusesWhatItDoesNotSupportWithAReason)
{
    ScratchDir dir("rar");
    std::string path = dir.file("base.rar");
    std::string error;
    ASSERT_TRUE(WriteRarArchive(path, {{"m.bin", Text(2000)}}, PASSWORD, &error)) << error;
    const Bytes base = ReadBytes(path);
    // Offsets in the table count from here. Byte 3 is the low byte of the flags; byte 24 follows 7
    // common bytes, two sizes (8), one byte, the CRC (4) and the time (4) and is the unpack
    // version; byte 25 is the method.
    const size_t file = 7 + 13; // first file header

    struct Case {
        const char *label;
        size_t offset; // byte to set, relative to the file header
        uint8_t value;
        const char *reason;
    };
    const Case cases[] = {
        {"RAR 1.5 compression", 24, 15, "RAR 1.5"},
        {"RAR 3.x member", 24, 29, "RAR 2.9"},
        {"split over volumes", 3, 0x06, "volumes"},
        {"unknown method", 25, 0x39, "unknown packing method"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Bytes b = base;
        b[file + c.offset] = c.value;
        // Without a matching CRC the header would count as damaged, and the reader could not be
        // expected to give the reason tested here.
        FixHeaderCrc(&b, file);
        Result r = ExtractMemory(b, "m.bin", PASSWORD);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    }

    Bytes stored15 = base; // old cipher on a stored member
    // Version 15 alone gives the compression refusal from the table. Marking the member as stored
    // as well leaves the cipher as the one thing that can be refused.
    stored15[file + 24] = 15;
    stored15[file + 25] = 0x30;
    FixHeaderCrc(&stored15, file);
    Result r = ExtractMemory(stored15, "m.bin", PASSWORD);
    EXPECT_NE(r.error.find("RAR 1.x cipher"), std::string::npos) << r.error;

    Bytes locked = base; // headers encrypted: RAR 3.x and later
    // Low byte of the main header's flags. The main header starts at 7, right behind the marker,
    // so its CRC is the one to recompute, not the file header's.
    locked[7 + 3] = 0x80;
    FixHeaderCrc(&locked, 7);
    r = ExtractMemory(locked, "m.bin", PASSWORD);
    EXPECT_NE(r.error.find("encrypted"), std::string::npos) << r.error;

    Bytes rar5 = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00, 0x33, 0x92, 0xB5, 0xE5};
    r = ExtractMemory(rar5, "m.bin", PASSWORD);
    EXPECT_NE(r.error.find("RAR 5"), std::string::npos) << r.error;

    Bytes rar14 = {0x52, 0x45, 0x7E, 0x5E, 0x1E, 0x00, 0x00, 0x00};
    r = ExtractMemory(rar14, "m.bin", PASSWORD);
    EXPECT_NE(r.error.find("1.4"), std::string::npos) << r.error;

    r = ExtractMemory(base, "m.bin", nullptr);
    EXPECT_NE(r.error.find("password"), std::string::npos) << r.error;
}

// --- bad input ----------------------------------------------------------------------------

TEST(RarReader, FailsCleanlyOnWrongPasswordsMissingThingsAndNonsense)
{
    ScratchDir dir("rar");
    std::string path = dir.file("cm.paq");
    Bytes data = Text(30000);
    std::string error;
    ASSERT_TRUE(WriteRarArchive(path, {{"colormap1024.raw", data}}, PASSWORD, &error)) << error;

    // Near misses: a missing letter, a trailing space, another case and a repetition. Each must be
    // refused as a wrong password, which rules out comparing only a prefix or ignoring case.
    for (const char *wrong : {"", "vando", "vandol ", "Vandol", "vandolvandolvandolvandol"}) {
        Result r = Extract(path, "colormap1024.raw", wrong);
        EXPECT_FALSE(r.ok) << wrong;
        EXPECT_NE(r.error.find("wrong password"), std::string::npos) << r.error;
    }
    Result r = Extract(path, "xRamble.xm", PASSWORD);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("xRamble.xm"), std::string::npos) << r.error;

    r = Extract(dir.file("missing.paq"), "colormap1024.raw", PASSWORD);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("missing.paq"), std::string::npos) << r.error;

    // The last entry is a valid marker with nothing behind it, so recognising the marker must not
    // be enough for success.
    for (const Bytes &junk : {Bytes(), FromString("Rar!"), Random(5000, 2), Bytes(MARK, MARK + 7)}) {
        ASSERT_TRUE(WriteBytes(dir.file("junk.rar"), junk));
        EXPECT_FALSE(Extract(dir.file("junk.rar"), "colormap1024.raw", PASSWORD).ok);
    }
    r = Extract(dir.path(), "colormap1024.raw", PASSWORD); // a directory, not a file
    EXPECT_FALSE(r.ok);

    void *buffer = nullptr;
    unsigned long size = 0;
    // Each call leaves out one required argument and must return 0 without touching the buffer.
    // The password is not among them, since null there is the normal way to read an unencrypted
    // member.
    EXPECT_EQ(RarExtract(nullptr, &size, "a", path.c_str(), PASSWORD), 0);
    EXPECT_EQ(RarExtract(&buffer, nullptr, "a", path.c_str(), PASSWORD), 0);
    EXPECT_EQ(RarExtract(&buffer, &size, nullptr, path.c_str(), PASSWORD), 0);
    EXPECT_EQ(RarExtract(&buffer, &size, "a", nullptr, PASSWORD), 0);
    EXPECT_EQ(buffer, nullptr);

    // Success clears the reason.
    ASSERT_TRUE(Extract(path, "colormap1024.raw", PASSWORD).ok);
    // The calls above left a reason behind, so this shows that a successful extraction resets it.
    EXPECT_STREQ(RarLastError(), "");
}

TEST(RarReader, TruncatedOrDamagedArchivesNeverYieldWrongData)
{
    ScratchDir dir("rar");
    const std::vector<RarMember> members = {{"text.txt", Text(1500)}, {"pcm", Audio(300)}};
    RarWriteOptions audio;
    audio.audioChannels = 2;
    audio.mixModes = true;
    audio.blockSize = 400;
    for (const RarWriteOptions &options : {RarWriteOptions(), audio}) {
        std::string path = dir.file("d.rar");
        std::string error;
        ASSERT_TRUE(WriteRarArchive(path, members, PASSWORD, options, &error)) << error;
        const Bytes good = ReadBytes(path);

        // Asks for the last member, because a cut inside it leaves text.txt whole and readable.
        // Even the archive that lacks just its final byte must fail.
        for (size_t n = 0; n < good.size(); n++) {
            Bytes cut(good.begin(), good.begin() + long(n));
            EXPECT_FALSE(ExtractMemory(cut, "pcm", PASSWORD).ok) << "cut at " << n;
        }
        // Every single-byte change fails cleanly, or (in cipher padding) changes nothing.
        for (size_t i = 0; i < good.size(); i++) {
            for (uint8_t flip : {0x01, 0x80}) {
                if (flip == 0x80 && i % 5 != 0)
                    continue; // the low bit everywhere, the high bit at a sample of places
                // A fresh copy each time, so exactly one bit differs from the good archive.
                Bytes bad = good;
                bad[i] ^= flip;
                for (const RarMember &m : members) {
                    Result r = ExtractMemory(bad, m.name, PASSWORD);
                    // Success is allowed, since a change may hit the other member or bytes that do
                    // not matter, but then the data must be exactly right.
                    if (r.ok) {
                        EXPECT_TRUE(r.data == m.data) << "byte " << i << " of " << m.name;
                    }
                }
            }
        }
    }
}

// --- writer -------------------------------------------------------------------------------

TEST(RarWriter, FailureLeavesNothingBehindAndSuccessReplacesAtomically)
{
    ScratchDir dir("rar");
    std::string error;
    EXPECT_FALSE(WriteRarArchive(dir.file("no/such/dir/cm.paq"), {{"a", Text(10)}}, PASSWORD, &error));
    EXPECT_NE(error.find("cm.paq"), std::string::npos) << error;

    std::string path = dir.file("cm.paq");
    ASSERT_TRUE(WriteBytes(path, FromString("old contents")));
    error.clear();
    // The refused write must leave the earlier file as it was, which the comparison below
    // confirms.
    EXPECT_FALSE(WriteRarArchive(path, {{"", Text(10)}}, PASSWORD, &error)); // nameless member
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(ReadBytes(path) == FromString("old contents"));

    ASSERT_TRUE(WriteRarArchive(path, {{"a", Text(10)}}, PASSWORD, &error)) << error;
    EXPECT_TRUE(Extract(path, "a", PASSWORD).data == Text(10));
    // Counts the top level of the scratch folder, where cm.paq must be alone. A leftover temporary
    // file would show up, and so would a "no" folder created by the first failed write.
    size_t entries = 0;
    for (const auto &e : fs::directory_iterator(dir.path())) {
        (void)e;
        entries++;
    }
    EXPECT_EQ(entries, 1u); // no temporary file left over
}

TEST(RarWriter, SameInputGivesTheSameArchive)
{
    ScratchDir dir("rar");
    std::vector<RarMember> members = {{"colormap1024.raw", ColourMap(128, 64)}, {"t", Text(999)}};
    std::string error;
    // Writes the same members twice and compares whole files, so nothing that varies between runs,
    // such as the current time or a random salt, may get into an archive.
    ASSERT_TRUE(WriteRarArchive(dir.file("a.rar"), members, PASSWORD, &error)) << error;
    ASSERT_TRUE(WriteRarArchive(dir.file("b.rar"), members, PASSWORD, &error)) << error;
    EXPECT_TRUE(ReadBytes(dir.file("a.rar")) == ReadBytes(dir.file("b.rar")));
    // A different password gives different bytes.
    ASSERT_TRUE(WriteRarArchive(dir.file("c.rar"), members, "other", &error)) << error;
    EXPECT_FALSE(ReadBytes(dir.file("a.rar")) == ReadBytes(dir.file("c.rar")));
}
