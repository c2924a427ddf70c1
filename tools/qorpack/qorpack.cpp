// qorpack: packs and unpacks ".paq" files and checks that packed files unpack cleanly.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

bool ReadFile(const char *name, std::vector<uint8_t> &bytes)
{
    FILE *file = std::fopen(name, "rb");
    if (!file)
        return false;
    bytes.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

int Verify(int count, char **names)
{
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> packed, unpacked;
        if (!ReadFile(names[i], packed)) {
            std::fprintf(stderr, "qorpack: %s: cannot open or read\n", names[i]);
            ++failures;
            continue;
        }
        const int status = qor3DPacker::UnpackBuffer(packed, unpacked);
        if (status != E_PACK_DONE) {
            std::fprintf(stderr, "qorpack: %s\n", Describe(status, names[i], "").c_str());
            ++failures;
            continue;
        }
        std::printf("%s: ok, %zu bytes unpack to %zu bytes\n", names[i], packed.size(), unpacked.size());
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
