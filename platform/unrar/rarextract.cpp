/*
 * Finds one named member in a RAR archive held in memory and returns its bytes in a malloc buffer.
 * Both entry points clear the outputs, load the archive into an Archive object and call Extract,
 * which walks the blocks from the marker onwards. While walking, it keeps the chain of compressed
 * members that a solid member builds on, because those must be unpacked first, in order, by the
 * same decoder. ExtractEntry then checks, decrypts, unpacks and verifies that chain. Failures at
 * any depth leave their reason in a per-thread string that RarLastError hands out.
 */
#include "rarextract.h"

#include "rarcrypt.h"
#include "rarunpack20.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// MARK and MARK5 share their first six bytes; the seventh tells the formats apart.
const uint8_t MARK[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
const uint8_t MARK5[8] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
const uint8_t MARK14[4] = {0x52, 0x45, 0x7E, 0x5E};

// Far above anything the demo ships; keeps a hostile header from asking for absurd memory.
const uint64_t MAX_ARCHIVE_SIZE = uint64_t(1) << 30;
const uint64_t MAX_MEMBER_SIZE = uint64_t(1) << 30;
// Every compressed symbol takes at least one bit and yields at most 260 bytes.
const uint64_t MAX_RATIO = 8 * 260;

const uint8_t TYPE_MAIN = 0x73;
const uint8_t TYPE_FILE = 0x74;
const uint8_t TYPE_END = 0x7B;

const uint16_t MAIN_HEADERS_ENCRYPTED = 0x0080;

const uint16_t FILE_SPLIT_BEFORE = 0x0001;
const uint16_t FILE_SPLIT_AFTER = 0x0002;
const uint16_t FILE_ENCRYPTED = 0x0004;
const uint16_t FILE_SOLID = 0x0010;
const uint16_t FILE_DIR_MASK = 0x00E0;
const uint16_t FILE_LARGE = 0x0100;
const uint16_t FILE_UNICODE = 0x0200;
const uint16_t FILE_SALT = 0x0400;
const uint16_t FILE_EXT_TIME = 0x1000;
const uint16_t LONG_BLOCK = 0x8000;

const uint8_t METHOD_STORE = 0x30;

// One parsed file header. dataPos is the offset of the packed data within the archive bytes, and
// packSize bytes from there are known to exist once ParseFileHeader has succeeded.
struct FileEntry {
    std::string name;        // as stored (8-bit code page), up to a zero byte
    std::string unicodeName; // UTF-8, when the header carries a Unicode name
    uint16_t flags = 0;
    uint64_t packSize = 0;
    uint64_t unpSize = 0;
    uint32_t crc = 0;
    uint8_t hostOs = 0;
    uint8_t unpVer = 0;
    uint8_t method = 0;
    uint32_t attr = 0;
    size_t dataPos = 0;
};

thread_local std::string g_LastError;

// Returns false so that a caller can record the reason and leave in one statement.
bool Fail(const std::string &reason)
{
    g_LastError = reason;
    return false;
}

uint16_t Get16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Crc16(const uint8_t *p, size_t n)
{
    return uint16_t(RarCrc32(0, p, n) & 0xFFFF);
}

bool ReadWholeFile(const char *path, std::vector<uint8_t> *bytes)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return Fail(std::string("cannot open archive '") + path + "': " + std::strerror(errno));
    uint8_t chunk[65536];
    size_t n;
    bool ok = true;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) {
        // Checked before the insert, so the vector does not grow past the limit even when the file
        // has no usable size of its own.
        if (bytes->size() + n > MAX_ARCHIVE_SIZE) {
            ok = Fail(std::string("archive '") + path + "' is too large");
            break;
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end of the file and on an error, so only ferror can tell a
    // complete read from a broken one.
    if (ok && std::ferror(f))
        ok = Fail(std::string("cannot read archive '") + path + "'");
    std::fclose(f);
    return ok;
}

// Writes one code point in one to four bytes: 0xE9 becomes C3 A9.
void AppendUtf8(std::string *out, uint32_t c)
{
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | c >> 6));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | c >> 12));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | c >> 18));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

