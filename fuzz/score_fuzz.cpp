// fuzz-sources: tools/lib/music/musicscore.cpp tools/lib/music/musicsynth.cpp tools/lib/music/xmwriter.cpp
// Feeds arbitrary text to the score reader: it must refuse with one "source:line: ..." message or
// return a score whose parts hold whole bars of steps and whose bars name parts that exist.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "musicscore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    IScore score;
    try {
        score = ParseScore(text, "fuzz");
    } catch (const ScoreError &e) {
        const std::string what = e.what();
        if (what.rfind("fuzz:", 0) != 0 || what.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    if (score.sections.empty() || score.end <= score.sections.back().start)
        std::abort();
    for (const IScorePart &p : score.parts) {
        if (p.tracks.size() != score.tracks.size())
            std::abort();
        for (const auto &steps : p.tracks)
            if (!steps.empty() && steps.size() != size_t(p.bars) * SCORE_STEPS_PER_BAR)
                std::abort();
    }
    for (const IScoreSection &s : score.sections) {
        if (s.bars.empty())
            std::abort();
        for (const IScoreBar &b : s.bars)
            for (const auto &pb : b.parts)
                if (pb.first < 0 || size_t(pb.first) >= score.parts.size() || pb.second < 0 ||
                    pb.second >= score.parts[size_t(pb.first)].bars)
                    std::abort();
    }
    return 0;
}
