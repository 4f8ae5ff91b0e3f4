// terrain: the loaded track's ground — the height field, the tile map and tile types,
// per-vertex shading and shadows, the ground decals, and the state that the LOD mesh
// and the ground textures keep. Owns the one Terrain record (filled by terrain_load,
// emptied by terrain_free); every subsystem reads it through `terrain`.
// Units: feet; x and z run from 0 to world_size, y is up; vertex (i, j) lies at
// (i * spacing, heights[j * N + i], j * spacing). Game thread only.
#pragma once
#include <cstdint>

#include "data/vfs.h"
#include "util/grow.h"

struct VFile;

enum {
    TILE_TYPE_MAX = 256,    // tile types a track may define
    TILE_CURVE_POINTS = 8,  // points of a friction or rolling-resistance curve
    TILE_ROOST_SLOTS = 4,   // dirt emitters per tile type
    WINDOW_LEVELS = 6,      // nested window ground-texture levels
    DECAL_GRID_CELLS = 8,   // decal index cells per side
    TERRAIN_SCRATCH_BYTES = 4 << 20,
    // Grids terrain_load accepts (2^(n+1) + 1 vertices per side): the coarsest window
    // ground textures need 128 tiles per side; 8193 x 8193 is already far beyond any track.
    TERRAIN_GRID_LOG2_MIN = 7,
    TERRAIN_GRID_LOG2_MAX = 12,
    // Decals a track's decals file may give; the rest of the file is not read.
    TERRAIN_DECALS_MAX = 4096,
};
// Vertex spacings terrain_load accepts, in feet (the default track's is 2): closer or
// wider grids are not tracks. The whole world must also lie within a million feet.
constexpr float TERRAIN_SPACING_MIN = 1.0f / 64, TERRAIN_SPACING_MAX = 1000.0f;
constexpr int32_t NO_POSITION = -1000000;
constexpr float TILE_MIN_SPEED = 9.5367431640625e-07f;  // 2^-20 ft/s, smallest curve speed

enum GroundRenderMethod {
    GROUND_RENDER_NONE = 0,      // empty record
    GROUND_RENDER_SOFTWARE = 1,  // composed on the CPU, glTexSubImage2D
    GROUND_RENDER_COPY = 2,      // drawn into the frame buffer, glCopyTexSubImage2D
    GROUND_RENDER_FBO = 3,       // drawn into a framebuffer object
};

// One dirt or splash emitter of a tile type (64 bytes). Kind 0 is an empty slot.
enum { ROOST_NONE = 0, ROOST_DIRT = 1, ROOST_SPLASH = 2 };
struct RoostType {
    int32_t kind;
    uint32_t texture;  // GL texture id
    float count;
    float dig;
    float slip_threshold;
    float slow_angle;  // radians
    float fast_angle;  // radians
    float slow_speed;  // ft/s
    float fast_speed;  // ft/s
    float size;        // ft
    float grow;        // ft/s
    float drag;        // 1/s
    float vscale;
    float randomize;
    uint8_t r, g, b, a;
    int8_t fade_r, fade_g, fade_b, fade_a;  // colour change per tick
};
static_assert(sizeof(RoostType) == 64, "RoostType is 64 bytes");

// One ground decal. `name` is the data-file name the picture was asked for; a decal
// whose picture failed to load keeps its record and name (it is drawn as nothing), so
// saving the track does not lose it.
struct Decal {
    uint8_t *pixels;        // RGBA chain (method 1, owned by the image cache)
    int32_t width, height;  // method 1
    uint32_t texture;       // GL id (methods 2 and 3)
    float x, z;             // centre, ft
    float angle;            // radians
    float size;             // ft along the decal's own z
    float aspect;           // width / size
    float sin_angle, cos_angle;
    char *name;  // owned
};

struct DecalGrid {
    GrowArray cells[DECAL_GRID_CELLS * DECAL_GRID_CELLS];  // int32 decal indices, ascending
    GrowArray scratch[2];
};

struct Terrain {
    float *heights;                // N x N, rows of constant z, x fastest
    float *lod_distance;           // per quadtree node, front buffer
    float *lod_distance_next;      // back buffer
    uint32_t *lowdetail_textures;  // lowdetail_per_side^2 GL ids (methods 2, 3)
    uint8_t *shading;              // N x N x 3, half intensity (128 = unchanged)
    uint8_t *shadows;              // N x N, 0 lit .. 255 shadowed
    uint8_t *tilemap;              // S x S tile type indexes
    uint8_t *split_bits;           // one bit per quadtree node
    uint8_t *lowdetail_dirty;      // one bit per low-detail texture
    uint8_t *base_dirty;           // one bit per base ground texture
    GrowArray decals;              // Decal, in file order
    DecalGrid decal_grid;
    uint32_t window_textures[WINDOW_LEVELS][4][4];
    uint32_t *base_textures;  // (2^(n-6))^2 GL ids
    int32_t window_drawn[WINDOW_LEVELS][4][4];
    int32_t window_stamp[WINDOW_LEVELS][4][4];
    int32_t ground_texture_dim;
    int32_t render_method;  // GroundRenderMethod
    uint32_t framebuffer;   // method 3 framebuffer object, else 0
    float world_size;
    float spacing;
    float tile_size;
    float cam_pos[3];
    float cam_dir[3];
    float lod_tolerance;
    float max_height, min_height;