// The Unicode form of a name field: plain name, zero byte, then a compact encoding that uses
// the plain name as a template. Without the zero byte the whole field is UTF-8 already.
std::string DecodeUnicodeName(const uint8_t *field, size_t size)
{
    const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(field, 0, size));
    if (!zero)
        return std::string(reinterpret_cast<const char *>(field), size);
    size_t plainSize = size_t(zero - field);
    const uint8_t *enc = zero + 1;
    size_t encSize = size - plainSize - 1;
    std::vector<uint16_t> wide;
    size_t pos = 0;
    if (encSize > 0) {
        // The first encoded byte is a high byte shared by the characters that operation 1 and
        // corrected runs produce.
        uint8_t high = enc[pos++];
        unsigned flags = 0;
        int flagBits = 0;
        while (pos < encSize) {
            // One flag byte holds four 2-bit operations, taken from the top: 0x1B gives 0, 1, 2, 3
            // in that order. If the input ends inside an operation, the characters decoded so far
            // are kept.
            if (flagBits == 0) {
                flags = enc[pos++];
                flagBits = 8;
            }
            int op = (flags >> 6) & 3;
            flags = (flags << 2) & 0xFF;
            flagBits -= 2;
            if (op == 0) {
                if (pos >= encSize)
                    break;
                wide.push_back(enc[pos++]);
            } else if (op == 1) {
                if (pos >= encSize)
                    break;
                wide.push_back(uint16_t(enc[pos++] | high << 8));
            } else if (op == 2) {
                if (pos + 1 >= encSize)
                    break;
                wide.push_back(uint16_t(enc[pos] | enc[pos + 1] << 8));
                pos += 2;
            } else {
                if (pos >= encSize)
                    break;
                // Operation 3 copies a run from the plain name, at the position the output has
                // reached. A length byte of 3 copies 5 characters; 0x83 also copies 5, but adds
                // the correction to each low byte and sets the shared high byte. Both runs stop at
                // the end of the plain name.
                uint8_t l = enc[pos++];
                if (l & 0x80) {
                    if (pos >= encSize)
                        break;
                    uint8_t correction = enc[pos++];
                    for (int n = (l & 0x7F) + 2; n > 0 && wide.size() < plainSize; n--)
                        wide.push_back(uint16_t(((field[wide.size()] + correction) & 0xFF) | high << 8));
                } else {
                    for (int n = l + 2; n > 0 && wide.size() < plainSize; n--)
                        wide.push_back(field[wide.size()]);
                }
            }
        }
    }
    std::string utf8;
    for (size_t i = 0; i < wide.size(); i++) {
        uint32_t c = wide[i];
        // Joins a surrogate pair into one code point: D83D DE00 becomes 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. An unpaired surrogate goes through as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            i++;
        }
        AppendUtf8(&utf8, c);
    }
    return utf8;
}

std::string NormaliseName(std::string name)
{
    for (char &c : name)
        if (c == '\\')
            c = '/';
    return name;
}

bool IsDirectory(const FileEntry &e)
{
    // Only all three mask bits together mean a directory, so testing for a nonzero result would be
    // wrong.
    if ((e.flags & FILE_DIR_MASK) == FILE_DIR_MASK)
        return true;
    // Members with a version below 20 are recognised by the DOS directory attribute instead, and
    // only when hostOs is 0 to 2.
    return e.unpVer < 20 && e.hostOs <= 2 && (e.attr & 0x10);
}

bool IsCompressed20(const FileEntry &e)
{
    return e.method != METHOD_STORE && (e.unpVer == 20 || e.unpVer == 26);
}

