// track: loading one track folder — the ground, the timing gates, the dirt-clod
// billboards, flaggers, billboards, statues, lighting with sky, fog and lens flares,
// and the map picture — and the 20-byte track digest that identifies the track to a
// race server. Owns the track objects (adding them, re-seating a moved statue,
// writing them back for the editor) and frees all of it with track_free.
// Every track file is "@" + track_dir + "/" + name. Units: feet, radians.
// Game thread only.
#pragma once
#include <cstdint>

#include "data/vfs.h"

#include "data/model.h"
#include "data/rmd160.h"
#include "util/grow.h"

struct CollisionShape;

struct Billboard {
    float x, y, z;  // y = terrain height + y_offset at creation
    float size;
    float y_offset;
    float aspect;
    float sort_key;    // the world frame's
    uint32_t texture;  // 0 = hidden
    uint8_t r, g, b, a;
};

struct Statue {
    Model *model;
    CollisionShape *shape;  // private copy, or null
    uint32_t texture, normal_map, specular_map;
    float x, y, z;  // y = terrain height + y_offset
    float y_offset;
    float angle;
    float rotation[9];        // slope orientation, row-major
    float facing_distance;    // 2^angle for camera-facing statues, else 0
    int32_t last_touch_tick;  // last tick any part of a bike touched it
    int32_t last_lean_tick;   // last tick a bike touched it with more than its wheels
    const char *shape_name;   // interned name the shape was asked for, or null
};

struct Flagger {  // a corner flagger
    int32_t billboard;
    uint32_t normal_texture, flag_texture;
    int32_t checkpoints[4];  // -1 = none
};

struct StartFlagger {
    int32_t billboard;  // -1 = none
    uint32_t textures[5];
    float walk_start[3], walk_end[3];
    float walk_time;
};

struct LapBoardFlagger {
    int32_t billboard;     // -1 = none
    uint32_t textures[4];  // normal, half-way board, last lap board, finished
};

struct Lighting {
    float sun_direction[3];  // normalised after reading a lighting file
    float sun_colour[3];
    float ambient[3];
    float global_ambient[3];
};

enum { LENS_FLARE_ELEMENTS = 8, FLARE_POINT = 0, FLARE_VECTOR = 1 };
struct LensFlare {      // 256 bytes
    float position[3];  // world point (kind 0) or direction (kind 1)
    float screen[2];    // written by the flare drawing
    float factors[LENS_FLARE_ELEMENTS][2];
    float colour[LENS_FLARE_ELEMENTS][3];
    float size[LENS_FLARE_ELEMENTS];
    uint32_t texture[LENS_FLARE_ELEMENTS];
    int32_t count;
    int32_t kind;
    float intensity;
};
static_assert(sizeof(LensFlare) == 256, "LensFlare is 256 bytes");

enum { SKY_N = 0, SKY_E = 1, SKY_S = 2, SKY_W = 3, SKY_U = 4, SKY_FACES = 5 };

extern const char *track_dir;  // folder name (no "@"), null = none
extern const char *track_longname;
extern uint8_t track_digest[20];
extern GrowArray billboards;           // Billboard; the first 2000 belong to the dirt clods
extern GrowArray billboard_sort_list;  // int32, two per billboard
extern GrowArray statues;              // Statue
extern GrowArray flaggers;             // Flagger
extern int32_t first_file_billboard, first_file_statue;
extern StartFlagger start_flagger;
extern LapBoardFlagger lap_board_flagger;
extern Lighting lighting;
extern GrowArray lens_flares;  // LensFlare
extern uint32_t sky_textures[SKY_FACES];
extern uint32_t sky_env_texture;
extern float fog_colour[3];
extern float fog_density;
extern uint32_t map_texture;

// What the load and free call up into while they run; start-up fills the table. A null
// entry is left out (no shapes, no loading screen, no cancelling). The work that
// the layers above do in a load (lines store, object grid, editor) is not here:
// race_track_load and race_track_free (race/race_track.h) call it between and after the
// terrain's steps below.
struct TrackHooks {
    // A statue's private copy of its shape, made while the statues are parsed (null =
    // none), and its free with the statue.
    CollisionShape *(*shape_create)(const char *name);
    int32_t (*shape_spheres)(const CollisionShape *shape);  // its sphere count
    void (*shape_free)(CollisionShape *shape);
    void (*loading_screen)(void);  // title screen with "Loading track..." when drawable
    int (*load_cancelled)(void);   // 1 once the program was asked to quit: the load stops
};
extern TrackHooks track_hooks;

// The data name of a file of the loaded track: "@" + track_dir + "/" + name, a heap
// string the caller frees (the fatal exit when memory runs out). track_dir must be set.
char *track_file(const char *name);

