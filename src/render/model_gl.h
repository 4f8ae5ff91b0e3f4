// model_gl: drawing models — the lit pass, the reflection pass (CPU skinning and
// environment coordinates from data/model.h first where a part needs them) and the
// three ways of sending a part: its display list, client arrays, or immediate mode with
// --novertexarrays. eye and position are world points, rotation the model's 3 x 3
// row-major rotation; bones: per bone a pivot (3), an offset (3), a matrix (9).
// Game thread only, GL context current.
#pragma once
#include <cstdint>

struct ModelPart;
using Model = ModelPart;

extern int32_t model_gl_immediate_mode;  // "--novertexarrays"
// Counters of the frame statistics.
extern int32_t model_gl_triangles_drawn, model_gl_vertices_drawn;

// The GL state the lit pass draws models in: lighting on, blending by the fragment's
// alpha (translucent riders and ghosts), the texture modulated by the lit colour. The
// caller sets the material and the lights it wants on top.
void model_gl_lit_state(void);
void model_gl_draw_lit_skinned(const Model *model, const float eye[3], const float position[3],
                               const float rotation[9], const float *pivots, const float *offsets,
                               const float *matrices, int32_t bone_count);
void model_gl_draw(const Model *model, const float eye[3], const float position[3], const float rotation[9]);
void model_gl_draw_reflective_skinned(const Model *model, const float eye[3], const float position[3],
                                      const float rotation[9], const float *pivots, const float *offsets,
                                      const float *matrices, int32_t bone_count);
void model_gl_draw_reflective(const Model *model, const float eye[3], const float position[3],
                              const float rotation[9]);
void model_gl_draw_wireframe(const Model *model);
void model_gl_part_arrays(const ModelPart *part);
void model_gl_part_immediate(const ModelPart *part);

// Fills model_hooks: a load compiles its parts' display lists through model_gl_part_arrays.
void model_gl_install_hooks(void);
