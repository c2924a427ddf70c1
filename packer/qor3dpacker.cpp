#include "qor3dpacker.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lzwcodec.h"

namespace
{

// Temporary files being written, for RemovePendingFiles. A slot is armed only once its name is
// complete, so a signal handler never reads half a name.
constexpr int PENDING_SLOTS = 8;
enum { SLOT_FREE, SLOT_CLAIMED, SLOT_ARMED };
struct PendingFile {
    std::atomic<int> state{SLOT_FREE};
    char name[PATH_MAX];
};
PendingFile gPending[PENDING_SLOTS];
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need a lock-free flag");

class FileSource : public qorlzw::ByteSource
{
  public:
    explicit FileSource(int fd) : m_Fd(fd) {}

    int Read(uint8_t *buffer, size_t capacity, size_t &got) override
    {
        for (;;) {
            const ssize_t n = read(m_Fd, buffer, capacity);
            if (n >= 0) {
                got = static_cast<size_t>(n);
                m_Total += got;
                return E_PACK_DONE;
            }
            if (errno != EINTR) {
                m_Error = errno;
                return E_PACK_NOSOURCE;
            }
        }
    }

    uint64_t Total() const { return m_Total; }
    int Error() const { return m_Error; }

  private:
    int m_Fd;
    uint64_t m_Total = 0;
    int m_Error = 0;
};

class FileSink : public qorlzw::ByteSink
{
  public:
    explicit FileSink(int fd) : m_Fd(fd) {}

    int Write(const uint8_t *data, size_t size) override
    {
        while (size > 0) {
            const ssize_t n = write(m_Fd, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                m_Error = n == 0 ? ENOSPC : errno;
                return E_PACK_NODESTINATION;
            }
        }
        return E_PACK_DONE;
    }

    int Error() const { return m_Error; }

  private:
    int m_Fd;
    int m_Error = 0;
};

class VectorSink : public qorlzw::ByteSink
{
  public:
    VectorSink(std::vector<uint8_t> &out, size_t limit) : m_Out(out), m_Limit(limit) {}

    int Write(const uint8_t *data, size_t size) override
    {
        if (m_Out.size() + size > m_Limit)
            return E_PACK_DAMAGED;
        try {
            m_Out.insert(m_Out.end(), data, data + size);
        } catch (const std::bad_alloc &) {
            return E_PACK_NOMEMORY;
        }
        return E_PACK_DONE;
    }

  private:
    std::vector<uint8_t> &m_Out;
    size_t m_Limit;
};

// Keeps only the count of what it is given.
class CountingSink : public qorlzw::ByteSink
{
  public:
    int Write(const uint8_t *, size_t size) override
    {
        m_Total += size;
        return E_PACK_DONE;
    }
    uint64_t Total() const { return m_Total; }

  private:
    uint64_t m_Total = 0;
};

class FileCloser
{
  public:
    explicit FileCloser(int fd) : m_Fd(fd) {}
    ~FileCloser() { close(m_Fd); }

