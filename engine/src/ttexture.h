// TTexture: loads TGA and PNG files into OpenGL textures and remembers every file it loaded.
//
// The cache is process-wide: loading a file name again (compared without regard to letter case)
// from any TTexture returns the first texture made for it and touches no GL state.
//
//   TTexture loader;
//   long name = loader.Load("data//textures//sky//001.tga", 2, 2, 1); // TGA, trilinear, mip-maps
//
// Kind 1 is PNG, 2 uncompressed TGA (8, 24 or 32 bits); filter 0 nearest, 1 linear with nearest
// mip-map, 2 linear with linear mip-map; the last argument 1 builds mip-maps for TGA images.
// A TGA texture's name is the loader's own counter (1, 2, 3, ...). A file that cannot be read
// is reported on stderr in one line and gives a texture without an image; its name is still
// returned and cached. A GL context must be current.
#pragma once

class TTexture {
public:
    long Load(char *name, long kind, long filter, long mipmaps);
};
