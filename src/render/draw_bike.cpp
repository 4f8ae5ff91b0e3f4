// draw_bike: the lit and environment passes of one bike and its rider.
#include "render/model_gl.h"
#include "render/draw_bike.h"
#include "render/bike_look.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <ode/ode.h>

#include <cmath>
#include <initializer_list>

#include "data/model.h"
#include "physics/physics_body.h"
#include "physics/bike.h"
#include "platform/glcaps.h"
#include "render/render.h"
#include "render/shader.h"
#include "robots/robot_rider.h"
#include "robots/lines.h"
#include "settings/settings.h"
#include "terrain/track.h"

namespace {

// Draws one bike and its rider in two passes: a lit pass with the look's textures, then an
// additive pass that lays the sky map over the reflective parts. draw_bike decides once which
// parts show and poses the rider, and both passes read that same record. Rigid parts push a body
// matrix and pop it after drawing, while skinned models take world-space bones instead. Texture
// units, shader and blend state are shared through GL, so a material has to be bound before the
// parts that use it, with unit 0 left active.
bool programs_in_use(void) { return gl_caps.has_fragment_shader != 0; }

void active_unit(GLenum unit)
{
    if (gl_caps.has_multitexture) gl_procs.glActiveTextureARB(unit);
}

// Binds a map on a unit other than 0 (0 disables the unit), leaving that unit active.
void unit_map(GLenum unit, uint32_t texture)
{
    active_unit(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (texture)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
}

// The pose of a body drawn from a copy (the rider's leaned pose).
void push_pose(const double p[3], const double R[12], float position[3], float rotation[9])
{
    // ODE keeps the rotation in rows of four with a padding column, while GL expects columns, so
    // the matrix is transposed on the way: R[4], row 1 of column 0, lands in m[1].
    GLdouble m[16] = {};
    for (int r = 0; r < 3; r++) {
        position[r] = (float)p[r];
        for (int c = 0; c < 3; c++) {
            rotation[3 * r + c] = (float)R[4 * r + c];
            m[4 * c + r] = R[4 * r + c];
        }
    }
    m[15] = 1;
    // The push stays open for the caller, who draws and then pops. Translation is multiplied in
    // before rotation, so a vertex is first turned about the body's origin and then moved.
    glPushMatrix();
    glTranslated(p[0], p[1], p[2]);
    glMultMatrixd(m);
}

void draw_part(const Bike *b, const Model *model, int body, const float eye[3], bool reflective)
{
    // The return comes before the push, so the pop at the end has a matrix to take off whenever it
    // is reached.
    if (!model || (reflective && !model_has_reflective(model))) return;
    float pos[3], rot[9];
    draw_push_body_transform(b->bodies[body], pos, rot);
    if (reflective)
        model_gl_draw_reflective(model, eye, pos, rot);
    else
        model_gl_draw(model, eye, pos, rot);
    glPopMatrix();
}

struct RiderDraw {
    RiderSkeleton skeleton;
    RiderPose pose;
    float position[3], rotation[9];  // the leaned rider body, single precision
    float head_position[3], head_rotation[9];
    const Model *body_model;
};

// No matrix is pushed here, because the bone origins and directions are already in world
// coordinates.
void draw_skinned(const Model *model, const RiderDraw &r, const float eye[3], bool reflective)
{
    const float *pivots = &r.skeleton.pivots[0][0];
    if (reflective)
        model_gl_draw_reflective_skinned(model, eye, r.position, r.rotation, pivots,
                                         &r.skeleton.offsets[0][0], &r.skeleton.matrices[0][0], RIDER_BONES);
    else
        model_gl_draw_lit_skinned(model, eye, r.position, r.rotation, pivots, &r.skeleton.offsets[0][0],
                                  &r.skeleton.matrices[0][0], RIDER_BONES);
}

// Call it only with the helmet flag set: without it the head pose has not been filled in and the
// model may be null.
void draw_helmet(const BikeLook *l, const RiderDraw &r, const float eye[3], bool reflective)
{
    GLfloat m[16] = {};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m[4 * j + i] = r.head_rotation[3 * i + j];
    m[15] = 1;
    glPushMatrix();
    glTranslatef(r.head_position[0], r.head_position[1], r.head_position[2]);
    glMultMatrixf(m);
    if (reflective)
        model_gl_draw_reflective(l->helmet_model, eye, r.head_position, r.head_rotation);
    else
        model_gl_draw(l->helmet_model, eye, r.head_position, r.head_rotation);
    glPopMatrix();
}

// Runs after the environment pass, which has switched lighting off and left the fixed pipeline in
// use, so glColor decides what is seen.
void debug_markers(const Bike *b)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    const RobotRider *robot = robot_rider_view(b);
    for (int32_t i = 0; i < robot->follow_line.count; i++) {
        const LineSample *s = grow_item<LineSample>(&robot->follow_line, i);
        const float p[3] = { s->x, s->y, s->z };
        const bool current = i == robot->follow_index;
        // The sign bit of the speed marks an air sample, so even -0.0 counts as one. The current
        // sample is white and gets the larger size, an air sample is bluish (0.5, 0.5, 1) and the
        // rest are grey.
        const bool air = std::signbit(s->speed);
        const float colour[3] = { current ? 1.0f : 0.5f, current ? 1.0f : 0.5f,
                                  current || air ? 1.0f : 0.5f };
        draw_debug_marker(p, colour, current ? 0.25f : 0.125f);
    }
    glEnd();
}

}  // namespace

