/*
 * Supplies the CRC-32 arithmetic and a chained 16-byte block cipher that borrows the CRC table for
 * mixing. SetPassword turns the fixed start tables into a password-specific substitution table and
 * four key words. From then on each block runs through Crypt, which ends by folding the ciphertext
 * into the keys through UpdateKeys. Both directions therefore agree on the keys only while they
 * handle the same blocks in the same order.
 */
#include "rarcrypt.h"

#include <cstring>
#include <vector>

namespace
{

const uint32_t INIT_KEYS[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};

// clang-format off
const uint8_t INIT_SUBST[256] = {
    215,  19, 149,  35,  73, 197, 192, 205, 249,  28,  16, 119,  48, 221,   2,  42,
    232,   1, 177, 233,  14,  88, 219,  25, 223, 195, 244,  90,  87, 239, 153, 137,
    255, 199, 147,  70,  92,  66, 246,  13, 216,  40,  62,  29, 217, 230,  86,   6,
     71,  24, 171, 196, 101, 113, 218, 123,  93,  91, 163, 178, 202,  67,  44, 235,
    107, 250,  75, 234,  49, 167, 125, 211,  83, 114, 157, 144,  32, 193, 143,  36,
    158, 124, 247, 187,  89, 214, 141,  47, 121, 228,  61, 130, 213, 194, 174, 251,
     97, 110,  54, 229, 115,  57, 152,  94, 105, 243, 212,  55, 209, 245,  63,  11,
    164, 200,  31, 156,  81, 176, 227,  21,  76,  99, 139, 188, 127,  17, 248,  51,
    207, 120, 189, 210,   8, 226,  41,  72, 183, 203, 135, 165, 166,  60,  98,   7,
    122,  38, 155, 170,  69, 172, 252, 238,  39, 134,  59, 128, 236,  27, 240,  80,
    131,   3,  85, 206, 145,  79, 154, 142, 159, 220, 201, 133,  74,  64,  20, 129,
    224, 185, 138, 103, 173, 182,  43,  34, 254,  82, 198, 151, 231, 180,  58,  10,
    118,  26, 102,  12,  50, 132,  22, 191, 136, 111, 162, 179,  45,   4, 148, 108,
    161,  56,  78, 126, 242, 222,  15, 175, 146,  23,  33, 241, 181, 190,  77, 225,
      0,  46, 169, 186,  68,  95, 237,  65,  53, 208, 253, 168,   9,  18, 100,  52,
    116, 184, 160,  96, 109,  37,  30, 106, 140, 104, 150,   5, 204, 117, 112,  84,
};
// clang-format on

// Extractors only ever look at this many password bytes, so neither do we.
const size_t MAX_PASSWORD = 127;

struct CrcTable {
    uint32_t v[256];
    CrcTable()
    {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            v[n] = c;
        }
    }
};

const CrcTable &Table()
{
    // Built on the first call and shared afterwards; C++ guards the initialisation of a local
    // static against concurrent first calls.
    static const CrcTable table;
    return table;
}

uint32_t Load32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t Rotl(uint32_t x, int r)
{
    // r must stay within 1 to 31, since shifting by 0 bits the other way would mean a shift by 32,
    // which is undefined; the calls use 11 and 17.
    return (x << r) | (x >> (32 - r));
}

} // namespace

uint32_t RarCrcTable(uint8_t index)
{
    return Table().v[index];
}

uint32_t RarCrc32(uint32_t crc, const void *data, size_t size)
{
    const uint32_t *t = Table().v;
    const uint8_t *p = static_cast<const uint8_t *>(data);
    // Undoes the final inversion of the previous piece so that pieces chain; a start value of 0
    // becomes 0xFFFFFFFF.
    uint32_t r = ~crc;
    for (size_t i = 0; i < size; i++)
        r = t[(r ^ p[i]) & 0xFF] ^ (r >> 8);
    return ~r;
}

RarCipher20::RarCipher20()
{
    std::memcpy(m_Key, INIT_KEYS, sizeof(m_Key));
    std::memcpy(m_Subst, INIT_SUBST, sizeof(m_Subst));
}

