// Internal to the image generators: the three families of show images and their shared helpers.
#pragma once

#include <string>
#include <vector>

#include "raster.h"
#include "showimages.h"

// Converts a raster to a show image under the given stem.
ShowImage MakeShowImage(const std::string &stem, const Raster &img);

// Clouds, grey clouds, sky layers, planet backdrop, terrain detail and stone.
void AddSkyImages(std::vector<ShowImage> &out);
// Rotating emblems, corner circle, knot sprite, particle overlay and reflection map.
bool AddEmblemImages(std::vector<ShowImage> &out, std::string *error);
// Logos, rising text, credits and the cheers picture.
bool AddLetteringImages(const ShowTexts &texts, std::vector<ShowImage> &out, std::string *error);
// The greeting logos.
bool AddGreetingImages(const ShowTexts &texts, std::vector<ShowImage> &out, std::string *error);

// Soft glow of a mask: the mask blurred at two radii, for additive logos on black.
Raster GlowOf(const Raster &mask, float radius);
// Colours a text mask with a vertical gradient from c0 (at row top) to c1 (at row bottom) and
// adds a glow of glowColour around it; the result is RGB for additive drawing on black.
Raster ShadeText(const Raster &mask, float top, float bottom, const float c0[3], const float c1[3],
                 const float glowColour[3], float glowRadius, float glowGain);
// Composes colour layers: out += layer * weight (both RGB, same size).
void AddInto(Raster &out, const Raster &layer, float weight);
