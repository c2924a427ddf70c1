// fuzz-sources: packer/qor3dpacker.cpp packer/lzwcodec.cpp
// Feeds arbitrary bytes to the unpacker (it must refuse or decode, never read or write out of
// bounds) and packs them too, checking that they come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qor3dpacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> out;
    const int status = qor3DPacker::UnpackBuffer(input, out);
    if (status != E_PACK_DONE && status != E_PACK_DAMAGED)
        std::abort();
    if (status == E_PACK_DAMAGED && !out.empty())
        std::abort();

    std::vector<uint8_t> packed, back;
    if (qor3DPacker::PackBuffer(input, packed) != E_PACK_DONE)
        std::abort();
    if (qor3DPacker::UnpackBuffer(packed, back) != E_PACK_DONE || back != input)
        std::abort();
    return 0;
}
