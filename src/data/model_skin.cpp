// Models on the CPU: the level of detail drawn at a distance, environment-map
// coordinates for a reflective part and skinning. Sending a part to the GL is the
// render layer's (render/model_gl.h).
#include "data/model.h"

#include <cmath>
#include "util/vec3.h"

// Prepares model data on the CPU without calling the GL: it chooses a detail level by distance,
// computes reflection coordinates and poses vertices by bones. The last two write into the part's
// own arrays, so they must run before the part is sent. The bias and scale steer only the level
// choice; the ambient colours are just stored here.
float model_lod_bias = 0.0f;
float model_lod_scale = 1.0f;
float model_ambient[3] = { 0.5f, 0.5f, 0.5f };
float model_global_ambient[3] = { 0.2f, 0.2f, 0.2f };
ModelHooks model_hooks = {};

namespace {

constexpr float INV_TWO_PI = (float)(1.0 / (2.0 * PI));

}  // namespace

// Levels are tried from near to far, and the first one out of reach ends the search, so their
// distances must rise along the chain. Null in gives null out.
const Model *model_pick_lod(const Model *model, float d)
{
    const Model *chosen = model;
    for (const ModelPart *l = model ? model->lod_next : nullptr; l; l = l->lod_next) {
        float at = l->lod_distance - model_lod_bias;
        // Raising the scale switches to later levels sooner: at scale 2 a threshold of 40 is
        // reached from distance 20.
        if (!(at <= 0.0f || model_lod_scale * d >= at)) break;
        chosen = l;
    }
    return chosen;
}

// Works in model coordinates up to the reflection, then rotates only the reflected direction to
// world axes, because the map is fixed to the world's up. The part's previous texture coordinates
// are lost.
void model_part_env_coords(ModelPart *p, const float eye[3], const float position[3], const float R[9])
{
    float dv[3] = { position[0] - eye[0], position[1] - eye[1], position[2] - eye[2] };
    float off[3];
    for (int j = 0; j < 3; j++) off[j] = R[j] * dv[0] + R[3 + j] * dv[1] + R[6 + j] * dv[2];
    for (int32_t i = 0; i < p->vertex_count; i++) {
        const float *pos = p->positions + 3 * i, *n = p->normals + 3 * i;
        float v[3] = { pos[0] + off[0], pos[1] + off[1], pos[2] + off[2] };
        float nv = dot3(n, v);
        float r[3] = { v[0] - 2 * nv * n[0], v[1] - 2 * nv * n[1], v[2] - 2 * nv * n[2] };
        float w[3];
        for (int k = 0; k < 3; k++) w[k] = R[3 * k] * r[0] + R[3 * k + 1] * r[1] + R[3 * k + 2] * r[2];
        normalise3(w);
        // Keeps acos within its domain when rounding pushes the component past 1.
        float y = clampf(w[1], -1.0f, 1.0f);
        float angle = std::acos(y);
        float h = std::sqrt(w[0] * w[0] + w[2] * w[2]);
        float *uv = p->texcoords + 2 * i;
        if (h > 0.0f && std::isfinite(h)) {
            float k = 1.0f / h;
            // Dividing by h leaves only the heading, and the angle sets the radius, which reaches
            // 0.5 straight down.
            uv[0] = w[0] * k * angle * INV_TWO_PI + 0.5f;
            uv[1] = w[2] * k * angle * INV_TWO_PI + 0.5f;
        } else {
            // Straight up is the map's centre; straight down any point of its rim.
            uv[0] = angle * INV_TWO_PI + 0.5f;
            uv[1] = 0.5f;
        }
    }
}

// Reads the second half of each array, the rest pose, and rewrites the first half. Nothing changes
// when the bone count differs from the part's.
void model_part_skin(ModelPart *p, const float *pivots, const float *offsets, const float *matrices,
                     int32_t bones)
{
    if (p->bone_count != bones || bones <= 0) return;
    int32_t V = p->vertex_count;
    const float *rest_pos = p->positions + 3 * V, *rest_nrm = p->normals + 3 * V,
                *rest_tan = p->tangents + 3 * V;
    for (int32_t i = 0; i < V; i++) {
        float *pos = p->positions + 3 * i, *nrm = p->normals + 3 * i, *tan = p->tangents + 3 * i;
        const float *rp = rest_pos + 3 * i, *rn = rest_nrm + 3 * i, *rt = rest_tan + 3 * i;
        const float *w = p->weights + (size_t)bones * i;
        // The sums below accumulate, so the last pose must be cleared first; a vertex without a
        // positive weight therefore ends at the origin.
        for (int c = 0; c < 3; c++) pos[c] = nrm[c] = tan[c] = 0.0f;
        for (int32_t k = 0; k < bones; k++) {
            if (!(w[k] > 0.0f)) continue;
            const float *m = matrices + 9 * k, *pv = pivots + 3 * k, *of = offsets + 3 * k;
            float d[3] = { rp[0] - pv[0], rp[1] - pv[1], rp[2] - pv[2] };
            for (int c = 0; c < 3; c++) {
                pos[c] += w[k] * (m[c] * d[0] + m[3 + c] * d[1] + m[6 + c] * d[2] + of[c]);
                // Normals and tangents are directions, so they take the rotation but neither pivot
                // nor offset.
                nrm[c] += w[k] * (m[c] * rn[0] + m[3 + c] * rn[1] + m[6 + c] * rn[2]);
                tan[c] += w[k] * (m[c] * rt[0] + m[3 + c] * rt[1] + m[6 + c] * rt[2]);
            }
        }
        normalise3(nrm);
        normalise3(tan);
    }
}

int model_has_reflective(const Model *model) { return model && model->reflective; }
