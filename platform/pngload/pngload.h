// pngload: loads a PNG file into the base level of the texture bound to GL_TEXTURE_2D, the call
// the texture loader makes for PNG images (the glpng call shape, on libpng).
//
//   glBindTexture(GL_TEXTURE_2D, name);
//   pngInfo info;
//   if (!pngLoad("logo.png", PNG_NOMIPMAPS, PNG_SOLID, &info)) { ... no image defined ... }
//
// Rows are uploaded bottom row first, so a PNG lies the same way up as a TGA texture. With
// PNG_SOLID any alpha is dropped (GL_RGB); with PNG_ALPHA an image with alpha keeps it (GL_RGBA).
// PNG_BUILDMIPMAPS builds the mip-map chain with gluBuild2DMipmaps. A file that cannot be read
// or is larger than the GL allows defines nothing and returns 0.
#pragma once

enum {
    PNG_NOMIPMAPS = 0,
    PNG_BUILDMIPMAPS = -1,
};

enum {
    PNG_SOLID = -1,
    PNG_ALPHA = -2,
};

struct pngInfo {
    unsigned int Width;
    unsigned int Height;
    unsigned int Depth; // bits per channel in the file
    unsigned int Alpha; // 1 when the file has an alpha channel
};

// Returns 1 when the image was uploaded, 0 otherwise; info (may be null) is filled on success.
int pngLoad(const char *filename, int mipmap, int trans, pngInfo *info);
