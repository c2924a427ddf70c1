// TTexture: loads TGA and PNG files into OpenGL textures and remembers every file it loaded.
//
// The cache is process-wide: loading a file name again (compared without regard to letter case)
// from any TTexture returns the first texture made for it and touches no GL state.
//
//   TTexture loader;
//   long name = loader.Load("data//textures//sky//001.tga", 2, 2, 1); // TGA, trilinear, mip-maps
//
// Kind 1 is PNG, 2 uncompressed TGA (true colour of 24 or 32 bits, or 8-bit grey, which becomes
// an alpha-only texture); filter 0 nearest, 1 linear with nearest mip-map, 2 linear with linear
// mip-map; the last argument 1 builds mip-maps.
// Every image lies as OpenGL expects: its bottom row (as a viewer shows it) is texture row 0 at
// t = 0. A bottom-left TGA goes up in file order, a top-left one (origin bit set) is turned
// over; an image ID and an unused colour map are skipped. Colour-mapped and run-length
// compressed TGA files are refused with a message naming the kind. Formats that count t from
// the top (MD2 skins) need the texture matrix flipped: glScalef(1, -1, 1) on GL_TEXTURE.
// A TGA texture's name is the loader's own counter (1, 2, 3, ...); a name already in use by a
// texture the program made itself is passed over, never overwritten. A file that cannot be read
// is reported on stderr in one line and gives a texture without an image; its name is still
// returned and cached. A GL context must be current.
#pragma once

class TTexture
{
  public:
    long Load(char *name, long kind, long filter, long mipmaps);
};
