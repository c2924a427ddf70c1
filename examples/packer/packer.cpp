// packer: packs a file with qor3DPacker, unpacks it again and reports what happened.
//
//   packer pack SOURCE PACKED       write the LZW stream of SOURCE to PACKED
//   packer unpack PACKED TARGET     write the unpacked bytes of PACKED to TARGET
//   packer roundtrip SOURCE         pack to SOURCE.paq, unpack to SOURCE.out, compare, remove both
//
// Build it against the installed library:
//   cmake -S examples -B ex -DCMAKE_PREFIX_PATH=/usr/local && cmake --build ex && ex/packer ...
#include <qor3DPacker/qor3dpacker.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

static const char *StatusText(int status)
{
    switch (status) {
    case E_PACK_DONE:
        return "done";
    case E_PACK_NOSOURCE:
        return "the source cannot be opened or read";
    case E_PACK_NOMEMORY:
        return "out of memory, or the source is too large";
    case E_PACK_NODESTINATION:
        return "the destination cannot be written";
    case E_PACK_DAMAGED:
        return "the packed stream is damaged";
    default:
        return "unknown status";
    }
}

static long FileSize(const std::string &name)
{
    std::ifstream f(name, std::ios::binary | std::ios::ate);
    return f ? static_cast<long>(f.tellg()) : -1;
}

// The packer's calls take writable names, as its interface always has.
static int Run(bool pack, std::string from, std::string to)
{
    qor3DPacker packer;
    if (pack)
        packer.Compress(&from[0], &to[0]);
    else
        packer.Decompress(&from[0], &to[0]);
    const int status = packer.LastStatus();
    std::printf("%s %s -> %s: %s", pack ? "pack" : "unpack", from.c_str(), to.c_str(), StatusText(status));
    if (status == E_PACK_DONE)
        std::printf(" (%ld -> %ld bytes)", FileSize(from), FileSize(to));
    std::printf("\n");
    return status == E_PACK_DONE ? 0 : 1;
}

static std::vector<char> Slurp(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

static const char *const USAGE =
    "usage: packer pack SOURCE PACKED | unpack PACKED TARGET | roundtrip SOURCE\n"
    "  pack SOURCE PACKED      write the LZW stream of SOURCE to PACKED\n"
    "  unpack PACKED TARGET    write the unpacked bytes of PACKED to TARGET\n"
    "  roundtrip SOURCE        pack to SOURCE.paq, unpack to SOURCE.out, compare, remove both\n";

int main(int argc, char **argv)
{
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 4 && !std::strcmp(argv[1], "pack"))
        return Run(true, argv[2], argv[3]);
    if (argc == 4 && !std::strcmp(argv[1], "unpack"))
        return Run(false, argv[2], argv[3]);
    if (argc == 3 && !std::strcmp(argv[1], "roundtrip")) {
        const std::string source = argv[2], packed = source + ".paq", back = source + ".out";
        int rc = Run(true, source, packed);
        if (rc == 0)
            rc = Run(false, packed, back);
        const bool same = rc == 0 && Slurp(source) == Slurp(back);
        std::printf("roundtrip %s: %s\n", source.c_str(), same ? "identical" : "FAILED");
        std::remove(packed.c_str());
        std::remove(back.c_str());
        return same ? 0 : 1;
    }
    if (argc > 1 && argv[1][0] == '-' && argv[1][1])
        std::fprintf(stderr, "packer: unknown option '%s'\n", argv[1]);
    std::fputs(USAGE, stderr);
    return 2;
}
