// datagen_sky: the sky that the sky faces, the environment map and the tracks'
// lighting files agree on (sun direction, fog colour).
#pragma once
#include "datagen_image.h"

extern const float DG_SUN_DIRECTION[3];  // toward the sun, not normalised
extern const float DG_FOG_COLOUR[3];
// Colour of the sky in a direction (any length; y up).
DgColour dg_sky_colour(const float dir[3]);
