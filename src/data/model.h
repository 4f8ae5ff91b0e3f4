// model: text models in the ".zm" format (bike parts, riders, statues, props), a cache
// keyed by name with generation stamps, coarser levels of detail found beside a model
// as "_lod" files, per-vertex tangents, display lists, the POV-Ray mesh writer, and the
// CPU side of drawing (model_skin.cpp): the level of detail, environment coordinates and
// skinning. Drawing itself is the render layer's (render/model_gl.h).
// A Model is its first ModelPart: the first part carries the name, stamp, reflective
// flag and the chain of coarser levels. Each part is one allocation. Units: feet.
// Game thread only (display lists need the GL context).
#pragma once
#include <cstdint>

#include "util/record_owner.h"

struct VFile;

constexpr float MATERIAL_REFLECTIVE = -1.0f;  // drawn only in the reflection pass
constexpr float MATERIAL_EMISSIVE = -2.0f;    // lit only by its own colour

// What one model may hold: its parts, and its vertices and triangles over all parts
// (the largest shipped model has one part of 1986 vertices and 2264 triangles). A
// model past them is refused whole with one line; a part past them alone is corrupt.
enum {
    MODEL_MAX_PARTS = 256,
    MODEL_MAX_VERTICES = 1 << 20,
    MODEL_MAX_TRIANGLES = 1 << 21,
    MODEL_MAX_BONES = 64,
    // Coarser levels read beside one model: the shipped models have three; distances
    // double per level, so sixteen at whole steps reach from 1 ft to 32,768 ft, past
    // the far side of any track. Further "_lod" files are left out with one line.
    MODEL_MAX_LEVELS = 16,
};
// What one model file (a model or one of its levels) is charged beyond its parts:
// the allocator's rounding, the name kept, the GL's display-list blocks and the read
// itself. A file of a few bytes is not free: thousands of them cost seconds.
constexpr uint32_t MODEL_FILE_COST = 4096;
// Model files read since the start (models and levels; a measure for tests).
extern int64_t model_files_read;
// The model data one track load may take: between model_budget_begin and
// model_budget_end a model (each level of detail counts, each file with its
// MODEL_FILE_COST) whose parts would take the total past the budget is refused with
// one line, and so are the rest; at the end one line says how many more were
// refused. 128 MiB holds two models at the vertex and triangle bounds, or thousands of
// times what the default track's models take.
constexpr uint32_t MODEL_TRACK_BUDGET = 128u << 20;
void model_budget_begin(uint32_t bytes);
void model_budget_end(void);
// Bytes of model data counted against the open budget so far (0 without one).
uint32_t model_budget_used(void);

struct ModelPart {
    const char *name;       // the data-file name it was loaded under
    ModelPart *next;        // next part of the same model
    uint32_t generation;    // first part only
    int32_t reflective;     // shininess -1; first part: any part reflective
    uint32_t display_list;  // 0 when none
    int32_t vertex_count, triangle_count, bone_count;
    float red, green, blue;  // 0..1
    float brightness;        // 1 unless reflective/emissive
    float shininess;         // >= 0 exponent, or a MATERIAL_ code
    // With bones each of these three holds the drawn copy (rewritten by skinning)
    // followed by the rest copy.
    float *positions, *normals, *tangents;  // 3 per vertex
    float *texcoords;                       // u, v per vertex (v stored as 1 - v of the file)
    float *weights;                         // bone_count per vertex, summing to 1; null without bones
    int32_t *triangles;                     // 3 per triangle, each 0 .. vertex_count - 1
    float lod_distance;                     // first part: distance from which this level is used
    ModelPart *lod_next;                    // first part: next coarser level
    // First part: how far the farthest vertex (rest pose) of any part, and of any level
    // of a model_load model, lies from the model's origin.
    float radius;
};
using Model = ModelPart;

// Read by the cache; advanced by model_new_generation (race start, with the texture
// generation, on a track change). Written only here.
extern SK_DATA_WRITES uint32_t model_generation;
// A track change: models not loaded again from now on are stale for the next
// model_collect_garbage.
void model_new_generation(void);

// Level-of-detail settings, set by start-up from the run options.
extern float model_lod_bias, model_lod_scale;
// Lighting record colours that a self-lit part restores (set by the track's lighting).
extern float model_ambient[3], model_global_ambient[3];

// Calls up into the drawing side, filled once by start-up (render's
// model_gl_install_hooks). send_part sends one part's triangles to the GL; a load
// compiles it into each part's display list. Null: no display lists are compiled (a
// program without GL, or a test that draws nothing).
struct ModelHooks {
    void (*send_part)(const ModelPart *part);
};
extern ModelHooks model_hooks;

Model *model_load(const char *name);  // cached, with levels; null on failure
Model *model_read(const char *name);  // not cached, no levels
ModelPart *model_read_part(VFile *file, const char *name, int32_t bone_count);
void model_part_tangents(ModelPart *part);
void model_free_parts(ModelPart *first);
void model_free_lods(ModelPart *first_level);
void model_collect_garbage(void);
const char *model_name(const Model *model);
void model_write_pov_mesh(const Model *model, VFile *file);

// The CPU side of drawing (model_skin.cpp). eye and position are world points, rotation
// the model's 3 x 3 row-major rotation; bones: per bone a pivot (3), an offset (3), a
// matrix (9).
int model_has_reflective(const Model *model);
void model_part_skin(ModelPart *part, const float *pivots, const float *offsets, const float *matrices,
                     int32_t bone_count);
// The level of detail drawn at distance d from the camera.
const Model *model_pick_lod(const Model *model, float distance);
// Environment-map coordinates computed on the CPU for a reflective part.
void model_part_env_coords(ModelPart *part, const float eye[3], const float position[3],
                           const float rotation[9]);
