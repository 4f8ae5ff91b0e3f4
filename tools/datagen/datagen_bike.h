// datagen_bike: shared layout of the bike and rider pictures (which region of a
// texture each part of a model maps to) and the plate helper used by bikes and riders.
#pragma once
#include "datagen_mesh.h"

// Regions of a bike texture ("<stem>.png", 256 x 256), in texture fractions.
namespace bike_uv {
constexpr DgUv PLASTIC = { 0.0f, 0.0f, 0.5f, 0.25f };  // main colour, fuel tank
constexpr DgUv FENDER = { 0.5f, 0.0f, 1.0f, 0.25f };   // second colour
constexpr DgUv FRAME = { 0.0f, 0.25f, 0.25f, 0.5f };
constexpr DgUv BLACK = { 0.25f, 0.25f, 0.5f, 0.5f };
constexpr DgUv METAL = { 0.5f, 0.25f, 0.75f, 0.5f };
constexpr DgUv CHROME = { 0.75f, 0.25f, 1.0f, 0.5f };
constexpr DgUv SEAT = { 0.0f, 0.5f, 0.5f, 0.75f };
constexpr DgUv EXHAUST = { 0.5f, 0.5f, 0.75f, 0.75f };
constexpr DgUv DETAIL = { 0.75f, 0.5f, 1.0f, 0.75f };  // radiator, chain
constexpr DgUv SHROUD = { 0.0f, 0.75f, 1.0f, 1.0f };   // the maker's name, read left to right
}

// A number plate quad (both sides) centred at c, spanning right and up (full half
// extents), mapping the whole plate texture so the number reads from the side the
// normal right x up points to.
void dg_plate(DgPart &p, DgVec c, DgVec right, DgVec up);
