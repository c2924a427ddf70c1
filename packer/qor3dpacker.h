// qor3DPacker: packs a file into the LZW ".paq" stream and unpacks it again.
//
// The stream has no header: a clear code, 9- to 12-bit codes written most significant bit first,
// an end code and a fill code. Compress and Decompress work file to file and return nothing;
// LastStatus() tells the caller how the last call ended. PackBuffer and UnpackBuffer do the same
// work on memory. A damaged packed stream is refused as a whole: nothing is written.
#pragma once

#include <cstdint>
#include <vector>

enum EPackerStatus {
    E_PACK_DONE = 0,
    E_PACK_NOSOURCE = 1,      // the source file cannot be opened or read
    E_PACK_NOMEMORY = 2,      // out of memory, or a source too large to hold
    E_PACK_NODESTINATION = 3, // the destination file cannot be created or written
    E_PACK_ENDCODE = 4,       // the unpacker's normal end; reported to callers as E_PACK_DONE
    E_PACK_DAMAGED = 5,       // the packed stream is not one the packer writes
};

class qor3DPacker {
public:
    qor3DPacker() = default;
    qor3DPacker(const qor3DPacker &) = default;
    qor3DPacker &operator=(const qor3DPacker &) = default;
    ~qor3DPacker() = default;

    void Compress(char *source, char *destination);
    void Decompress(char *source, char *destination);

    // Status of the last Compress or Decompress on this object (E_PACK_DONE before any call).
    int LastStatus() const { return m_LastStatus; }

    // In-memory forms; they return an EPackerStatus and leave `out` empty unless it is E_PACK_DONE.
    static int PackBuffer(const std::vector<uint8_t> &in, std::vector<uint8_t> &out);
    static int UnpackBuffer(const std::vector<uint8_t> &in, std::vector<uint8_t> &out);

private:
    int m_LastStatus = E_PACK_DONE;
};
