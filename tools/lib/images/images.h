// The show's images and generated geometry: raster and lettering, emblems, skies, greetings,
// TGA and PNG writing, the fractal terrain and its colour map, the sphere's text mesh.
//
//   raster.h      RGBA images and drawing
//   fontraster.h  FreeType lettering
//   showimages.h  every image of the show
//   terraingen.h  height and colour maps
//   textmesh.h    the sphere's mesh file
//   tga.h, pngwrite.h  file writers
#pragma once

#include "raster.h"
#include "tga.h"
#include "pngwrite.h"
#include "fontraster.h"
#include "showimages.h"
#include "terraingen.h"
#include "textmesh.h"
