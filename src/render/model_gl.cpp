// Model drawing: the lit and reflection passes and the three ways of sending a part
// (display list, client arrays, immediate mode). The caller sets the transform,
// textures, lights and program; this draws in model coordinates.
#include "render/model_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "data/model.h"
#include "platform/glcaps.h"

// Draws a model as a linked list of parts in two complementary passes: the lit pass takes the
// parts that are not reflective, the reflective pass the others. Both pick the level of detail
// from the same eye distance, so they agree on the list. A part has its material set and is
// skinned if there are bones, and then draw_part chooses how to send it. The public draw functions
// are thin entries to these passes, the unskinned ones passing zero bones.
int32_t model_gl_immediate_mode = 0;
int32_t model_gl_triangles_drawn = 0;
int32_t model_gl_vertices_drawn = 0;

namespace {

// Tangents go to the programs as texture coordinates of unit 1.
bool tangents_wanted(void)
{
    return gl_caps.has_fragment_shader && gl_caps.has_multitexture && texture_units >= 2;
}

void draw_part(const ModelPart *p)
{
    model_gl_triangles_drawn += p->triangle_count;
    model_gl_vertices_drawn += p->vertex_count;
    // A display list takes precedence even in immediate mode. It replays the vertices captured
    // when it was compiled, so later changes to the part's arrays do not show through it.
    if (p->display_list)
        glCallList(p->display_list);
    else if (model_gl_immediate_mode)
        model_gl_part_immediate(p);
    else
        model_gl_part_arrays(p);
}

// Relies on the state from model_gl_lit_state and the caller's lights. It sets specular and
// shininess for every part it draws, but ambient and diffuse only around emissive ones.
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
        // Makes the part glow evenly: with black diffuse and specular the direction of the lights
        // no longer matters, and light 0's ambient carries the part's own colour.
        if (emissive) {
            GLfloat own[4] = { p->red, p->green, p->blue, p->brightness };
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
            glLightfv(GL_LIGHT0, GL_AMBIENT, own);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
        } else {
            GLfloat specular[4] = { p->red, p->green, p->blue, p->brightness };
            // The GL rejects exponents above 128 and would keep the previous part's value, so the
            // range is held to 0.125 to 128: 200 becomes 128 and 0 becomes 0.125.
            float e = p->shininess < 0.125f ? 0.125f : p->shininess;
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, e > 128.0f ? 128.0f : e);
        }
        // Skinning modifies the part itself, hence the cast, and must come before the part is
        // sent. The model's data therefore holds the pose last drawn.
        if (bones > 0) model_part_skin(const_cast<ModelPart *>(p), pivots, offsets, matrices, bones);
        draw_part(p);
        // Later parts do not set these values themselves, so without restoring them they would be
        // lit with this part's glow and no diffuse light.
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
    const Model *level = model_pick_lod(model, d);
    for (const ModelPart *p = level; p; p = p->next) {
        if (p->shininess != MATERIAL_REFLECTIVE) continue;
        ModelPart *part = const_cast<ModelPart *>(p);
        // Without fragment shaders the reflection's texture coordinates are computed on the CPU,
        // and they depend on the eye, so they are redone for every draw.
        if (!gl_caps.has_fragment_shader) model_part_env_coords(part, eye, position, rotation);
        // Brightness scales the colour and alpha stays 1: red 0.5 at brightness 0.8 is sent as
        // 0.4. Blending and lighting are left as the caller set them.
        glColor4f(p->red * p->brightness, p->green * p->brightness, p->blue * p->brightness, 1.0f);
        if (bones > 0) model_part_skin(part, pivots, offsets, matrices, bones);
        draw_part(p);
    }
}

}  // namespace

// Also serves as the hook that compiles display lists. The GL reads the arrays while compiling, so
// a list includes tangents only if tangents_wanted() held at that moment.
void model_gl_part_arrays(const ModelPart *p)
{
    bool tangents = tangents_wanted();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, p->positions);
    glNormalPointer(GL_FLOAT, 0, p->normals);
    glTexCoordPointer(2, GL_FLOAT, 0, p->texcoords);
    if (tangents) {
        // Array calls for texture coordinates act on the selected unit, so unit 1 is switched off
        // and unit 0 selected again before the remaining arrays are disabled.
        gl_procs.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, p->tangents);
    }
    glDrawElements(GL_TRIANGLES, 3 * p->triangle_count, GL_UNSIGNED_INT, p->triangles);
    if (tangents) {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl_procs.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void model_gl_part_immediate(const ModelPart *p)
{
    bool tangents = tangents_wanted();
    glBegin(GL_TRIANGLES);
    for (int32_t i = 0; i < 3 * p->triangle_count; i++) {
        int32_t v = p->triangles[i];
        // The attributes must precede glVertex3fv, which emits the vertex with the values current
        // at that time.
        if (tangents) gl_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, p->tangents + 3 * v);
        glNormal3fv(p->normals + 3 * v);
        glTexCoord2fv(p->texcoords + 2 * v);
        glVertex3fv(p->positions + 3 * v);
    }
    glEnd();
}

void model_gl_lit_state(void)
{
    glEnable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// A null model draws nothing. The rotation is not used, since the caller's transform already
// places the model.
void model_gl_draw_lit_skinned(const Model *model, const float eye[3], const float position[3],
                               const float rotation[9], const float *pivots, const float *offsets,
                               const float *matrices, int32_t bones)
{
    (void)rotation;
    if (model) lit_pass(model, eye, position, pivots, offsets, matrices, bones);
}

void model_gl_draw(const Model *model, const float eye[3], const float position[3], const float rotation[9])
{
    model_gl_draw_lit_skinned(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

void model_gl_draw_reflective_skinned(const Model *model, const float eye[3], const float position[3],
                                      const float rotation[9], const float *pivots, const float *offsets,
                                      const float *matrices, int32_t bones)
{
    if (model) reflective_pass(model, eye, position, rotation, pivots, offsets, matrices, bones);
}

void model_gl_draw_reflective(const Model *model, const float eye[3], const float position[3],
                              const float rotation[9])
{
    model_gl_draw_reflective_skinned(model, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

// Outlines the first part only, without following next or choosing a level of detail, and leaves
// the counters unchanged. Triangle 2 uses indices 6, 7 and 8.
void model_gl_draw_wireframe(const Model *model)
{
    if (!model) return;
    const ModelPart *p = model;
    for (int32_t i = 0; i < p->triangle_count; i++) {
        glBegin(GL_LINE_LOOP);
        for (int c = 0; c < 3; c++) glVertex3fv(p->positions + 3 * p->triangles[3 * i + c]);
        glEnd();
    }
}

void model_gl_install_hooks(void) { model_hooks.send_part = model_gl_part_arrays; }
