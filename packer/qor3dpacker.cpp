#include "qor3dpacker.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lzwcodec.h"

namespace {

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeDeleter>;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};

// The whole file in memory: E_PACK_DONE, E_PACK_NOSOURCE or E_PACK_NOMEMORY.
int ReadWholeFile(const char *name, Bytes &data, size_t &size)
{
    if (!name)
        return E_PACK_NOSOURCE;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(name, "rb"));
    struct stat info;
    if (!file || fstat(fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode))
        return E_PACK_NOSOURCE;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return E_PACK_NOSOURCE;
    const long end = std::ftell(file.get());
    if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return E_PACK_NOSOURCE;
    size = static_cast<size_t>(end);
    if (size > qorlzw::kMaxSourceBytes)
        return E_PACK_NOMEMORY;
    data.reset(static_cast<uint8_t *>(std::malloc(size ? size : 1)));
    if (!data)
        return E_PACK_NOMEMORY;
    if (std::fread(data.get(), 1, size, file.get()) != size)
        return E_PACK_NOSOURCE;
    return E_PACK_DONE;
}

// Writes beside the destination and renames over it, so a failed write never leaves a
// half-written or truncated destination behind.
int WriteWholeFile(const char *name, const uint8_t *data, size_t size)
{
    if (!name || !*name)
        return E_PACK_NODESTINATION;
    const std::string path(name);
    const size_t slash = path.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    temp += ".qorpack-XXXXXX";
    const int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return E_PACK_NODESTINATION;
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }
    // mkstemp makes the file private; give it the mode a plain create would have had.
    const mode_t mask = umask(0);
    umask(mask);
    ok = fchmod(fd, 0666 & ~mask) == 0 && ok;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), name) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok ? E_PACK_DONE : E_PACK_NODESTINATION;
}

using CodecStep = int (*)(const uint8_t *, size_t, qorlzw::OutputBuffer &);

int FileToFile(const char *source, const char *destination, CodecStep step)
{
    Bytes data;
    size_t size = 0;
    int status = ReadWholeFile(source, data, size);
    if (status != E_PACK_DONE)
        return status;
    if (!destination)
        return E_PACK_NODESTINATION;
    qorlzw::OutputBuffer out;
    status = step(data.get(), size, out);
    data.reset();
    if (status != E_PACK_DONE)
        return status;
    return WriteWholeFile(destination, out.data, out.length);
}

int BufferToBuffer(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, CodecStep step)
{
    out.clear();
    qorlzw::OutputBuffer result;
    const int status = step(in.data(), in.size(), result);
    if (status != E_PACK_DONE)
        return status;
    try {
        out.assign(result.data, result.data + result.length);
    } catch (const std::bad_alloc &) {
        return E_PACK_NOMEMORY;
    }
    return E_PACK_DONE;
}

} // namespace

void qor3DPacker::Compress(char *source, char *destination)
{
    m_LastStatus = FileToFile(source, destination, qorlzw::Pack);
}

void qor3DPacker::Decompress(char *source, char *destination)
{
    m_LastStatus = FileToFile(source, destination, qorlzw::Unpack);
}

int qor3DPacker::PackBuffer(const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    return BufferToBuffer(in, out, qorlzw::Pack);
}

int qor3DPacker::UnpackBuffer(const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    return BufferToBuffer(in, out, qorlzw::Unpack);
}
