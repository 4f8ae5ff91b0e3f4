// Model drawing: level choice, the lit and reflection passes, CPU skinning and the
// three ways of sending a part (display list, client arrays, immediate mode). The
// caller sets the transform, textures, lights and program; this draws in model
// coordinates.
#include "data/model.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "platform/glcaps.h"

// Draws a model in two separate passes, one for ordinary and emissive parts and one for reflective
// parts. Each pass measures the distance from eye to model, lets model_pick_lod choose a detail
// level, then walks that level's parts, skinning them when bones are given and sending them
// through draw_part. Skinning and reflection coordinates are written into the part's own arrays,
// so a part must be prepared and sent before the same model is posed again. The settings below are
// shared by the draws, and light 0's ambient is put back from them after an emissive part.
float model_lod_bias = 0.0f;
float model_lod_scale = 1.0f;
int32_t model_immediate_mode = 0;
float model_ambient[3] = { 0.5f, 0.5f, 0.5f };
float model_global_ambient[3] = { 0.2f, 0.2f, 0.2f };
// Running totals: draw_part adds to them and nothing in this file sets them back to zero.
int32_t model_triangles_drawn = 0;
int32_t model_vertices_drawn = 0;

namespace {

constexpr float INV_TWO_PI = 0.15915494309189535f;

// Tangents go to the programs as texture coordinates of unit 1.
bool tangents_wanted(void)
{
    // Both senders ask here, so client arrays and immediate mode agree on whether unit 1 receives
    // data.
    return gl_caps.has_fragment_shader && gl_caps.has_multitexture && texture_units >= 2;
}

// A vector of zero or non-finite length is left as it was instead of being divided.
void normalise(float *v)
{
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f && std::isfinite(l)) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}

// A display list takes precedence even when model_immediate_mode is set; client arrays are the
// fallback.
void draw_part(const ModelPart *p)
{
    model_triangles_drawn += p->triangle_count;
    model_vertices_drawn += p->vertex_count;
    if (p->display_list)
        glCallList(p->display_list);
    else if (model_immediate_mode)
        model_part_draw_immediate(p);
    else
        model_part_draw_arrays(p);
}

void lit_pass(const Model *model, const float eye[3], const float position[3], const float *pivots,
              const float *offsets, const float *matrices, int32_t bones)
{
    float d = std::sqrt((position[0] - eye[0]) * (position[0] - eye[0]) +
                        (position[1] - eye[1]) * (position[1] - eye[1]) +
                        (position[2] - eye[2]) * (position[2] - eye[2]));
    const Model *level = model_pick_lod(model, d);
    static const GLfloat black[4] = { 0, 0, 0, 1 }, white[4] = { 1, 1, 1, 1 };
    for (const ModelPart *p = level; p; p = p->next) {
        if (p->shininess == MATERIAL_REFLECTIVE) continue;
        bool emissive = p->shininess == MATERIAL_EMISSIVE;
        if (emissive) {
            GLfloat own[4] = { p->red, p->green, p->blue, p->brightness };
            // With the global ambient and the diffuse and specular materials black, the part's
            // colour comes in through light 0's ambient term, so the direction of the lights does
            // not shade it.
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
            glLightfv(GL_LIGHT0, GL_AMBIENT, own);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
        } else {
            GLfloat specular[4] = { p->red, p->green, p->blue, p->brightness };
            // GL rejects a shininess outside 0 to 128 and would keep the previous part's value, so
            // the exponent is held between 0.125 and 128.
            float e = p->shininess < 0.125f ? 0.125f : p->shininess;
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, e > 128.0f ? 128.0f : e);
        }
        // The cast is needed because skinning overwrites the drawn vertices inside the shared
        // model. They keep this pose until the next skinning, so instances of one model must be
        // skinned and drawn in turn.
        if (bones > 0) model_part_skin(const_cast<ModelPart *>(p), pivots, offsets, matrices, bones);
        draw_part(p);
        // Only the state that the ordinary branch does not set itself is restored here; specular
        // and shininess are replaced by the next part anyway.
        if (emissive) {
            GLfloat global[4] = { model_global_ambient[0], model_global_ambient[1], model_global_ambient[2],
                                  1.0f };
            GLfloat ambient[4] = { model_ambient[0], model_ambient[1], model_ambient[2], 1.0f };
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
            glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        }
    }
}

