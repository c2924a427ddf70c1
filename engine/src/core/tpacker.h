// TPackerLZW and TPackerRAR: the engine's own packer classes. They hold nothing and have no
// operations; packing and unpacking go through qor3DPacker and the RAR reader.
#pragma once

// The LZW packer's name; empty.
class TPackerLZW
{
};

// The RAR reader's name; empty.
class TPackerRAR
{
};
