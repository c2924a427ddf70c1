// qorpack: packs and unpacks ".paq" files and checks that packed files unpack cleanly.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "qor3dpacker.h"

namespace {

// A signal that ends the program takes the half-written temporary file with it.
void OnSignal(int sig)
{
    qor3DPacker::RemovePendingFiles();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

const char *kUsage = "usage: qorpack pack SRC DST | qorpack unpack SRC DST | qorpack verify SRC...\n";

std::string Describe(int status, const std::string &source, const std::string &destination)
{
    switch (status) {
    case E_PACK_NOSOURCE:
        return "cannot open or read '" + source + "'";
    case E_PACK_NOMEMORY:
        return "out of memory while packing or unpacking '" + source + "'";
    case E_PACK_NODESTINATION:
        return "cannot create or write '" + destination + "'";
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
        if (status == E_PACK_NOSOURCE) {
            std::fprintf(stderr, "qorpack: %s: cannot open or read\n", names[i]);
            ++failures;
        } else if (status != E_PACK_DONE) {
            std::fprintf(stderr, "qorpack: %s\n", Describe(status, names[i], "").c_str());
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
    if (command == "verify" && argc > 2)
        return Verify(argc - 2, argv + 2);
    if ((command != "pack" && command != "unpack") || argc != 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, OnSignal);
    qor3DPacker packer;
    if (command == "pack")
        packer.Compress(argv[2], argv[3]);
    else
        packer.Decompress(argv[2], argv[3]);
    if (packer.LastStatus() != E_PACK_DONE) {
        std::fprintf(stderr, "qorpack: %s\n", Describe(packer.LastStatus(), argv[2], argv[3]).c_str());
        return 1;
    }
    return 0;
}