// Steps over the extended-time field and returns its size, or 0 when it does not fit.
size_t ExtTimeSize(const uint8_t *p, size_t avail)
{
    if (avail < 2)
        return 0;
    unsigned flags = Get16(p);
    size_t size = 2;
    for (int i = 0; i < 4; i++) {
        // Each 4-bit group describes one time, the first in the top bits. Bit 3 says it is
        // present, the low two bits count its extra bytes, and all but the first add 4 more. Flags
        // of 0x9A00 give 2 + 1 + (4 + 2) = 9. Since a valid field has at least 2 bytes, 0 is free
        // to mean failure.
        unsigned group = (flags >> ((3 - i) * 4)) & 15;
        if (!(group & 8))
            continue;
        if (i != 0)
            size += 4;
        size += group & 3;
    }
    return size <= avail ? size : 0;
}

// Owns a copy of the whole archive, so offsets into m_Bytes stay valid for the object's lifetime.
// m_Path only serves as the prefix of error messages.
class Archive
{
  public:
    Archive(const char *path, std::vector<uint8_t> bytes) : m_Path(path), m_Bytes(std::move(bytes)) {}

    bool Extract(const std::string &member, const char *password, void **buffer, unsigned long *size);

  private:
    bool Error(const std::string &what) { return Fail(m_Path + ": " + what); }
    bool FindMarker(size_t *pos);
    bool ParseFileHeader(size_t p, size_t headSize, FileEntry *e);
    bool CheckSupported(const FileEntry &e, const char *password);
    void ReadData(const FileEntry &e, const char *password, std::vector<uint8_t> *data);
    bool ExtractEntry(const std::vector<FileEntry> &chain, const char *password, void **buffer,
                      unsigned long *size);

    std::string m_Path;
    std::vector<uint8_t> m_Bytes;
};

bool Archive::FindMarker(size_t *pos)
{
    const std::vector<uint8_t> &b = m_Bytes;
    if (b.size() >= 4 && std::memcmp(b.data(), MARK14, 4) == 0)
        return Error("archive of the RAR 1.4 format, which is not supported");
    // The marker may stand behind other data, so each offset is tried, and the first RAR marker
    // found decides the outcome. On success *pos is the offset just past it.
    for (size_t i = 0; i + sizeof(MARK) <= b.size(); i++) {
        if (b[i] != MARK[0] || std::memcmp(&b[i], MARK, 6) != 0)
            continue;
        if (b[i + 6] == 0x00) {
            *pos = i + sizeof(MARK);
            return true;
        }
        // MARK5 is one byte longer than the loop condition guarantees, so it needs its own length
        // check.
        if (i + sizeof(MARK5) <= b.size() && std::memcmp(&b[i], MARK5, sizeof(MARK5)) == 0)
            return Error("archive of the RAR 5 format, which is not supported");
    }
    return Error("not a RAR archive");
}

// The caller must have checked that headSize bytes from p lie inside the archive. Each variable
// part is then measured against headSize before it is read.
bool Archive::ParseFileHeader(size_t p, size_t headSize, FileEntry *e)
{
    const uint8_t *h = &m_Bytes[p];
    e->flags = Get16(h + 3);
    // Large files carry 8 more fixed bytes, the high halves of both sizes, ahead of the name.
    size_t nameStart = (e->flags & FILE_LARGE) ? 40 : 32;
    if (headSize < nameStart)
        return Error("damaged file header");
    e->packSize = Get32(h + 7);
    e->unpSize = Get32(h + 11);
    e->hostOs = h[15];
    e->crc = Get32(h + 16);
    e->unpVer = h[24];
    e->method = h[25];
    size_t nameSize = Get16(h + 26);
    e->attr = Get32(h + 28);
    if (e->flags & FILE_LARGE) {
        e->packSize |= uint64_t(Get32(h + 32)) << 32;
        e->unpSize |= uint64_t(Get32(h + 36)) << 32;
    }
    size_t end = nameStart + nameSize;
    if (end > headSize)
        return Error("damaged file header");
    const uint8_t *name = h + nameStart;
    const uint8_t *zero = static_cast<const uint8_t *>(std::memchr(name, 0, nameSize));
    e->name.assign(reinterpret_cast<const char *>(name), zero ? size_t(zero - name) : nameSize);
    if (e->flags & FILE_UNICODE)
        e->unicodeName = DecodeUnicodeName(name, nameSize);
    if (e->flags & FILE_SALT)
        end += 8;
    // Checked again after the salt, because headSize - end below would wrap around if end had
    // passed the header.
    if (end > headSize)
        return Error("damaged file header");
    if (e->flags & FILE_EXT_TIME) {
        size_t ext = ExtTimeSize(h + end, headSize - end);
        if (ext == 0)
            return Error("damaged file header");
        end += ext;
    }
    // The checksum leaves out an embedded comment, which follows the fields above.
    if (Crc16(h + 2, end - 2) != Get16(h))
        return Error("damaged file header (checksum mismatch)");
    e->dataPos = p + headSize;
    // Comparing with the bytes left, rather than adding packSize to dataPos, avoids overflow with
    // a huge 64-bit size. The subtraction cannot wrap, as the header itself is known to fit.
    if (e->packSize > m_Bytes.size() - e->dataPos)
        return Error("archive is truncated");
    return true;
}