void reflective_pass(const Model *model, const float eye[3], const float position[3], const float rotation[9],
                     const float *pivots, const float *offsets, const float *matrices, int32_t bones)
{
    float d = std::sqrt((position[0] - eye[0]) * (position[0] - eye[0]) +
                        (position[1] - eye[1]) * (position[1] - eye[1]) +
                        (position[2] - eye[2]) * (position[2] - eye[2]));
    // The same distance formula as in lit_pass gives the same level for the same eye and position,
    // so the two passes together cover one level without mixing two.
    const Model *level = model_pick_lod(model, d);
    for (const ModelPart *p = level; p; p = p->next) {
        if (p->shininess != MATERIAL_REFLECTIVE) continue;
        ModelPart *part = const_cast<ModelPart *>(p);
        // These coordinates depend on the eye and the model's rotation, so they are recomputed for
        // every draw and replace the part's texture coordinates.
        if (!gl_caps.has_fragment_shader) model_part_env_coords(part, eye, position, rotation);
        glColor4f(p->red * p->brightness, p->green * p->brightness, p->blue * p->brightness, 1.0f);
        if (bones > 0) model_part_skin(part, pivots, offsets, matrices, bones);
        draw_part(p);
    }
}

}  // namespace

// Walks the lod_next chain and keeps the last level whose threshold is reached. The walk stops at
// the first failure, so levels must be linked in order of rising lod_distance. A null model gives
// null.
const Model *model_pick_lod(const Model *model, float d)
{
    const Model *chosen = model;
    for (const ModelPart *l = model ? model->lod_next : nullptr; l; l = l->lod_next) {
        // With lod_distance 50, bias 10 and scale 1 the level starts at 40, so a distance of 45
        // selects it. A bias of 50 or more brings the threshold to zero or below and selects it at
        // any distance.
        float at = l->lod_distance - model_lod_bias;
        // Written as a negation so that a NaN distance ends the walk at any positive threshold and
        // keeps the more detailed level.
        if (!(at <= 0.0f || model_lod_scale * d >= at)) break;
        chosen = l;
    }
    return chosen;
}

// Reflects the line of sight at each vertex and maps the world direction onto a round map centred
// on straight up. Normals must have unit length for the reflection to hold. R is a row-major
// rotation from model to world.
void model_part_env_coords(ModelPart *p, const float eye[3], const float position[3], const float R[9])
{
    float dv[3] = { position[0] - eye[0], position[1] - eye[1], position[2] - eye[2] };
    float off[3];
    // Multiplying by the transpose of R undoes the rotation, which turns the eye-to-model vector
    // into model coordinates once instead of rotating every vertex.
    for (int j = 0; j < 3; j++) off[j] = R[j] * dv[0] + R[3 + j] * dv[1] + R[6 + j] * dv[2];
    for (int32_t i = 0; i < p->vertex_count; i++) {
        const float *pos = p->positions + 3 * i, *n = p->normals + 3 * i;
        float v[3] = { pos[0] + off[0], pos[1] + off[1], pos[2] + off[2] };
        float nv = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
        float r[3] = { v[0] - 2 * nv * n[0], v[1] - 2 * nv * n[1], v[2] - 2 * nv * n[2] };
        float w[3];
        for (int k = 0; k < 3; k++) w[k] = R[3 * k] * r[0] + R[3 * k + 1] * r[1] + R[3 * k + 2] * r[2];
        normalise(w);
        // Rounding can leave a unit vector's component slightly beyond 1, where acos would return
        // NaN.
        float y = w[1] < -1.0f ? -1.0f : (w[1] > 1.0f ? 1.0f : w[1]);
        float angle = std::acos(y);
        float h = std::sqrt(w[0] * w[0] + w[2] * w[2]);
        float *uv = p->texcoords + 2 * i;
        if (h > 0.0f && std::isfinite(h)) {
            float k = 1.0f / h;
            // The distance from the map's centre is the angle from straight up over two pi. A
            // horizontal direction (1, 0, 0) has angle pi/2, giving 0.25 + 0.5 = 0.75 across and
            // 0.5 down.
            uv[0] = w[0] * k * angle * INV_TWO_PI + 0.5f;
            uv[1] = w[2] * k * angle * INV_TWO_PI + 0.5f;
        } else {
            // Straight up is the map's centre; straight down any point of its rim.
            uv[0] = angle * INV_TWO_PI + 0.5f;
            uv[1] = 0.5f;
        }
    }
}

