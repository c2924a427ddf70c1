// TSkyPlanet: planet, moon and sun images drawn as large squares far in front of the camera,
// before the sky layers and the terrain, in the order they were added.
#pragma once

#include <list>
#include <memory>

struct IPlanet {
    long m_Texture;
    int m_Param; // kept with the planet; drawing does not use it
};

class TSkyPlanet
{
  public:
    TSkyPlanet();
    ~TSkyPlanet();
    TSkyPlanet &operator=(const TSkyPlanet &) = default; // the list is shared

    void Add(char *name, int param);
    void Render();

    std::shared_ptr<std::list<IPlanet>> m_Planets;
};