// Runs on each chain member before anything is allocated or unpacked. ReadData and the
// stored-member copy rely on the password and size checks made here.
bool Archive::CheckSupported(const FileEntry &e, const char *password)
{
    const std::string what = "member '" + e.name + "' ";
    if (e.flags & (FILE_SPLIT_BEFORE | FILE_SPLIT_AFTER))
        return Error(what + "is split across volumes; multi-volume archives are not supported");
    if (e.unpVer > 26)
        return Error(what + "needs RAR " + std::to_string(e.unpVer / 10) + "." +
                     std::to_string(e.unpVer % 10) + " to extract, which is not supported");
    if (e.method != METHOD_STORE) {
        if (e.method < 0x31 || e.method > 0x35)
            return Error(what + "uses an unknown packing method");
        if (!IsCompressed20(e))
            return Error(what + "is compressed with the RAR 1.5 method, which is not supported");
    }
    if (e.flags & FILE_ENCRYPTED) {
        if (e.unpVer != 20 && e.unpVer != 26)
            return Error(what + "is encrypted with a RAR 1.x cipher, which is not supported");
        if (e.flags & FILE_SALT)
            return Error(what + "is encrypted with a method that is not supported");
        if (!password)
            return Error(what + "is encrypted and no password was given");
        // The cipher works on 16-byte blocks, and ReadData would leave a shorter tail undecrypted.
        if (e.packSize % 16 != 0)
            return Error(what + "is damaged (encrypted size not whole blocks)");
    }
    if (e.unpSize > MAX_MEMBER_SIZE)
        return Error(what + "is too large to extract into memory");
    // A stored member may be smaller than its packed data, as with 20 bytes encrypted in 32, but
    // not larger, or the copy in ExtractEntry would read past the data. The product cannot
    // overflow, since packSize is bounded by the archive size.
    uint64_t limit = e.method == METHOD_STORE ? e.packSize : e.packSize * MAX_RATIO;
    if (e.unpSize > limit)
        return Error(what + "is damaged (sizes do not match)");
    return true;
}

void Archive::ReadData(const FileEntry &e, const char *password, std::vector<uint8_t> *data)
{
    data->assign(m_Bytes.begin() + long(e.dataPos), m_Bytes.begin() + long(e.dataPos + e.packSize));
    if (e.flags & FILE_ENCRYPTED) {
        // A new cipher for each member, because the keys change with each block and each data area
        // begins from the state right after SetPassword.
        RarCipher20 cipher;
        cipher.SetPassword(password);
        for (size_t i = 0; i + 16 <= data->size(); i += 16)
            cipher.DecryptBlock(&(*data)[i]);
    }
}