    // Tile type tables, indexed by type.
    float friction_value[TILE_TYPE_MAX][TILE_CURVE_POINTS];
    float friction_speed[TILE_TYPE_MAX][TILE_CURVE_POINTS];     // ascending, 0 ends
    float roll_resist[TILE_TYPE_MAX][TILE_CURVE_POINTS][2];     // a, b
    float roll_resist_speed[TILE_TYPE_MAX][TILE_CURVE_POINTS];  // ascending, 0 ends
    RoostType roost[TILE_TYPE_MAX][TILE_ROOST_SLOTS];

    float lowdetail_texel_scale;
    int32_t grid_log2;  // n
    int32_t grid_size;  // N = 2^(n+1) + 1
    int32_t cam_cell_x, cam_cell_z;
    uint32_t tile_texture[TILE_TYPE_MAX];  // methods 2, 3 (texture cache)
    uint8_t *tile_image[TILE_TYPE_MAX];    // method 1 (image cache)
    int32_t tile_image_width[TILE_TYPE_MAX];
    int32_t tile_image_height[TILE_TYPE_MAX];
    int32_t transition[TILE_TYPE_MAX];  // base << 16 | other << 8 | corners
    char *tile_name[TILE_TYPE_MAX];     // texture name per type (owned), or null
    int32_t tile_type_count;
    int32_t triangles_drawn;
    int32_t decals_drawn;
    int32_t view_octant;
    int32_t lowdetail_per_side;
    int32_t generation;  // 1 after load, bumped by height edits

    float lod_pass_error;
    int32_t lod_pass_generation;
    int32_t lod_budget;
    int32_t lod_pass_level;
    int32_t lod_pass_x, lod_pass_z;
    int32_t lod_pass_phase;
    int32_t lod_pass_row;

    uint8_t *scratch;  // TERRAIN_SCRATCH_BYTES
    int32_t lowdetail_next;
    int32_t stamp_clock;
    int32_t modified;  // ground or objects changed since load
    int32_t locked;    // online race: heights must not change

    const char *folder;  // "@" track folder loaded from (interned); saves go here
};

extern Terrain *terrain;  // points at the one record for the whole run

// terrain_load reads run_options (shell/settings.h): ground_lod_tolerance (the LOD
// tolerance), ground_texture_size (texels per ground texture side) and debug_level.

// Two kinds of entry, both filled once by start-up. The terrain's own (the LOD update,
// the low-detail textures, the decal grid, the texture release, vertex shading;
// terrain_lod_install_hooks, ground_tex_install_hooks) are a test seam, so that the
// terrain's tests can load ground without them. The GL ones (the framebuffer object,
// the placeholders) call up into the render layer (ground_gl_install_hooks), so that
// the simulation links without GL. A null entry leaves that piece out and the terrain
// goes on without it (no GL objects, LOD distances left 0, tiles and decals without
// pictures, shading left as stored).
struct TerrainHooks {
    int (*lod_update)(Terrain *t, int32_t budget);        // 1 when up to date
    int (*create_framebuffer)(Terrain *t);                // GL, method 3: 1 with t->framebuffer set
    void (*build_lowdetail)(Terrain *t);                  // methods 2, 3 at load
    void (*update_lowdetail)(Terrain *t, int32_t count);  // rebuild up to count dirty
    void (*make_placeholders)(Terrain *t);                // GL: window and base textures
    void (*decal_grid_insert)(Terrain *t, int32_t decal);
    void (*release_framebuffer)(Terrain *t);  // GL: the framebuffer object
    void (*release_textures)(Terrain *t);     // window, base, low-detail textures
    void (*shade_vertex)(const Terrain *t, int32_t column, int32_t row, uint8_t out[3]);
};
extern TerrainHooks terrain_hooks;

// Loads the track folder ("@" + folder name) with the given GroundRenderMethod.
// 1 loaded; 0 with the reason printed and the record left empty.
int terrain_load(Terrain *t, const char *folder, int32_t method);
// Releases everything the record owns and empties it. Safe on an empty record.
void terrain_free(Terrain *t);
// Writes terrain.hf, terrain.png, shading.ppm, shadingx2.ppm, tilemap and decals into
// the folder the terrain was loaded from. Each goes to a temporary file first, and
// they replace the old files together only when every one was written; 1, or 0 after
// a message naming the file (the old files all stay).
enum { TERRAIN_SAVE_FILES = 6 };
int terrain_save(Terrain *t);
// terrain_save's first half, for a save of more files that are put in place together
// (vfs_replace_commit_all): the six complete temporary files in r, 1; or 0 after the
// message, with none left.
int terrain_write(Terrain *t, VfsReplace r[TERRAIN_SAVE_FILES]);
// The name of save file k ("terrain.hf" ...), null past them.
const char *terrain_save_file(int k);
// The lowest and highest height of the grid, as the saver stores them.
void terrain_height_range(const Terrain *t, float *lo, float *hi);
// Writes the heights as a 16-bit grey PNG into the open file, lo .. hi onto 0 .. 65535
// rounded to nearest; 1, or 0 when a write failed.
int terrain_write_height_png(const Terrain *t, VFile *f, float lo, float hi);
// Per-frame background work: one LOD slice (budget 1000), at most one low-detail texture.
void terrain_update_step(Terrain *t);
// Leaving the editor: finish the LOD pass, one low-detail texture, redraw every window.
void terrain_complete_update(Terrain *t);

// Opens folder + "/" + name through the data-file layer after the name passed the
// safe-name check; on failure with complain set prints "Can't open '%.950s'".
VFile *track_open_file(const char *folder, const char *name, const char *mode, int complain);

// Emptied record as after terrain_free (used by load and free).
void terrain_reset(Terrain *t);
