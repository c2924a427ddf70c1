// Extracts one member of a RAR 2.x archive (optionally password-protected) into memory.
//
//   void *data = NULL; unsigned long size = 0;
//   if (RarExtract(&data, &size, "colormap1024.raw", "cm.paq", password)) { ...use data... }
//   else fprintf(stderr, "%s\n", RarLastError());
//   free(data);
//
// Reads archives of the RAR 1.5-4.x block format holding stored or "version 20" compressed
// members (including multimedia blocks and solid archives), encrypted with the RAR 2.0 cipher.
// Older compression and ciphers, RAR 3.x/5 features and multi-volume members are refused with a
// reason. Every extracted member is checked against its CRC, so a wrong password or damaged data
// fails instead of returning garbage. Member names compare exactly, '/' and '\' alike.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Nonzero on success: *buffer then holds the member's bytes (allocated with malloc; the caller
// frees it with free) and *size their count. Zero on failure, with *buffer null and *size 0.
int RarExtract(void **buffer, unsigned long *size, const char *member, const char *archive,
               const char *password);

// The same for an archive already in memory (`data`, `dataSize` bytes), e.g. one embedded in
// the program; `data` is only read.
int RarExtractMemory(void **buffer, unsigned long *size, const char *member, const void *data,
                     unsigned long dataSize, const char *password);

// Plain-words reason for the last failure of either call in this thread ("" after a success).
const char *RarLastError();

#ifdef __cplusplus
}
#endif