// The chain must not be empty. Its last entry is the wanted member and those before it are
// unpacked only for the decoder state they leave behind.
bool Archive::ExtractEntry(const std::vector<FileEntry> &chain, const char *password, void **buffer,
                           unsigned long *size)
{
    const FileEntry &target = chain.back();
    for (const FileEntry &e : chain)
        if (!CheckSupported(e, password))
            return false;

    // The extra byte keeps the request above zero: malloc(0) may return null, which would make an
    // empty member look like a failure.
    uint8_t *out = static_cast<uint8_t *>(std::malloc(size_t(target.unpSize) + 1));
    if (!out)
        return Error("out of memory for member '" + target.name + "'");
    // Distances never reach before the stream's start, so a short stream needs a short window.
    uint64_t streamSize = 0;
    for (const FileEntry &e : chain)
        streamSize += e.unpSize;
    // A stream of 10000 bytes gets a window of 11024; from 1047552 bytes on it is the full
    // 0x100000.
    uint32_t window = uint32_t(std::min<uint64_t>(streamSize + 1024, 0x100000));
    std::vector<uint8_t> data;
    std::unique_ptr<RarUnpack20> unpack;
    bool ok = true;
    for (size_t i = 0; ok && i < chain.size(); i++) {
        const FileEntry &e = chain[i];
        bool isTarget = i + 1 == chain.size();
        ReadData(e, password, &data);
        uint32_t crc = 0;
        // A stored member is in the chain only as its single entry, so writing straight to out is
        // right here.
        if (e.method == METHOD_STORE) {
            if (e.unpSize > 0)
                std::memcpy(out, data.data(), size_t(e.unpSize));
            crc = RarCrc32(0, out, size_t(e.unpSize));
        } else {
            // The decoder is created once and kept for the whole chain, so a solid member can
            // refer back to data from the members before it.
            if (!unpack)
                unpack.reset(new RarUnpack20(window));
            if (!(e.flags & FILE_SOLID))
                unpack->Reset();
            std::string why;
            // Only the target gets an output buffer; the earlier members still deliver a CRC, so
            // damage in one of them is caught and reported by name.
            if (!unpack->Unpack(data.data(), data.size(), e.unpSize, isTarget ? out : nullptr, &crc, &why))
                crc = ~e.crc; // reported as a checksum failure below
        }
        if (crc != e.crc) {
            std::string what = "member '" + e.name + "'";
            if (!isTarget)
                what += " (which the solid member '" + target.name + "' depends on)";
            ok = Error((e.flags & FILE_ENCRYPTED) ? "wrong password or damaged data in " + what
                                                  : "damaged data in " + what);
        }
    }
    // Frees the partly filled buffer. *buffer is still the null set by the entry point, so the
    // caller has nothing to release.
    if (!ok) {
        std::free(out);
        return false;
    }
    *buffer = out;
    *size = static_cast<unsigned long>(target.unpSize);
    return true;
}

