// fuzz-sources: platform/unrar/rarextract.cpp platform/unrar/rarcrypt.cpp platform/unrar/rarunpack20.cpp platform/unrar/raraudio.cpp
// Feeds arbitrary archives to the RAR reader. Input layout: one byte n (name length, at most
// 32), n bytes of member name, then the archive. Even n selects password "pw", odd none.
#include "rarextract.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    size_t n = data[0] % 33;
    if (size < 1 + n)
        return 0;
    std::string member(reinterpret_cast<const char *>(data + 1), n);
    const uint8_t *archive = data + 1 + n;
    unsigned long archiveSize = static_cast<unsigned long>(size - 1 - n);
    void *buffer = nullptr;
    unsigned long length = 0;
    int ok = RarExtractMemory(&buffer, &length, member.c_str(), archive, archiveSize,
                              (data[0] & 1) ? nullptr : "pw");
    if (ok ? buffer == nullptr : (buffer != nullptr || length != 0))
        std::abort(); // the contract: a buffer exactly on success
    if (ok && length > 0)
        (void)static_cast<volatile uint8_t *>(buffer)[length - 1]; // the whole size is readable
    std::free(buffer);
    return 0;
}