void draw_push_body_transform(const void *body, float position[3], float rotation[9])
{
    dBodyID b = (dBodyID) const_cast<void *>(body);
    const dReal *p = physics_body_position(b), *R = physics_body_rotation(b);
    const double pd[3] = { p[0], p[1], p[2] };
    double Rd[12];
    for (int k = 0; k < 12; k++) Rd[k] = R[k];
    push_pose(pd, Rd, position, rotation);
}

void draw_bind_material(uint32_t texture, uint32_t normal_map, uint32_t specular_map)
{
    if (programs_in_use() && gl_caps.has_multitexture && texture_units >= 3) {
        // Units are set from 2 down to 0 because unit_map leaves its unit active and the last
        // glBindTexture has to reach unit 0. A specular map counts only together with a normal
        // map: with normal_map 0 and specular_map 7, unit 2 is disabled and shader_pick_lit gets
        // false twice.
        unit_map(GL_TEXTURE2_ARB, normal_map && specular_map ? specular_map : 0);
        unit_map(GL_TEXTURE1_ARB, normal_map);
        active_unit(GL_TEXTURE0_ARB);
        shader_use(shader_pick_lit(normal_map != 0, normal_map && specular_map));
    }
    glBindTexture(GL_TEXTURE_2D, texture);
}

void draw_bind_env_material(uint32_t normal_map)
{
    // Unit 0 is left alone because it holds the sky map for the whole environment pass. Without
    // the programs nothing changes here, and the fixed pipeline draws with that map.
    if (!(programs_in_use() && gl_caps.has_multitexture && texture_units >= 3)) return;
    unit_map(GL_TEXTURE1_ARB, normal_map);
    active_unit(GL_TEXTURE0_ARB);
    shader_use(shader_pick_env(normal_map != 0));
}

void draw_debug_marker(const float p[3], const float colour[3], float size)
{
    // A black 3 x 3 ft square at the point, in both windings so that culling keeps one.
    static const int8_t corners[4][2] = { { -1, -1 }, { -1, 1 }, { 1, 1 }, { 1, -1 } };
    glColor3f(0, 0, 0);
    for (int k = 0; k < 4; k++) glVertex3f(p[0] + 1.5f * corners[k][0], p[1], p[2] + 1.5f * corners[k][1]);
    for (int k = 3; k >= 0; k--) glVertex3f(p[0] + 1.5f * corners[k][0], p[1], p[2] + 1.5f * corners[k][1]);
    glColor3fv(colour);
    // size is a height offset, not a width: for a point at y = 10 and size 0.25 the coloured 2 x 2
    // ft squares lie at 10.25 and 9.75, and the black square shows as a half-foot rim.
    for (int level = 0; level < 2; level++) {
        const float y = p[1] + (level ? -size : size);
        for (int k = 0; k < 4; k++) glVertex3f(p[0] + corners[k][0], y, p[2] + corners[k][1]);
    }
}

