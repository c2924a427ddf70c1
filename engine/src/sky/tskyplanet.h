// TSkyPlanet: planet, moon and sun images drawn as large squares far in front of the camera,
// before the sky layers and the terrain, in the order they were added.
#pragma once

#include <list>
#include <memory>

// One sky image.
struct IPlanet {
    long m_Texture; // the image's texture name
    int m_Param;    // kept with the planet; drawing does not use it
};

class TSkyPlanet
{
  public:
    TSkyPlanet();                                        // no images
    ~TSkyPlanet();                                       // the list goes with its last holder
    TSkyPlanet &operator=(const TSkyPlanet &) = default; // the list is shared

    // Loads "data//textures//sky//<name>" as a TGA texture with mip-maps and adds it last; a null
    // name adds nothing, a file that cannot be read is reported and adds an empty texture.
    void Add(char *name, int param);
    // Draws every image as a 1024-unit square 1000 units ahead, white, untested against depth:
    // loads its own projection (60 degrees, aspect 1.5), leaves GL_PROJECTION selected, lighting
    // and depth test off and texturing on.
    void Render();

    std::shared_ptr<std::list<IPlanet>> m_Planets; // the images, in drawing order
};
