// The fixed tables of the RAR 2.x compressed stream: alphabet sizes and the base values and
// extra-bit counts of lengths and distances. The decoder and the archive writer share them, so
// the two sides read and write the same codes by construction. Internal to the unrar stand-in.
#pragma once

#include <cstdint>

namespace rar20
{

constexpr int MAIN_SIZE = 298;
constexpr int DIST_SIZE = 48;
constexpr int REP_SIZE = 28;
constexpr int LZ_TABLE_SIZE = MAIN_SIZE + DIST_SIZE + REP_SIZE;
constexpr int AUDIO_SIZE = 257;
constexpr int BL_SIZE = 19;

constexpr uint8_t LBASE[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                               24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t LBITS[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t DBASE[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr uint8_t DBITS[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                               7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 14,
                               15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr uint8_t SDBASE[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t SDBITS[8] = {2, 2, 3, 4, 5, 6, 6, 6};

} // namespace rar20