namespace {

// What one bike's drawing decides once: which parts show, whether the shader programs
// are in use, and the rider's pose.
struct BikeDraw {
    Bike *b;
    const BikeLook *l;
    const float *eye;
    // full implies rider and helmet implies full, so the rider plate, drawn only when full, finds
    // the skeleton filled in.
    bool hidden, rider, full, helmet, programs;
    RiderDraw r;
};

void pose_rider(BikeDraw &d, int32_t mode)
{
    Bike *b = d.b;
    const BikeLook *l = d.l;
    RiderDraw &r = d.r;
    draw_rider_pose(b, &r.pose);
    for (int k = 0; k < 3; k++) {
        r.position[k] = (float)r.pose.position[k];
        for (int c = 0; c < 3; c++) r.rotation[3 * k + c] = (float)r.pose.rotation[4 * k + c];
    }
    // The first-person body is optional; a look without one shows the ordinary body in that mode.
    r.body_model = mode == DRAW_FP_BODY && l->rider_body_fp_model ? l->rider_body_fp_model
                                                                  : l->rider_body_model;
    if (d.rider) draw_rider_skeleton(b, &r.skeleton);
    d.helmet = d.full && l->helmet_model;
    if (d.helmet) draw_rider_head_pose(b, r.head_position, r.head_rotation);
}

void lit_pass(const BikeDraw &d)
{
    Bike *b = d.b;
    const BikeLook *l = d.l;
    const float *eye = d.eye;
    const RiderDraw &r = d.r;
    const bool hidden = d.hidden;
    model_gl_lit_state();
    // The rider's fade enters the lit pass through the alpha of the material.
    const GLfloat white[4] = { 1, 1, 1, model_alpha };
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);

    // A material stays bound until the next bind, so parts are grouped by texture. A part moved to
    // another group would be drawn with that group's maps.
    draw_bind_material(l->bike_tex.texture, l->bike_tex.normal_map, l->bike_tex.specular_map);
    draw_part(b, l->frame_model, BIKE_FRAME, eye, false);
    draw_part(b, l->fork_upper_model, BIKE_FORK_UPPER, eye, false);
    draw_part(b, l->fork_lower_model, BIKE_FORK_LOWER, eye, false);
    if (!hidden) draw_part(b, l->swingarm_model, BIKE_SWINGARM, eye, false);
    draw_bind_material(l->wheel_tex.texture, l->wheel_tex.normal_map, l->wheel_tex.specular_map);
    draw_part(b, l->front_wheel_model, BIKE_FRONT_WHEEL, eye, false);
    if (!hidden) draw_part(b, l->rear_wheel_model, BIKE_REAR_WHEEL, eye, false);
    if (d.rider && r.body_model) {
        draw_bind_material(l->gear_tex.texture, l->gear_tex.normal_map, l->gear_tex.specular_map);
        draw_skinned(r.body_model, r, eye, false);
    }
    if (d.helmet) {
        draw_bind_material(l->helmet_tex.texture, l->helmet_tex.normal_map, l->helmet_tex.specular_map);
        draw_helmet(l, r, eye, false);
    }
    // The zeros also clear whatever normal and specular maps the helmet or gear left on units 1
    // and 2.
    draw_bind_material(l->plate_texture, 0, 0);
    draw_part(b, l->front_plate_model, BIKE_FORK_UPPER, eye, false);
    draw_part(b, l->side_plates_model, BIKE_FRAME, eye, false);
    if (d.full && l->rider_plate_model) draw_skinned(l->rider_plate_model, r, eye, false);
}

// Binds the environment material for the first of the models with a reflective part.
void bind_env_group(std::initializer_list<const Model *> models, uint32_t normal)
{
    // This is the same reflective test that draw_part makes, so a group with nothing to draw
    // causes no shader change. Null entries are skipped.
    for (const Model *m : models)
        if (m && model_has_reflective(m)) {
            draw_bind_env_material(normal);
            return;
        }
}

