/*
 * Defines the texture name stems and an equally long array, gTextures, that starts out as zeros.
 */
#include "demo.h"

const char *const gTextureStems[TEXTURE_TABLE_SIZE] = {
    "circle_s",         "circle_k",    "circle_p", "cloud1", "cloud2", "cloud3",
    "metaball_distort", "logo01",      "logo02",   "logo03", "text",   "textblur",
    "credits",          "creditsblur", "ogre",     "circle", "knot"};
long gTextures[TEXTURE_TABLE_SIZE];
