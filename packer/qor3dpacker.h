// qor3DPacker: packs a file into the LZW ".paq" stream and unpacks it again.
#pragma once

class qor3DPacker {
public:
    void Compress(char *source, char *destination);
    void Decompress(char *source, char *destination);
};
