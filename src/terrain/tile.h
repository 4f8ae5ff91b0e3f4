// tile: the tile types of a track — friction and rolling-resistance curves over contact
// speed, four dirt emitters (RoostType) and a ground picture per type — read from the
// "tileinfo" file or the older "texturelist", and the transition descriptors the editor
// uses to blend one ground into another. The tables live in the Terrain record.
// Speeds in ft/s. Game thread only.
#pragma once
#include <cstdint>

struct Terrain;
struct VFile;

// Parses an open tileinfo file into the tables (problems are warnings); always 1.
int terrain_parse_tileinfo(Terrain *t, VFile *file);
// Parses an open texturelist file (one tile type per line); always 1.
int terrain_parse_texturelist(Terrain *t, VFile *file);
// Descriptor of one texture name against the list of all tile texture names: base << 16
// | other << 8 | corner bits, -256 for a known base with an unknown other, or -1 for a
// plain tile (the caller then stores index << 16 | index << 8).
int32_t terrain_tile_transition(const char *name, const char *const *names, int32_t count);
// Recomputes every tile type's transition descriptor from tile_name.
void terrain_compute_transitions(Terrain *t);
// The emitter defaults (kind 0, texture given).
void terrain_roost_defaults(struct RoostType *roost, uint32_t texture);
