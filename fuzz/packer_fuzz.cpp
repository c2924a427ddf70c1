// fuzz-sources: packer/qor3dpacker.cpp packer/lzwcodec.cpp
// Feeds arbitrary bytes to the unpacker (it must refuse or decode, never read or write out of
// bounds) and packs them too, checking that they come back unchanged. Both directions are run
// again on input handed over in small pieces, as pipes deliver it, and must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lzwcodec.h"
#include "qor3dpacker.h"

namespace {

struct Collect : qorlzw::ByteSink {
    std::vector<uint8_t> bytes;
    int Write(const uint8_t *data, size_t size) override
    {
        bytes.insert(bytes.end(), data, data + size);
        return E_PACK_DONE;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> input(data, data + size);
    const size_t piece = 1 + (size ? data[size - 1] % 13 : 0);
    std::vector<uint8_t> out;
    const int status = qor3DPacker::UnpackBuffer(input, out);
    if (status != E_PACK_DONE && status != E_PACK_DAMAGED)
        std::abort();
    if (status == E_PACK_DAMAGED && !out.empty())
        std::abort();
    qorlzw::MemorySource pieces(data, size, piece);
    Collect unpacked;
    if (qorlzw::Unpack(pieces, unpacked) != status || (status == E_PACK_DONE && unpacked.bytes != out))
        std::abort();

    std::vector<uint8_t> packed, back;
    if (qor3DPacker::PackBuffer(input, packed) != E_PACK_DONE)
        std::abort();
    if (qor3DPacker::UnpackBuffer(packed, back) != E_PACK_DONE || back != input)
        std::abort();
    qorlzw::MemorySource packPieces(data, size, piece);
    Collect packedInPieces;
    if (qorlzw::Pack(packPieces, packedInPieces) != E_PACK_DONE || packedInPieces.bytes != packed)
        std::abort();
    return 0;
}
