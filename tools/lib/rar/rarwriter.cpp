/*
 * Builds a whole RAR 2.x archive in memory and writes it to disk in one final step. After checking
 * the options and the members, it emits the signature, the archive header, then for each member a
 * header followed by its data. Member data goes through compression, padding and encryption in
 * that order, because the header in front of it must state the final packed size. In solid mode
 * one encoder is shared by the members and moves through their joined bytes, so the loop has to
 * visit them in the order they were joined.
 */
#include "rarwriter.h"

#include "rarcrypt.h"
#include "rarencode20.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace
{

const uint8_t MARK[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
const uint16_t MAIN_SOLID = 0x0008;
const uint16_t FILE_ENCRYPTED = 0x0004;
const uint16_t FILE_SOLID = 0x0010;
const uint16_t LONG_BLOCK = 0x8000;
const uint8_t HOST_WIN32 = 2;
const uint8_t UNP_VER_20 = 20;
const uint8_t METHOD_STORE = 0x30;
const uint8_t METHOD_NORMAL = 0x33;
const uint32_t ATTR_ARCHIVE = 0x20;
// 2004-01-01 00:00:00 in MS-DOS form: a fixed stamp keeps the data set reproducible.
const uint32_t FIXED_TIME = (24u << 25) | (1u << 21) | (1u << 16);
// Positions inside the compressor are 32-bit; the demo's members are a few MB.
const size_t MAX_STREAM = size_t(1) << 30;
const size_t MAX_NAME = 1024;
// Zero bytes added after each compressed member; they go in before encryption and count in the
// packed size.
const size_t STREAM_SLACK = 2;

// Little-endian; bits above the low 16 are dropped, so callers keep values in range.
void Put16(std::vector<uint8_t> *out, uint32_t v)
{
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t> *out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Fills in HEAD_CRC: the low half of the CRC-32 of everything after it.
void FinishHeader(std::vector<uint8_t> *out, size_t start)
{
    // Skips the two CRC bytes themselves and runs to the end of the buffer, so the header must be
    // complete and its data not yet appended.
    uint32_t crc = RarCrc32(0, out->data() + start + 2, out->size() - start - 2);
    (*out)[start] = uint8_t(crc);
    (*out)[start + 1] = uint8_t(crc >> 8);
}

// Smallest window, doubling from 64 KB, that covers the distance, as a code in bits 5 to 7. A
// distance of 100000 exceeds 65536 but not 131072, so the code is 1 and the result 0x20. The code
// stops at 4, which is 1 MB.
uint16_t DictionaryFlags(uint32_t maxDistance)
{
    uint16_t bits = 0;
    for (uint32_t size = 64 * 1024; size < maxDistance && bits < 4; size *= 2)
        bits++;
    return uint16_t(bits << 5);
}

bool Fail(std::string *error, const std::string &what)
{
    if (error)
        *error = what;
    return false;
}

bool WriteFileAtomically(const std::string &path, const std::vector<uint8_t> &bytes, std::string *error)
{
    // Next to the target, so the rename stays within one file system; the process id keeps
    // parallel writers apart.
    std::string temp = path + ".tmp" + std::to_string(long(getpid()));
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return Fail(error, "cannot create '" + temp + "': " + std::strerror(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The call stands before `&& ok` so that it runs even after an earlier failure: the file is
    // always closed, and errors in buffered data are noticed.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::remove(temp.c_str());
        return Fail(error, "cannot write '" + temp + "'");
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved first, since remove may change errno.
        std::string why = std::strerror(errno);
        std::remove(temp.c_str());
        return Fail(error, "cannot rename '" + temp + "' to '" + path + "': " + why);
    }
    return true;
}

} // namespace

bool WriteRarArchive(const std::string &path, const std::vector<RarMember> &members,
                     const std::string &password, std::string *error)
{
    return WriteRarArchive(path, members, password, RarWriteOptions(), error);
}

bool WriteRarArchive(const std::string &path, const std::vector<RarMember> &members,
                     const std::string &password, const RarWriteOptions &options, std::string *error)
{
    if (options.audioChannels < 0 || options.audioChannels > 4)
        return Fail(error, path + ": audio channels must be 0 to 4");
    size_t total = 0;
    for (const RarMember &m : members) {
        // The length limit also keeps the header size, at most 32 + 1024, within its 16-bit field.
        if (m.name.empty() || m.name.size() > MAX_NAME || m.name.find('\0') != std::string::npos)
            return Fail(error, path + ": invalid member name '" + m.name + "'");
        total += m.data.size();
        if (m.data.size() > MAX_STREAM || total > MAX_STREAM)
            return Fail(error, path + ": member '" + m.name + "' is too large");
    }

    RarCipher20 startCipher;
    bool encrypt = !password.empty();
    if (encrypt)
        startCipher.SetPassword(password);

    RarEncodeSettings settings;
    settings.audioChannels = options.audioChannels;
    settings.mixModes = options.mixModes;
    settings.blockSize = options.blockSize;
    settings.deltaTables = options.deltaTables;

    // A solid archive compresses all members as one stream, each member's part in turn. Its
    // empty members go last: some readers lose their place in the stream at an entry without
    // data.
    std::vector<RarMember> ordered;
    if (options.solid) {
        ordered = members;
        std::stable_partition(ordered.begin(), ordered.end(),
                              [](const RarMember &m) { return !m.data.empty(); });
    }
    const std::vector<RarMember> &list = options.solid ? ordered : members;
    std::vector<uint8_t> stream;
    std::unique_ptr<RarEncoder20> solidEncoder;
    // Index of the last member with data; it tells the encoder when no later member continues the
    // stream.
    size_t lastCompressed = list.size();
    if (options.solid && !options.store) {
        for (size_t i = 0; i < list.size(); i++) {
            stream.insert(stream.end(), list[i].data.begin(), list[i].data.end());
            if (!list[i].data.empty())
                lastCompressed = i;
        }
        // The encoder reads from `stream` without owning it, so the vector must not change from
        // here on.
        solidEncoder.reset(new RarEncoder20(stream.data(), stream.size(), settings));
    }

    std::vector<uint8_t> out(MARK, MARK + sizeof(MARK));
    size_t start = out.size();
    Put16(&out, 0);
    out.push_back(0x73);
    Put16(&out, options.solid ? MAIN_SOLID : 0);
    // Header size: 2 CRC, 1 type, 2 flags, 2 size and 6 reserved bytes.
    Put16(&out, 13);
    Put16(&out, 0);
    Put32(&out, 0);
    FinishHeader(&out, start);

    bool firstCompressed = true;
    for (size_t i = 0; i < list.size(); i++) {
        const RarMember &m = list[i];
        // An empty member is written as stored, even when compression is on.
        bool compress = !options.store && !m.data.empty();
        std::vector<uint8_t> packed;
        uint16_t flags = LONG_BLOCK;
        if (compress) {
            if (solidEncoder) {
                packed = solidEncoder->EncodeMember(m.data.size(), i < lastCompressed);
                // The largest distance so far, so in a solid archive the window never shrinks from
                // one member to the next.
                flags |= DictionaryFlags(solidEncoder->MaxDistance());
                // Marks a member that needs the ones before it to unpack; the first compressed
                // member starts the stream and goes without.
                if (!firstCompressed)
                    flags |= FILE_SOLID;
            } else {
                RarEncoder20 encoder(m.data.data(), m.data.size(), settings);
                packed = encoder.EncodeMember(m.data.size(), false);
                flags |= DictionaryFlags(encoder.MaxDistance());
            }
            firstCompressed = false;
            // Some readers fetch bits ahead of the last symbol without allowing for the end of
            // the data; a little slack costs nothing.
            packed.insert(packed.end(), STREAM_SLACK, 0);
        } else {
            packed = m.data;
        }
        if (encrypt) {
            flags |= FILE_ENCRYPTED;
            // The cipher works on 16-byte blocks: 17 bytes grow to 32, while 16 and 0 stay as they
            // are. The unpacked size in the header tells the real length.
            packed.resize((packed.size() + 15) / 16 * 16, 0);
            // A fresh copy for each member, so that each is encrypted from the same starting
            // state, whatever came before it.
            RarCipher20 cipher = startCipher;
            for (size_t b = 0; b < packed.size(); b += 16)
                cipher.EncryptBlock(&packed[b]);
        }
        if (packed.size() > 0xFFFFFFFFu)
            return Fail(error, path + ": member '" + m.name + "' is too large");

        std::string name = m.name;
        for (char &c : name)
            if (c == '/')
                c = '\\';
        start = out.size();
        Put16(&out, 0);
        out.push_back(0x74);
        Put16(&out, flags);
        // The fixed fields take 32 bytes, so a 6-letter name gives 38.
        Put16(&out, uint32_t(32 + name.size()));
        Put32(&out, uint32_t(packed.size()));
        Put32(&out, uint32_t(m.data.size()));
        out.push_back(HOST_WIN32);
        // Taken over the original bytes, so it checks the result after decrypting and unpacking.
        Put32(&out, RarCrc32(0, m.data.data(), m.data.size()));
        Put32(&out, FIXED_TIME);
        out.push_back(UNP_VER_20);
        out.push_back(compress ? METHOD_NORMAL : METHOD_STORE);
        Put16(&out, uint32_t(name.size()));
        Put32(&out, ATTR_ARCHIVE);
        out.insert(out.end(), name.begin(), name.end());
        FinishHeader(&out, start);
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return WriteFileAtomically(path, out, error);
}
