// Checksums and the RAR 2.0 block cipher, shared by the archive reader here and the archive
// writer of the data-set tools. Internal to the unrar stand-in; callers extracting members use
// rarextract.h.
//
//   RarCipher20 c; c.SetPassword("pw");   // once per password, then copy per member
//   c.DecryptBlock(block);                // 16 bytes in place, in stream order
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Ordinary reflected CRC-32 (ZIP/PNG): start with 0, feed pieces, the result is the finished CRC.
uint32_t RarCrc32(uint32_t crc, const void *data, size_t size);

// The entry of the standard CRC-32 table for one byte (the cipher uses it as a mixing table).
uint32_t RarCrcTable(uint8_t index);

// Key state of the RAR 2.0 file-data cipher. The state after SetPassword is the start state of
// every encrypted data area; blocks must then be processed in order (keys chain on ciphertext).
class RarCipher20
{
  public:
    RarCipher20();
    void SetPassword(const std::string &password);
    void EncryptBlock(uint8_t block[16]);
    void DecryptBlock(uint8_t block[16]);

  private:
    void Crypt(uint8_t block[16], bool encrypt);
    void UpdateKeys(const uint8_t cipherText[16]);
    uint32_t Sub(uint32_t x) const;

    uint32_t m_Key[4];
    uint8_t m_Subst[256];
};