void RarCipher20::SetPassword(const std::string &password)
{
    // Starting again from the fixed tables makes a second call replace the earlier password
    // instead of mixing with it.
    std::memcpy(m_Key, INIT_KEYS, sizeof(m_Key));
    std::memcpy(m_Subst, INIT_SUBST, sizeof(m_Subst));
    size_t n = password.size() < MAX_PASSWORD ? password.size() : MAX_PASSWORD;
    // Zero-padded to whole blocks, with at least one zero after the text: the shuffle reads
    // the byte after an odd-length password.
    std::vector<uint8_t> z((n / 16 + 1) * 16, 0);
    std::memcpy(z.data(), password.data(), n);

    for (int j = 0; j < 256; j++) {
        for (size_t i = 0; i < n; i += 2) {
            uint8_t a = uint8_t(RarCrcTable(uint8_t(z[i] - j)));
            uint8_t b = uint8_t(RarCrcTable(uint8_t(z[i + 1] + j)));
            // a counts up modulo 256 until it meets b, with one swap per step: from 250 to 3 that
            // is 9 swaps, and equal ends give none.
            for (int k = 1; a != b; a++, k++) {
                uint8_t other = uint8_t(a + i + k);
                uint8_t t = m_Subst[a];
                m_Subst[a] = m_Subst[other];
                m_Subst[other] = t;
            }
        }
    }
    // The encrypted chunk is thrown away; what counts is the change EncryptBlock makes to m_Key. A
    // 17-byte password takes two blocks, an empty one none.
    for (size_t m = 0; m < n; m += 16) {
        uint8_t chunk[16];
        std::memcpy(chunk, &z[m], 16);
        EncryptBlock(chunk);
    }
}

uint32_t RarCipher20::Sub(uint32_t x) const
{
    return uint32_t(m_Subst[x & 255]) | uint32_t(m_Subst[(x >> 8) & 255]) << 8 |
           uint32_t(m_Subst[(x >> 16) & 255]) << 16 | uint32_t(m_Subst[x >> 24]) << 24;
}

void RarCipher20::UpdateKeys(const uint8_t q[16])
{
    for (int t = 0; t < 16; t += 4) {
        m_Key[0] ^= RarCrcTable(q[t]);
        m_Key[1] ^= RarCrcTable(q[t + 1]);
        m_Key[2] ^= RarCrcTable(q[t + 2]);
        m_Key[3] ^= RarCrcTable(q[t + 3]);
    }
}

void RarCipher20::Crypt(uint8_t block[16], bool encrypt)
{
    uint8_t cipherText[16];
    // The block is overwritten in place, but the key update needs the ciphertext, so decryption
    // saves it first.
    if (!encrypt)
        std::memcpy(cipherText, block, 16);
    uint32_t a = Load32(block) ^ m_Key[0];
    uint32_t b = Load32(block + 4) ^ m_Key[1];
    uint32_t c = Load32(block + 8) ^ m_Key[2];
    uint32_t d = Load32(block + 12) ^ m_Key[3];
    for (int n = 0; n < 32; n++) {
        // Decryption runs the same rounds with the key words in reverse order, beginning with
        // m_Key[3].
        int i = encrypt ? n : 31 - n;
        uint32_t k = m_Key[i & 3];
        uint32_t ta = a ^ Sub((c + Rotl(d, 11)) ^ k);
        uint32_t tb = b ^ Sub((d ^ Rotl(c, 17)) + k);
        a = c;
        b = d;
        c = ta;
        d = tb;
    }
    // The two halves leave swapped, which lets the same loop undo itself when the round order is
    // reversed.
    Store32(block, c ^ m_Key[0]);
    Store32(block + 4, d ^ m_Key[1]);
    Store32(block + 8, a ^ m_Key[2]);
    Store32(block + 12, b ^ m_Key[3]);
    UpdateKeys(encrypt ? block : cipherText);
}

void RarCipher20::EncryptBlock(uint8_t block[16])
{
    Crypt(block, true);
}

void RarCipher20::DecryptBlock(uint8_t block[16])
{
    Crypt(block, false);
}