// Additive, the sky's environment map on unit 0; leaves the fixed pipeline in use.
void environment_pass(const BikeDraw &d)
{
    Bike *b = d.b;
    const BikeLook *l = d.l;
    const float *eye = d.eye;
    const RiderDraw &r = d.r;
    const bool hidden = d.hidden, full = d.full;
    glDisable(GL_LIGHTING);
    const bool fading = model_alpha < 1.0f;
    if (fading) {
        // A fading rider's reflections fade with it and leave the depth alone, so that
        // they do not cover the rider's own lit pass or what lies behind.
        glBlendColor(0, 0, 0, model_alpha);
        // The constant alpha scales what is added: at model_alpha 0.25 a quarter of the reflection
        // goes on top of the picture.
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ONE);
        glDepthMask(GL_FALSE);
    } else {
        glBlendFunc(GL_ONE, GL_ONE);
    }
    if (d.programs) {
        unit_map(GL_TEXTURE2_ARB, 0);
        active_unit(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, sky_env_texture);
    // Parts hidden in first person are passed as null, so they cannot cause a bind for models that
    // will not be drawn.
    bind_env_group({ l->frame_model, l->fork_upper_model, hidden ? nullptr : l->fork_lower_model,
                     hidden ? nullptr : l->swingarm_model },
                   l->bike_tex.normal_map);
    draw_part(b, l->frame_model, BIKE_FRAME, eye, true);
    draw_part(b, l->fork_upper_model, BIKE_FORK_UPPER, eye, true);
    if (!hidden) {
        draw_part(b, l->fork_lower_model, BIKE_FORK_LOWER, eye, true);
        draw_part(b, l->swingarm_model, BIKE_SWINGARM, eye, true);
        bind_env_group({ l->front_wheel_model, l->rear_wheel_model }, l->wheel_tex.normal_map);
        draw_part(b, l->front_wheel_model, BIKE_FRONT_WHEEL, eye, true);
        draw_part(b, l->rear_wheel_model, BIKE_REAR_WHEEL, eye, true);
    }
    if (d.rider && r.body_model && model_has_reflective(r.body_model)) {
        draw_bind_env_material(l->gear_tex.normal_map);
        draw_skinned(r.body_model, r, eye, true);
    }
    if (d.helmet && model_has_reflective(l->helmet_model)) {
        draw_bind_env_material(l->helmet_tex.normal_map);
        draw_helmet(l, r, eye, true);
    }
    bind_env_group({ l->front_plate_model, l->side_plates_model, full ? l->rider_plate_model : nullptr }, 0);
    draw_part(b, l->front_plate_model, BIKE_FORK_UPPER, eye, true);
    draw_part(b, l->side_plates_model, BIKE_FRAME, eye, true);
    if (full && l->rider_plate_model && model_has_reflective(l->rider_plate_model))
        draw_skinned(l->rider_plate_model, r, eye, true);

    // Depth writes must come back on, or later draws and depth clears would leave the depth buffer
    // unchanged.
    if (fading) glDepthMask(GL_TRUE);
    if (d.programs) {
        // A normal map from the last reflective part may still be on unit 1, where it would carry
        // over into whatever is drawn next.
        unit_map(GL_TEXTURE1_ARB, 0);
        active_unit(GL_TEXTURE0_ARB);
        shader_use(SHADER_FIXED);
    }
}

}  // namespace

void draw_bike(Bike *b, int32_t mode, const float eye[3])
{
    BikeDraw d;
    d.b = b;
    // Without a look (a bike no race start seated) there is nothing to draw it with.
    d.l = bike_look_of(b);
    if (!d.l) return;
    d.eye = eye;
    // In first person the swingarm, the rear wheel and several reflections are left out; a nonzero
    // crash_timer brings them back.
    d.hidden = mode != DRAW_FULL && b->crash_timer == 0;
    d.rider = mode != DRAW_FP_HIDDEN;
    d.full = mode == DRAW_FULL;
    d.programs = programs_in_use() && gl_caps.has_multitexture && texture_units >= 3;
    // Has to come before both passes, since it fills in the rider pose, the skeleton and the
    // helmet flag they read.
    pose_rider(d, mode);
    lit_pass(d);
    environment_pass(d);
    if (run_options.debug_level >= 2) debug_markers(b);
}
