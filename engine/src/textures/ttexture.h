// TTexture: loads image files into OpenGL textures and remembers every file it loaded.
//
// The cache is process-wide: loading a file name again (compared without regard to letter case)
// from any TTexture returns the first texture made for it and touches no GL state.
//
//   TTexture loader;
//   long name = loader.Load("data//textures//sky//001.tga", 2, 2, 1); // TGA, trilinear, mip-maps
//
// Kind 1 is PNG through the pngload stand-in (alpha dropped); kind 2 is any image the engine's
// reader takes (TImage: TGA of every type, PCX, PNG, JPEG, BMP, GIF, ... told apart by content).
// An 8-bit grey TGA becomes an alpha-only texture; grey images of other kinds become grey RGB.
// Filter 0 nearest, 1 linear with nearest mip-map, 2 linear with linear mip-map; the last
// argument 1 builds mip-maps.
// Every image lies as OpenGL expects: its bottom row (as a viewer shows it) is texture row 0 at
// t = 0, whatever the file's origin. Formats that count t from the top (MD2 skins) need the
// texture matrix flipped: glScalef(1, -1, 1) on GL_TEXTURE.
// A kind-2 texture's name is the loader's own counter (1, 2, 3, ...); a name already in use by a
// texture the program made itself is passed over, never overwritten. A file that cannot be read
// (missing, damaged, ending early, of a kind not read) is reported on stderr in one line and
// gives a texture without an image; its name is still returned and cached. A GL context must be
// current.
#pragma once

// The texture loader; it holds no state of its own (the cache is process-wide).
class TTexture
{
  public:
    // Loads the file (or finds it in the cache) and returns its texture name, never 0 for a
    // name given; kind, filter and mipmaps as above. A null name is reported and gives 0.
    long Load(const char *name, long kind, long filter, long mipmaps);
    // The same, for programs built against the form without const.
    long Load(char *name, long kind, long filter, long mipmaps);
};
