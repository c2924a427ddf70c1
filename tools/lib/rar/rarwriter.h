// Writes RAR 2.x archives (the format of the demo's "cm.paq"): every member compressed with the
// RAR 2.x method and, when a password is given, encrypted with the RAR 2.0 cipher. Standard
// extractors (unrar, unar, our platform/unrar reader) unpack the result.
//
//   std::vector<RarMember> members = {{"colormap1024.raw", bytes}, {"xRamble.xm", song}};
//   std::string error;
//   if (!WriteRarArchive("cm.paq", members, password, &error)) fprintf(stderr, "%s\n", error.c_str());
//
// The archive is written under a temporary name and renamed into place, so a failure leaves no
// half-written file behind. An empty password writes the members unencrypted. Time stamps are
// fixed so that the same input always gives the same archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RarMember {
    std::string name; // path inside the archive, '/' or '\' between directories
    std::vector<uint8_t> data;
};

bool WriteRarArchive(const std::string &path, const std::vector<RarMember> &members,
                     const std::string &password, std::string *error);

// Choices the default writer makes for itself; tests use them to produce every kind of stream.
struct RarWriteOptions {
    bool solid = false;       // one compression stream over all members (empty ones go last)
    bool store = false;       // members stored instead of compressed
    int audioChannels = 0;    // 1..4: code blocks with the multimedia predictor
    bool mixModes = false;    // with audioChannels: alternate multimedia and LZ blocks
    size_t blockSize = 0;     // input bytes per table set; 0 chooses a default
    bool deltaTables = false; // later table sets as changes to the previous one
};

bool WriteRarArchive(const std::string &path, const std::vector<RarMember> &members,
                     const std::string &password, const RarWriteOptions &options, std::string *error);
