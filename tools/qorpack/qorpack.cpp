// qorpack: packs and unpacks ".paq" files and checks that packed files unpack cleanly.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "qor3dpacker.h"

namespace
{

// Every signal whose default action ends the program, bar the ones a fault raises.
const int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGPIPE, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL};

// A signal that ends the program takes the half-written temporary file with it.
void OnSignal(int sig)
{
    qor3DPacker::RemovePendingFiles();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void HandleSignals()
{
    for (int sig : ENDING_SIGNALS) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigfillset(&action.sa_mask); // one clean-up at a time
        sigaction(sig, &action, nullptr);
    }
    // Past the file size limit a write then fails with EFBIG, which is reported like a full disk,
    // instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

// What an existing destination that is not a regular file is, in words.
const char *Kind(mode_t mode)
{
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// Why a destination could not be written, in words.
std::string WriteFailure(const std::string &destination, int error)
{
    struct stat info;
    if (error == 0 && stat(destination.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "cannot write '" + destination + "': it is a directory";
    if (error == 0 && stat(destination.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return "cannot write '" + destination + "': it is " + Kind(info.st_mode) +
               "; only a regular file is replaced";
    switch (error) {
    case ENOSPC:
        return "cannot write '" + destination + "': no space left on the device";
    case EFBIG:
        return "cannot write '" + destination + "': the file size limit was reached";
    case EACCES:
    case EPERM:
    case EROFS:
        return "cannot write '" + destination + "': the place is not writable (" + std::strerror(error) + ")";
    case 0:
        return "cannot create or write '" + destination + "'";
    default:
        return "cannot write '" + destination + "': " + std::strerror(error);
    }
}

const char *USAGE =
    "usage: qorpack pack SRC DST | qorpack unpack SRC DST | qorpack verify SRC...\n"
    "  pack SRC DST      write the packed form of SRC to DST\n"
    "  unpack SRC DST    write the unpacked bytes of SRC to DST\n"
    "  verify SRC...     unpack each file in pieces, say whether it is whole; writes nothing\n"
    "A failed write leaves nothing at DST.\n";

// error: errno as the packer left it.
std::string Describe(int status, int error, const std::string &source, const std::string &destination)
{
    switch (status) {
    case E_PACK_NOSOURCE:
        return "cannot open or read '" + source + "'" +
               (error ? std::string(": ") + std::strerror(error) : "");
    case E_PACK_NOMEMORY:
        return "out of memory while packing or unpacking '" + source + "'";
    case E_PACK_NODESTINATION:
        return WriteFailure(destination, error);
    case E_PACK_DAMAGED:
        return "'" + source + "' is not a valid packed file (damaged or truncated)";
    default:
        return "failed with status " + std::to_string(status);
    }
}

int Verify(int count, char **names)
{
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        uint64_t packed = 0, unpacked = 0;
        const int status = qor3DPacker::CheckFile(names[i], packed, unpacked);
        const int error = errno;
        if (status == E_PACK_NOSOURCE) {
            std::fprintf(stderr, "qorpack: %s: cannot open or read: %s\n", names[i], std::strerror(error));
            ++failures;
        } else if (status != E_PACK_DONE) {
            std::fprintf(stderr, "qorpack: %s\n", Describe(status, error, names[i], "").c_str());
            ++failures;
        } else {
            std::printf("%s: ok, %llu bytes unpack to %llu bytes\n", names[i],
                        static_cast<unsigned long long>(packed), static_cast<unsigned long long>(unpacked));
        }
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (command.size() > 1 && command[0] == '-')
        std::fprintf(stderr, "qorpack: unknown option '%s'\n", command.c_str());
    if (command == "verify" && argc > 2)
        return Verify(argc - 2, argv + 2);
    if ((command != "pack" && command != "unpack") || argc != 4) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    HandleSignals();
    qor3DPacker packer;
    if (command == "pack")
        packer.Compress(argv[2], argv[3]);
    else
        packer.Decompress(argv[2], argv[3]);
    const int error = errno;
    if (packer.LastStatus() != E_PACK_DONE) {
        std::fprintf(stderr, "qorpack: %s\n", Describe(packer.LastStatus(), error, argv[2], argv[3]).c_str());
        return 1;
    }
    return 0;
}