// Blends each vertex from its rest pose, bone by bone, into the arrays that are drawn. Starting
// from the rest copy each time keeps errors from building up over frames.
void model_part_skin(ModelPart *p, const float *pivots, const float *offsets, const float *matrices,
                     int32_t bones)
{
    // On a bone count mismatch the part keeps the vertices it already has; going on would read the
    // weights with the wrong row length.
    if (p->bone_count != bones || bones <= 0) return;
    int32_t V = p->vertex_count;
    // Each array holds 2 * V entries: the drawn vertices first, then the untouched rest pose.
    const float *rest_pos = p->positions + 3 * V, *rest_nrm = p->normals + 3 * V,
                *rest_tan = p->tangents + 3 * V;
    for (int32_t i = 0; i < V; i++) {
        float *pos = p->positions + 3 * i, *nrm = p->normals + 3 * i, *tan = p->tangents + 3 * i;
        const float *rp = rest_pos + 3 * i, *rn = rest_nrm + 3 * i, *rt = rest_tan + 3 * i;
        const float *w = p->weights + (size_t)bones * i;
        for (int c = 0; c < 3; c++) pos[c] = nrm[c] = tan[c] = 0.0f;
        for (int32_t k = 0; k < bones; k++) {
            if (!(w[k] > 0.0f)) continue;
            const float *m = matrices + 9 * k, *pv = pivots + 3 * k, *of = offsets + 3 * k;
            // The vertex is turned about the bone's pivot, and the offset then places the result,
            // so an offset equal to the pivot with an identity matrix leaves the vertex at rest.
            float d[3] = { rp[0] - pv[0], rp[1] - pv[1], rp[2] - pv[2] };
            for (int c = 0; c < 3; c++) {
                // Weights are used as given, so they must sum to 1 for a position to keep its
                // scale. Weights 0.25 and 0.75 on x results 0 and 4 give 3.
                pos[c] += w[k] * (m[c] * d[0] + m[3 + c] * d[1] + m[6 + c] * d[2] + of[c]);
                nrm[c] += w[k] * (m[c] * rn[0] + m[3 + c] * rn[1] + m[6 + c] * rn[2]);
                tan[c] += w[k] * (m[c] * rt[0] + m[3 + c] * rt[1] + m[6 + c] * rt[2]);
            }
        }
        // A blend of differently turned unit vectors comes out shorter than 1, so the length is
        // restored.
        normalise(nrm);
        normalise(tan);
    }
}

// Expects client texture unit 0 to be active on entry and leaves it active, with the arrays used
// here disabled.
void model_part_draw_arrays(const ModelPart *p)
{
    bool tangents = tangents_wanted();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p->positions);
    glNormalPointer(GL_FLOAT, 0, p->normals);
    glTexCoordPointer(2, GL_FLOAT, 0, p->texcoords);
    if (tangents) {
        gl_procs.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, p->tangents);
    }
    glDrawElements(GL_TRIANGLES, 3 * p->triangle_count, GL_UNSIGNED_INT, p->triangles);
    // Unit 1's array is disabled while that unit is still selected; switching back first would
    // disable unit 0's array and leave unit 1 reading these tangents in later draws.
    if (tangents) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl_procs.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void model_part_draw_immediate(const ModelPart *p)
{
    bool tangents = tangents_wanted();
    glBegin(GL_TRIANGLES);
    for (int32_t i = 0; i < 3 * p->triangle_count; i++) {
        int32_t v = p->triangles[i];
        // The attributes must come before glVertex3fv, which emits the vertex with whatever values
        // are current.
        if (tangents) gl_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, p->tangents + 3 * v);
        glNormal3fv(p->normals + 3 * v);
        glTexCoord2fv(p->texcoords + 2 * v);
        glVertex3fv(p->positions + 3 * v);
    }
    glEnd();
}

void model_draw_lit_skinned(const Model *model, const float eye[3], const float position[3],
                            const float rotation[9], const float *pivots, const float *offsets,
                            const float *matrices, int32_t bones)
{
    (void)rotation;
    if (model) lit_pass(model, eye, position, pivots, offsets, matrices, bones);
}

void model_draw(const Model *model, const float eye[3], const float position[3], const float rotation[9])
{
    // With zero bones the passes never skin, so the null pose pointers are not read.
    model_draw_lit_skinned(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

void model_draw_reflective_skinned(const Model *model, const float eye[3], const float position[3],
                                   const float rotation[9], const float *pivots, const float *offsets,
                                   const float *matrices, int32_t bones)
{
    if (model) reflective_pass(model, eye, position, rotation, pivots, offsets, matrices, bones);
}

void model_draw_reflective(const Model *model, const float eye[3], const float position[3],
                           const float rotation[9])
{
    model_draw_reflective_skinned(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

// Reads the flag on the model's head and does not search the parts.
int model_has_reflective(const Model *model) { return model && model->reflective; }

void model_draw_wireframe(const Model *model)
{
    if (!model) return;
    // Outlines the triangles of the head part alone, without following next, and leaves the
    // drawing totals unchanged.
    const ModelPart *p = model;
    for (int32_t i = 0; i < p->triangle_count; i++) {
        glBegin(GL_LINE_LOOP);
        for (int c = 0; c < 3; c++) glVertex3fv(p->positions + 3 * p->triangles[3 * i + c]);
        glEnd();
    }
}