  private:
    int m_Fd;
};

// The file a name stands for, with symbolic links followed (also to a file not there yet), so
// that the rename replaces the target and not the link. Empty for a loop of links.
std::string FollowLinks(std::string path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
            return std::string();
        const std::string link(target, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return std::string();
}

// The output is written beside the destination and renamed over it when complete, so a failed
// or interrupted call never leaves a half-written or truncated destination behind.
class TemporaryFile
{
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() { Discard(); }

    int Fd() const { return m_Fd; }

    bool Create(const std::string &destination, mode_t mode)
    {
        const size_t slash = destination.rfind('/');
        const std::string folder =
            slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
        for (int i = 0; i < PENDING_SLOTS && m_Slot < 0; ++i) {
            int expected = SLOT_FREE;
            if (gPending[i].state.compare_exchange_strong(expected, SLOT_CLAIMED))
                m_Slot = i;
        }
        static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        static std::atomic<uint64_t> counter{0};
        for (int attempt = 0; attempt < 100 && m_Fd < 0; ++attempt) {
            uint64_t random = 0;
#ifdef __EMSCRIPTEN__
            // Emscripten's C library has getentropy but no getrandom.
            if (getentropy(&random, sizeof random) != 0)
#else
            if (getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
#endif
                random = (static_cast<uint64_t>(getpid()) << 32) ^ counter.fetch_add(0x9E3779B97F4A7C15u);
            m_Name = folder + ".qorpack-";
            for (int k = 0; k < 6; ++k, random /= sizeof LETTERS - 1)
                m_Name += LETTERS[random % (sizeof LETTERS - 1)];
            // No signal between creating the file and arming its slot.
            sigset_t all, old;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, &old);
            m_Fd = open(m_Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            const int error = errno;
            if (m_Fd >= 0 && m_Slot >= 0 && m_Name.size() < sizeof gPending[m_Slot].name) {
                std::memcpy(gPending[m_Slot].name, m_Name.c_str(), m_Name.size() + 1);
                gPending[m_Slot].state.store(SLOT_ARMED);
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            errno = error;
            if (m_Fd < 0 && error != EEXIST)
                break;
        }
        if (m_Fd < 0) {
            const int error = errno;
            Release();
            errno = error;
        }
        return m_Fd >= 0;
    }

    // Gives the file an existing destination's permissions and owner, and renames it over it.
    // On failure *error is the system's reason.
    int Commit(const std::string &destination, const struct stat *existing, int *error)
    {
        bool ok = true;
        if (existing) {
            ok = fchmod(m_Fd, existing->st_mode & 0777) == 0;
            // Only root can give a file away; for everyone else it is theirs already.
            if (fchown(m_Fd, existing->st_uid, existing->st_gid) != 0) {
            }
        }
        if (!ok)
            *error = errno;
        // A full disk may only show when the last blocks are written out, at close.
        if (close(m_Fd) != 0 && ok) {
            *error = errno;
            ok = false;
        }
        m_Fd = -1;
        if (ok && std::rename(m_Name.c_str(), destination.c_str()) != 0) {
            *error = errno;
            ok = false;
        }
        if (ok)
            Release();
        return ok ? E_PACK_DONE : E_PACK_NODESTINATION;
    }

    void Discard()
    {
        if (m_Fd >= 0)
            close(m_Fd);
        m_Fd = -1;
        if (!m_Name.empty())
            unlink(m_Name.c_str());
        Release();
    }

  private:
    void Release()
    {
        m_Name.clear();
        if (m_Slot >= 0)
            gPending[m_Slot].state.store(SLOT_FREE);
        m_Slot = -1;
    }

    int m_Fd = -1;
    int m_Slot = -1;
    std::string m_Name;
};

using Codec = int (*)(qorlzw::ByteSource &, qorlzw::ByteSink &);

// A source opened for reading, or -1 with errno set; a folder is no source.
int OpenSource(const char *source)
{
    if (!source) {
        errno = EINVAL;
        return -1;
    }
    const int fd = open(source, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// *error receives the system's reason for E_PACK_NOSOURCE and E_PACK_NODESTINATION, or 0 where
// there is none (a destination that is not a regular file).
int FileToFile(const char *source, const char *destination, Codec codec, int *error)
{
    *error = 0;
    const int in = OpenSource(source);
    if (in < 0) {
        *error = errno;
        return E_PACK_NOSOURCE;
    }
    FileCloser closeIn(in);

    if (!destination || !*destination) {
        *error = ENOENT;
        return E_PACK_NODESTINATION;
    }
    const std::string target = FollowLinks(destination);
    if (target.empty()) {
        *error = ELOOP;
        return E_PACK_NODESTINATION;
    }
    struct stat existing;
    const bool exists = stat(target.c_str(), &existing) == 0;
    // Devices, pipes and folders are never replaced by a plain file.
    if (exists && !S_ISREG(existing.st_mode))
        return E_PACK_NODESTINATION;
    TemporaryFile temp;
    if (!temp.Create(target, exists ? existing.st_mode & 0777 : 0666)) {
        *error = errno;
        return E_PACK_NODESTINATION;
    }

    FileSource from(in);
    FileSink to(temp.Fd());
    const int status = codec(from, to);
    if (status == E_PACK_NOSOURCE)
        *error = from.Error();
    else if (status == E_PACK_NODESTINATION)
        *error = to.Error();
    if (status != E_PACK_DONE)
        return status; // the temporary file goes with `temp`
    return temp.Commit(target, exists ? &existing : nullptr, error);
}

int BufferToBuffer(const std::vector<uint8_t> &in, std::vector<uint8_t> &out, Codec codec, size_t limit)
{
    out.clear();
    qorlzw::MemorySource from(in.data(), in.size());
    VectorSink to(out, limit);
    const int status = codec(from, to);
    if (status != E_PACK_DONE)
        out.clear();
    return status;
}

} // namespace

void qor3DPacker::Compress(char *source, char *destination)
{
    int error = 0;
    m_LastStatus = FileToFile(source, destination, qorlzw::Pack, &error);
    errno = error; // set last: the clean-up on the way out may have changed it
}

void qor3DPacker::Decompress(char *source, char *destination)
{
    int error = 0;
    m_LastStatus = FileToFile(source, destination, qorlzw::Unpack, &error);
    errno = error;
}

int qor3DPacker::PackBuffer(const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    if (in.size() > qorlzw::MAX_SOURCE_BYTES) {
        out.clear();
        return E_PACK_NOMEMORY;
    }
    return BufferToBuffer(in, out, qorlzw::Pack, ~size_t(0));
}

int qor3DPacker::UnpackBuffer(const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    return BufferToBuffer(in, out, qorlzw::Unpack, qorlzw::MAX_UNPACKED_BYTES);
}

int qor3DPacker::CheckFile(const char *source, uint64_t &packedBytes, uint64_t &unpackedBytes)
{
    packedBytes = unpackedBytes = 0;
    const int in = OpenSource(source);
    if (in < 0)
        return E_PACK_NOSOURCE; // with errno as open left it
    FileSource from(in);
    CountingSink to;
    const int status = qorlzw::Unpack(from, to);
    close(in);
    if (status == E_PACK_DONE) {
        packedBytes = from.Total();
        unpackedBytes = to.Total();
    }
    errno = status == E_PACK_NOSOURCE ? from.Error() : 0;
    return status;
}

void qor3DPacker::RemovePendingFiles()
{
    for (PendingFile &file : gPending)
        if (file.state.load() == SLOT_ARMED)
            unlink(file.name);
}