bool Archive::Extract(const std::string &member, const char *password, void **buffer, unsigned long *size)
{
    const std::vector<uint8_t> &b = m_Bytes;
    size_t p = 0;
    if (!FindMarker(&p))
        return false;
    // A main header has at least 13 bytes: the 2-byte checksum and the 11 bytes it covers. The
    // length test comes first because b[p + 2] may otherwise lie outside the data.
    if (b.size() - p < 13 || b[p + 2] != TYPE_MAIN)
        return Error("damaged archive header");
    size_t mainSize = Get16(&b[p + 5]);
    if (mainSize < 13 || mainSize > b.size() - p || Crc16(&b[p + 2], 11) != Get16(&b[p]))
        return Error("damaged archive header");
    uint16_t mainFlags = Get16(&b[p + 3]);
    if (mainFlags & MAIN_HEADERS_ENCRYPTED)
        return Error("archive headers are encrypted (RAR 3.x or later), which is not supported");
    p += mainSize;

    const std::string wanted = NormaliseName(member);
    std::vector<FileEntry> chain; // compressed members since the last fresh stream
    // Seven bytes are the part common to all blocks: checksum, type, flags and header size.
    // Running out of data ends the search just as an end block does.
    while (b.size() - p >= 7) {
        const uint8_t *h = &b[p];
        uint8_t type = h[2];
        uint16_t flags = Get16(h + 3);
        size_t headSize = Get16(h + 5);
        // The lower limit also guarantees progress, since p then moves on by at least 7 bytes per
        // block.
        if (headSize < 7 || headSize > b.size() - p)
            return Error("damaged block header");
        if (type == TYPE_END)
            break;
        if (type != TYPE_FILE) {
            uint64_t add = 0;
            // Blocks of other types are skipped whole; with this flag set, a 4-byte size of the
            // data behind the header follows the common part.
            if (flags & LONG_BLOCK) {
                if (headSize < 11)
                    return Error("damaged block header");
                add = Get32(h + 7);
            }
            if (add > b.size() - p - headSize)
                return Error("archive is truncated");
            p += headSize + size_t(add);
            continue;
        }

        FileEntry e;
        if (!ParseFileHeader(p, headSize, &e))
            return false;
        p = e.dataPos + size_t(e.packSize);
        // Either form of the stored name may match, and the first matching member in archive order
        // is the one used.
        bool match = NormaliseName(e.name) == wanted ||
                     (!e.unicodeName.empty() && NormaliseName(e.unicodeName) == wanted);
        if (IsDirectory(e)) {
            if (match)
                return Error("'" + member + "' is a directory");
            continue;
        }
        if (e.method != METHOD_STORE) {
            // A non-solid member starts a new stream, so the chain begins again with it: A, solid
            // B, solid C gives A, B, C, and a non-solid D then leaves just D. A member with an
            // unsupported method also restarts the chain but stays in it, so CheckSupported
            // refuses solid members that follow it.
            if (!(e.flags & FILE_SOLID) || !IsCompressed20(e))
                chain.clear();
            chain.push_back(e);
        }
        if (!match)
            continue;
        // A stored member was not added above and needs no earlier data, so it replaces whatever
        // chain has built up.
        if (e.method == METHOD_STORE || !(e.flags & FILE_SOLID))
            chain.assign(1, e);
        return ExtractEntry(chain, password, buffer, size);
    }
    return Error("no member '" + member + "' in the archive");
}

} // namespace

extern "C" int RarExtract(void **buffer, unsigned long *size, const char *member, const char *archive,
                          const char *password)
{
    // The outputs are cleared before the arguments are checked, so even a call with a missing
    // argument leaves them defined.
    if (buffer)
        *buffer = nullptr;
    if (size)
        *size = 0;
    // The comma operator records the reason and then returns 0.
    if (!buffer || !size || !member || !archive)
        return Fail("RarExtract: missing argument"), 0;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(archive, &bytes))
        return 0;
    Archive arc(archive, std::move(bytes));
    if (!arc.Extract(member, password, buffer, size))
        return 0;
    g_LastError.clear();
    return 1;
}

extern "C" int RarExtractMemory(void **buffer, unsigned long *size, const char *member, const void *data,
                                unsigned long dataSize, const char *password)
{
    if (buffer)
        *buffer = nullptr;
    if (size)
        *size = 0;
    // A null data pointer is accepted with a size of 0; the empty archive then fails in FindMarker
    // as not a RAR archive.
    if (!buffer || !size || !member || (!data && dataSize > 0))
        return Fail("RarExtractMemory: missing argument"), 0;
    if (dataSize > MAX_ARCHIVE_SIZE)
        return Fail("archive in memory is too large"), 0;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    Archive arc("archive in memory", std::vector<uint8_t>(p, p + dataSize));
    if (!arc.Extract(member, password, buffer, size))
        return 0;
    g_LastError.clear();
    return 1;
}

extern "C" const char *RarLastError()
{
    // The pointer refers to this thread's string, so it holds only until the next extraction call
    // on the same thread; copy the text to keep it longer.
    return g_LastError.c_str();
}
