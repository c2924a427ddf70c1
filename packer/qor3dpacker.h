// qor3DPacker: packs a file into the LZW ".paq" stream and unpacks it again.
//
// The stream has no header: a clear code, 9- to 12-bit codes written most significant bit first,
// an end code and a fill code. Compress and Decompress work file to file and return nothing;
// LastStatus() tells the caller how the last call ended. PackBuffer and UnpackBuffer do the same
// work on memory.
//
// Unpacking checks every code. A stream that does not begin with a clear code, uses a code the
// dictionary does not hold yet, ends before its end code, or carries anything after the end code
// but the packer's zero fill is refused as damaged, and nothing is written. There is no checksum:
// damage that still forms a valid stream (most flipped bits inside the codes) unpacks to other
// bytes without complaint.
//
// Compress and Decompress read their source to its end in pieces, so pipes and /proc files work
// and memory use does not grow with the file. They write a temporary ".qorpack-XXXXXX" file
// beside the destination and rename it over the destination when it is complete; an existing
// destination keeps its permissions, and a symbolic link is followed to the file it names.
//
// After a call that ends in E_PACK_NOSOURCE or E_PACK_NODESTINATION, errno holds the system's
// reason (ENOSPC, EACCES, EFBIG, ...), or 0 where there is none: a destination that exists but
// is not a regular file. Other results leave errno 0.
#pragma once

#include <cstdint>
#include <vector>

enum EPackerStatus {
    E_PACK_DONE = 0,
    E_PACK_NOSOURCE = 1,      // the source file cannot be opened or read
    E_PACK_NOMEMORY = 2,      // out of memory, or a buffer source over 1 GiB
    E_PACK_NODESTINATION = 3, // the destination cannot be created or written, or is not a file
    E_PACK_ENDCODE = 4,       // the unpacker's normal end; reported to callers as E_PACK_DONE
    E_PACK_DAMAGED = 5,       // the packed stream is not one the packer writes
};

class qor3DPacker
{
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

    // Unpacks a file without writing the result anywhere, reading it in pieces, to check that it
    // is a stream the packer writes. Returns an EPackerStatus; on E_PACK_DONE also the file's
    // size and the size it unpacks to.
    static int CheckFile(const char *source, uint64_t &packedBytes, uint64_t &unpackedBytes);

    // Removes the temporary file of every Compress or Decompress still writing. Safe to call from
    // a signal handler that is about to end the process.
    static void RemovePendingFiles();

  private:
    int m_LastStatus = E_PACK_DONE;
};
