// TImage: reads an image file of any common kind into memory; the one reader behind TTexture
// (and so behind fonts and the GUI).
//
//   TImage reader;
//   IImage image;
//   std::string why;
//   if (!reader.Read("skin.pcx", &image, &why))
//       std::fprintf(stderr, "skin.pcx: %s\n", why.c_str());
//
// Kinds: TGA of every type (true colour of 15, 16, 24 or 32 bits, grey, colour-mapped, each also
// run-length compressed, either origin), PCX (8 bits: 256 colours with their palette, or three or
// four planes) and what stb_image reads (PNG, JPEG, BMP, GIF, PSD, HDR, PNM, PIC). The kind is
// found from the file's first bytes, not its name.
// Pixels come out 8 bits a channel, rows packed, bottom row first (as OpenGL takes them, with the
// picture's bottom at t = 0). Headers are checked against the file's size and a limit of 16384
// pixels a side before anything is allocated, and a file that ends early is refused, so a damaged
// file costs no more memory than a sound one of its size.
#pragma once

#include <string>
#include <vector>

// An image in memory, as TImage::Read fills it.
struct IImage {
    int width = 0;                     // pixels across, 1 to 16384 once read
    int height = 0;                    // pixels down, 1 to 16384 once read
    int channels = 0;                  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    std::string kind;                  // "TGA", "PCX", "PNG", "JPEG", "BMP", ...; empty if unknown
    std::vector<unsigned char> pixels; // width * height * channels bytes, bottom row first
    // Set when a TGA header is sound but its depth is not one that is read: width and height are
    // the header's, pixels stay empty.
    bool unreadDepth = false;
};

// The image reader; it holds no state, so any object (or a temporary) does.
class TImage
{
  public:
    // Reads the file into *out. On failure it returns false, leaves out->pixels empty and puts one
    // line saying what is wrong (without the file's name) into *why when why is given.
    bool Read(const char *name, IImage *out, std::string *why = nullptr);
};