// One load of the folder named by track_dir, in the terrain's steps. race_track_load
// (race/race_track.h) runs them in their order, with the layers above between them:
//   track_load_begin, track_load_ground, track_load_gates, (the lines store),
//   track_load_objects, track_load_lighting, track_load_end, then track_load_keep, or
//   track_load_abandon once a step returned 0.
// A quit request (track_load_cancelled) is answered at the end of begin, ground and
// end: the step returns 0 after "Track load stopped: the program is quitting" in the
// log. The steps feed the track digest as they read; the load's budgets (gzip
// inflation, texture memory, model data, statue spheres) hold from begin to end.
enum TrackLoadStage {
    TRACK_LOAD_NONE,    // nothing begun (no track_dir), or abandoned
    TRACK_LOAD_OPEN,    // begun: lists, budgets, digest of the ground files; no ground
    TRACK_LOAD_GROUND,  // the ground is loaded
    TRACK_LOAD_READ,    // every file read, the budgets closed
};
struct TrackLoad {
    Rmd160Ctx digest;
    char *folder;   // "@" + track_dir, owned until keep or abandon
    int32_t stage;  // TrackLoadStage
};
// The track's long name, the budgets, the lists, the loading screen and the digest of
// the ground's files. 0 without a track_dir (nothing begun) or on a quit request.
int track_load_begin(TrackLoad *load);
// The ground (terrain_load); 0 when it could not be loaded or on a quit request.
int track_load_ground(TrackLoad *load);
// The timing gates (gates_read): the gates' sections then size the lines store.
void track_load_gates(TrackLoad *load);
// The dirt clods' billboards, the flaggers, billboards and statues files.
void track_load_objects(TrackLoad *load);
// The lighting file and the map picture.
void track_load_lighting(TrackLoad *load);
// The statues' shape files into the digest, the budgets closed, the load's warnings
// said; 0 on a quit request.
int track_load_end(TrackLoad *load);
// After track_load_end: the digest becomes track_digest. The track is loaded.
void track_load_keep(TrackLoad *load);
// Frees what the load made so far (track_free once every file was read); track_dir
// and track_longname are then null. Nothing when nothing was begun.
void track_load_abandon(TrackLoad *load);
void track_free(void);
int32_t track_add_billboard(float x, float y_offset, float z, float size, float aspect, const char *spec);
// The track's entries in the dirt clods' billboard table; start-up installs them with
// the other hooks, before the first load.
void track_install_hooks(void);
int32_t track_add_statue(float x, float y_offset, float z, float angle, const char *model,
                         const char *texture, const char *shape);
void track_reseat_statue(Statue *statue);
// Numbers of track objects read from files (positions, sizes, angles, gates) are taken
// only within a million feet of 0, far beyond any track, so that the sums and products
// that the terrain, physics and drawing make of them stay finite in float. 1 when all
// n values are (NaN is not).
constexpr float TRACK_VALUE_LIMIT = 1.0e6f;
int track_values_in_range(const float *v, int n);
// What one track may hold, far above any real track (the default track has 198 statues,
// 40 of them start gates, and 1383 billboards): the statues and
// the billboards of the track's files (flaggers' included, the 2000 dirt clods'
// not). Records past them are dropped with one line saying how many. The editor may
// add more.
enum { TRACK_STATUES_MAX = 2048, TRACK_BILLBOARDS_MAX = 8192 };
// The collision spheres that the statues of one load hold together (the start gates'
// included), so that the contact work of a race step stays bounded however the
// statues crowd a spot: every bike tests its parts against each sphere of every
// statue in reach. The default track's statues hold 2168. A statue whose shape would
// pass it keeps its model but gets no shape, as when its shape file is missing; one
// line at the end of the load says how many. The editor may add more.
enum { TRACK_STATUE_SPHERES_MAX = 16384 };
// The spheres that the statues of the last load hold (counted during the load).
extern int32_t track_statue_spheres;
// 1 once the program was asked to quit during a track load (track_hooks.load_cancelled);
// every reader of the load asks between records and pictures.
int track_load_cancelled(void);
// Write the track's billboards or statues file whole (replacing the old one only
// when every byte was written); 1, or 0 after "Can't open" / "Can't write" naming it.
int track_save_billboards(void);
int track_save_statues(void);
// Their first half, for a save of more files that are put in place together: the
// complete temporary file in r, 1; or 0 after the message, with nothing left.
int track_write_billboards(VfsReplace *r);
int track_write_statues(VfsReplace *r);
// The second half of a track file's save: when written, the complete temporary file
// in r replaces the track's file, so a failed save leaves the old file whole. 1, or 0
// (after "Can't write 'file'" when the rename failed).
int track_save_commit(VfsReplace *r, const char *file, int written);
uint32_t track_load_texture_variant(const char *name, const char *suffix, const char *new_suffix);
void lighting_read(const char *file_name);

// A billboard spec "#rrggbb#name" or a plain name: the colour (white without a prefix)
// and where the texture name starts.
const char *track_parse_billboard_spec(const char *spec, uint8_t rgb[3]);
