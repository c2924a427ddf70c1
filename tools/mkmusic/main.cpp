// mkmusic CONTENT_DIR OUT.xm: composes the show's music from CONTENT_DIR/music/score.txt alone, so
// the score can be worked on and listened to (openmpt123 OUT.xm) without building the data set.
#include "music/music.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

static const char *const USAGE =
    "usage: mkmusic CONTENT_DIR OUT.xm\n"
    "Composes the show's music from CONTENT_DIR/music/score.txt into the module OUT.xm and prints\n"
    "each section's start time and tempo; play it with openmpt123 OUT.xm.\n";

int main(int argc, char **argv)
{
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    // Only names the option; the test below then prints the usage and returns 2. A lone "-" gets
    // the usage without this message.
    if (argc > 1 && argv[1][0] == '-' && argv[1][1])
        std::fprintf(stderr, "mkmusic: unknown option '%s'\n", argv[1]);
    // A content folder whose name starts with a dash has to be given as "./-name".
    if (argc != 3 || argv[1][0] == '-') {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const IMusicModule m = ComposeMusicFromContent(argv[1]);
    // The error text is the sign of failure, so the module's other fields are used only once it is
    // known to be empty.
    if (!m.error.empty()) {
        std::cerr << m.error << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char *>(m.bytes.data()), std::streamsize(m.bytes.size()));
    // Closing first flushes the buffer, so the one test below covers a failed open, a failed write
    // and a failed flush.
    out.close();
    if (!out) {
        std::cerr << argv[2] << ": cannot write the module\n";
        std::remove(argv[2]);
        return 1;
    }
    std::printf("%s: %zu bytes, %.3f s, %d channels, %d patterns, %d orders, %zu instruments\n", argv[2],
                m.bytes.size(), m.seconds, m.channels, m.patterns, m.orders, m.instruments.size());
    // The offset is positive when a section starts late: 12.010 s against an asked 12.000 s prints
    // +10.0 ms.
    for (const IMusicSection &s : m.sections)
        std::printf("  %-10s order %3d  %2d bars  %7.3f BPM  starts %8.3f s (asked %.3f, %+.1f ms)\n",
                    s.name.c_str(), s.firstOrder, s.bars, s.bpm, s.start, s.target,
                    (s.start - s.target) * 1000.0);
    return 0;
}
