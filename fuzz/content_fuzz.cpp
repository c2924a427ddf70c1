// fuzz-sources: tools/mkdata/showcontent.cpp
// fuzz-includes: tools/lib
// Hands arbitrary text to the data-set builder's content reader as its five files (greetings,
// credits, logo, page, cheers; separated by NUL bytes in the input). It must refuse with one line
// naming the file, or deliver texts of the shape the image generator relies on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzzscratch.h"
#include "showcontent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string &dir = FuzzScratch("content");
    static const char *const kFiles[] = {"greetings.txt", "credits.txt", "logo.txt", "page.txt", "cheers.txt"};
    size_t start = 0;
    for (int i = 0; i < 5; ++i) {
        size_t end = start;
        while (end < size && data[end] != 0)
            ++end;
        const std::string path = dir + "/" + kFiles[i];
        if (start > size) {
            std::remove(path.c_str()); // a missing file is a case too
            continue;
        }
        FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            std::abort();
        std::fwrite(data + start, 1, end - start, f);
        std::fclose(f);
        start = end + 1;
    }
    ShowTexts texts;
    std::string error;
    if (!ReadShowTexts(dir, &texts, &error)) {
        if (error.rfind(dir + "/", 0) != 0 || error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    if (!error.empty() || texts.greetings.size() != GREETING_COUNT || texts.credits.size() != 3 ||
        texts.logo.size() != 2 || texts.page.empty() || texts.page.size() > 24 || texts.cheers.empty())
        std::abort();
    for (const std::string &g : texts.greetings)
        if (!IsGreetingName(g))
            std::abort();
    for (const auto &c : texts.credits)
        if (c.second.empty())
            std::abort();
    return 0;
}
