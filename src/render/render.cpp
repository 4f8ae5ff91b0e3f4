// The world frame: props, sky, fog, sun, terrain, statues, billboards.
#include "render/model_gl.h"
#include "render/ground_gl.h"
#include "render/render.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/model.h"
#include "data/tex.h"
#include "platform/glcaps.h"
#include "render/camera.h"
#include "render/draw_bike.h"
#include "render/flare.h"
#include "render/shader.h"
#include "settings/settings.h"
#include "terrain/clod.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Draws one frame of the world and holds the counters describing it. render_world runs the passes
// in a fixed order: props and texture animations, sky, ground, riders, statues, billboards, a
// second rider pass, then flares. The GL state set between passes (depth function, fog, alpha
// test, matrix) is what ties them to that order. Billboards are first sorted into
// billboard_sort_list and then drawn from it, and statues go through render_statue once for the
// lit pass and again for the reflective one.
RenderStats render_stats;
float model_alpha = 1.0f;
int32_t render_width = 640, render_height = 480;

namespace {

// Tells more than what the driver can do: shader_startup clears has_fragment_shader when programs
// are switched off or fail to build, so false also means the fixed-function path was chosen.
bool programs_in_use(void) { return gl_caps.has_fragment_shader != 0; }

// Acts only when the texture differs, so calling it each frame with the same one does not restart
// the animation. Texture 0 stops the old animation and starts none.
void set_billboard_texture(int32_t index, uint32_t texture, int32_t tick)
{
    Billboard *b = grow_item<Billboard>(&billboards, index);
    if (!b || b->texture == texture) return;
    if (b->texture) tex_anim_stop(b->texture);
    b->texture = texture;
    if (texture) tex_anim_start(texture, tick);
}

// Step 2 of the frame: start flagger, lap board and corner flaggers.
void animate_props(const RenderRace &race)
{
    const TimingGates &g = timing_gates;
    const double t = race.tick * (1.0 / 128);
    // Rounded down to a whole second: board_tick 300 is 2.34 s and gives b = 2, so the flagger's
    // timings below count from second 2.
    const double b = floor(race.board_tick * (1.0 / 128));

    if (Billboard *bb = grow_item<Billboard>(&billboards, start_flagger.billboard)) {
        const StartFlagger &s = start_flagger;
        // A walk of no time is a step at b + 1, the limit of the division.
        double f = s.walk_time > 0 ? (t - (b + 1)) / s.walk_time : t < b + 1 ? 0.0 : 1.0;
        // Held within 0..1 so the flagger stands at the start before the walk and at the end after
        // it. With b = 2 and walk_time 4, t = 5 gives (5 - 3) / 4 = 0.5, halfway.
        f = f < 0 ? 0 : f > 1 ? 1 : f;
        bb->x = (float)(s.walk_start[0] + (s.walk_end[0] - s.walk_start[0]) * f);
        bb->z = (float)(s.walk_start[2] + (s.walk_end[2] - s.walk_start[2]) * f);
        // The walk's y values are heights above the ground, so x and z must already be set for the
        // terrain lookup.
        bb->y = (float)(s.walk_start[1] + (s.walk_end[1] - s.walk_start[1]) * f) +
                terrain_height_at(terrain, bb->x, bb->z);
        // Picks the texture by time since b: 0 until 0.1 s, 1 until 0.4 s, 2 until the walk starts
        // at 1 s, 3 while walking, 4 afterwards.
        const int k = t < b + 0.1 ? 0 : t < b + 0.4 ? 1 : t < b + 1 ? 2 : t < b + s.walk_time + 1 ? 3 : 4;
        set_billboard_texture(s.billboard, s.textures[k], race.tick);
    }

    if (grow_item<Billboard>(&billboards, lap_board_flagger.billboard) && race.leader_gates >= 0) {
        int32_t lap = 0;
        // The lap advances one gate early, hence the + 1. With 10 gates in the first lap and 8 in
        // a normal one, 8 gates passed is lap 0, 9 is lap 1 and 17 is (18 - 10) / 8 + 1 = 2.
        if (race.leader_gates + 1 >= g.first_lap_count && g.normal_lap_count > 0)
            lap = (race.leader_gates + 1 - g.first_lap_count) / g.normal_lap_count + 1;
        // The order settles short races: with final_lap 2 and halfway_lap 1, lap 1 matches both
        // middle tests and gets texture 2, not 1.
        const int k = lap >= race.final_lap       ? 3
                      : lap == race.final_lap - 1 ? 2
                      : lap == race.halfway_lap   ? 1
                                                  : 0;
        set_billboard_texture(lap_board_flagger.billboard, lap_board_flagger.textures[k], race.tick);
    }

    // race_use is rebuilt from nothing each time: cleared here, set for the gates of downed
    // riders, then read by the flaggers' loop below.
    for (int32_t i = 0; i < g.checkpoint_count; i++) g.checkpoints[i].race_use = 0;
    for (int32_t i = 0; i < race.downed_count; i++) {
        int32_t next = race.downed_gates[i];
        // Folds later laps onto the one normal lap stored in g.laps. With 10 first-lap and 8
        // normal gates, 27 becomes 10 + 17 % 8 = 11.
        if (next >= g.first_lap_count && g.normal_lap_count > 0)
            next = g.first_lap_count + (next - g.first_lap_count) % g.normal_lap_count;
        // Still needed after the fold: without normal laps nothing was folded, and the count may
        // lie past the end of g.laps.
        if (next < 0 || next >= g.first_lap_count + g.normal_lap_count) continue;
        int32_t cp = g.laps[next];
        // An entry may carry GATE_NO_SEGMENT added to its checkpoint index; taking it off leaves
        // the plain index.
        if (cp >= GATE_NO_SEGMENT) cp -= GATE_NO_SEGMENT;
        if (cp >= 0 && cp < g.checkpoint_count) g.checkpoints[cp].race_use = 1;
    }
    for (int32_t i = 0; i < flaggers.count; i++) {
        const Flagger *f = grow_item<Flagger>(&flaggers, i);
        bool flag = false;
        for (int32_t c : f->checkpoints)
            if (c >= 0 && c < g.checkpoint_count && g.checkpoints[c].race_use) flag = true;
        set_billboard_texture(f->billboard, flag ? f->flag_texture : f->normal_texture, race.tick);
    }
}

// Must run while the modelview matrix holds the camera's rotation alone, so that the box stays
// centred on the eye however far the camera moves.
void draw_sky(void)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    const float s = 2886.0f;
    // Corners of each face as seen from inside: top-left, bottom-left, bottom-right, top-right.
    static const int8_t faces[SKY_FACES][4][3] = {
        { { -1, 1, -1 }, { -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 } },  // north
        { { 1, 1, -1 }, { 1, -1, -1 }, { 1, -1, 1 }, { 1, 1, 1 } },      // east
        { { 1, 1, 1 }, { 1, -1, 1 }, { -1, -1, 1 }, { -1, 1, 1 } },      // south
        { { -1, 1, 1 }, { -1, -1, 1 }, { -1, -1, -1 }, { -1, 1, -1 } },  // west
        { { -1, 1, 1 }, { -1, 1, -1 }, { 1, 1, -1 }, { 1, 1, 1 } },      // up
    };
    // Inset by 1/128 from the image's borders, so that linear filtering does not blend in the
    // opposite edge and show seams between faces, given images at least 64 texels wide.
    static const float uv[4][2] = { { 1 / 128.f, 1 / 128.f },
                                    { 1 / 128.f, 127 / 128.f },
                                    { 127 / 128.f, 127 / 128.f },
                                    { 127 / 128.f, 1 / 128.f } };
    for (int f = 0; f < SKY_FACES; f++) {
        glBindTexture(GL_TEXTURE_2D, sky_textures[f]);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; k++) {
            glTexCoord2fv(uv[k]);
            glVertex3f(faces[f][k][0] * s, faces[f][k][1] * s, faces[f][k][2] * s);
        }
        glEnd();
    }
}

// GL transforms the light's position by the modelview matrix current at the call, so the view
// rotation must be loaded first.
void set_sun(void)
{
    float sun[3];
    ground_sun_direction(sun);
    const GLfloat global[4] = { lighting.global_ambient[0], lighting.global_ambient[1],
                                lighting.global_ambient[2], 1 };
    // w = 0 makes the light directional: the camera's translation does not affect it, only the
    // rotation.
    const GLfloat pos[4] = { sun[0], sun[1], sun[2], 0 };
    const GLfloat amb[4] = { lighting.ambient[0], lighting.ambient[1], lighting.ambient[2], 1 };
    const GLfloat col[4] = { lighting.sun_colour[0], lighting.sun_colour[1], lighting.sun_colour[2], 1 };
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, col);
    glLightfv(GL_LIGHT0, GL_SPECULAR, col);
}

void bind_counted(uint32_t texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    render_stats.texture_changes++;
}

// Binds (or unbinds) a map on a texture unit other than 0 and leaves unit 0 active.
void bind_unit(GLenum unit, uint32_t texture)
{
    gl_procs.glActiveTextureARB(unit);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        bind_counted(texture);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// ---- Billboards ------------------------------------------------------------------------

uint32_t *s_keys;  // per billboard, grown with the list
// Entries s_keys has room for. It drops to 0 when an allocation fails, so the next sort tries
// again.
int32_t s_key_capacity;

// Turns a depth into an unsigned key in steps of 1/1024, offset by 2^24 so that depths down to
// -16384 stay distinct: -2.5 gives 16777216 - 2560 = 16774656. Depths outside the range are
// clamped to the end keys.
uint32_t depth_key(double d)
{
    const double k = floor(d * 1024 + 16777216.0);
    return k < 0 ? 0 : k > 4294967295.0 ? 4294967295u : (uint32_t)k;
}

}  // namespace

// v points backward, out of the view, so a larger dot product means nearer to the camera, and keys
// below the camera's own are in front of it. Entries without a texture or with zero alpha are left
// out. Returns -1 with no billboards, a list too short, no memory or a vertical view; a count of 0
// is a valid, empty result.
int32_t render_sort_billboards(const float cam[3], const float v[3], float r[3])
{
    const int32_t count = billboards.count;
    // The list needs two halves of count entries: the result in the first, the radix sort's
    // scratch space in the second.
    if (count < 1 || billboard_sort_list.count < 2 * count) return -1;
    if (s_key_capacity < count) {
        // Freed rather than resized because the old keys are not needed: the loop below writes one
        // for each billboard.
        free(s_keys);
        s_keys = (uint32_t *)malloc((size_t)count * sizeof *s_keys);
        s_key_capacity = s_keys ? count : 0;
        if (!s_keys) return -1;
    }
    int32_t *list = grow_item<int32_t>(&billboard_sort_list, 0);
    int32_t *scratch = list + count;
    const uint32_t cut = depth_key((double)v[0] * cam[0] + (double)v[1] * cam[1] + (double)v[2] * cam[2]);
    const int32_t clods = count < DIRT_CLOD_COUNT ? count : DIRT_CLOD_COUNT;
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++) {
        Billboard *b = grow_item<Billboard>(&billboards, i);
        double d = (double)v[0] * b->x + (double)v[1] * b->y + (double)v[2] * b->z;
        // Clods sort as if nearer by their size so that they stay over the ground they fly over.
        if (i < clods) d += (double)b->size * b->aspect;
        const uint32_t key = depth_key(d);
        // A float cannot hold every integer above 2^24, so this copy may be rounded; the sort
        // reads the exact value in s_keys.
        b->sort_key = (float)key;
        s_keys[i] = key;
        if (b->texture && b->a && key < cut) list[n++] = i;
    }
    // Least-significant-digit radix sort, stable, farthest (smallest key) first.
    int32_t *from = list, *to = scratch;
    for (int pass = 0; pass < 4; pass++) {
        // Counting one place up makes the running sum give each digit's first output position.
        // Digits 0, 2, 0 end with buckets[0] = 0 and buckets[2] = 2, so the zeros fill places 0
        // and 1 and the two goes to place 2.
        int32_t buckets[257] = {};
        const int shift = pass * 8;
        for (int32_t k = 0; k < n; k++) buckets[((s_keys[from[k]] >> shift) & 255) + 1]++;
        for (int b = 0; b < 256; b++) buckets[b + 1] += buckets[b];
        for (int32_t k = 0; k < n; k++) to[buckets[(s_keys[from[k]] >> shift) & 255]++] = from[k];
        int32_t *swap = from;
        from = to;
        to = swap;
    }
    // Four passes are an even number of swaps, so the result is back in the first half. When n
    // equals count, this lands on the first scratch entry, which is no longer needed.
    list[n] = -1;
    float len = sqrtf(v[2] * v[2] + v[0] * v[0]);
    r[0] = v[2];
    r[1] = 0;
    r[2] = -v[0];
    // Looking straight up or down leaves no horizontal right direction, and dividing by zero would
    // spoil the corners.
    if (!(len > 0)) return -1;
    r[0] /= len;
    r[2] /= len;

    const int32_t look = billboard_optimize_lookahead;
    if (look > 1) {
        // The two bottom corners of a billboard in the ground plane, relative to the camera: plus
        // along r, minus against it.
        auto ends = [&](int32_t i, float plus[2], float minus[2]) {
            const Billboard *b = grow_item<Billboard>(&billboards, i);
            const float h = b->aspect * b->size / 2;
            plus[0] = b->x + r[0] * h - cam[0];
            plus[1] = b->z + r[2] * h - cam[2];
            minus[0] = b->x - r[0] * h - cam[0];
            minus[1] = b->z - r[2] * h - cam[2];
        };
        auto cross = [](const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; };
        // Pulls a later billboard of the same texture up behind U to save a texture change. With
        // look = 4, textures A B C A become A A B C, provided the last A overlaps neither B nor C
        // as seen from the camera. The moved entry is the next U, so a run can keep growing.
        for (int32_t U = 0; U < n; U++) {
            const uint32_t tex = grow_item<Billboard>(&billboards, list[U])->texture;
            int32_t k = 1;
            for (; k < look && U + k < n; k++)
                if (grow_item<Billboard>(&billboards, list[U + k])->texture == tex) break;
            // k = 1 means the neighbour already matches; the other two tests mean no match was
            // found within reach.
            if (k < 2 || k >= look || U + k >= n) continue;
            const int32_t W = list[U + k];
            float wp[2], wm[2];
            ends(W, wp, wm);
            bool overlaps = false;
            for (int32_t m = U + 1; m < U + k && !overlaps; m++) {
                float ip[2], im[2];
                ends(list[m], ip, im);
                // A negative cross product puts the first point to the right of the second, so
                // both being negative means the two spans overlap sideways. Height is ignored,
                // which can only refuse a move that would have been harmless.
                overlaps = cross(ip, wm) < 0 && cross(wp, im) < 0;
            }
            if (overlaps) continue;
            // Shifts the k - 1 entries between them back by one, over W's old place. The ranges
            // overlap, hence memmove.
            memmove(list + U + 2, list + U + 1, (size_t)(k - 1) * sizeof *list);
            list[U + 1] = W;
        }
    }
    return n;
}

void render_billboards(const float cam[3], const float rot[9])
{
    const float v[3] = { rot[2], rot[5], rot[8] };
    float r[3];
    const int32_t n = render_sort_billboards(cam, v, r);
    if (n < 0) return;
    const int32_t *list = grow_item<int32_t>(&billboard_sort_list, 0);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Billboards are tested against the scene's depth but write none, so their transparent parts
    // cannot hide what is drawn later.
    glDepthMask(GL_FALSE);
    uint32_t last = 0;
    bool open = false;
    int32_t drawn = 0;
    for (int32_t k = 0; list[k] >= 0; k++) {
        const Billboard *b = grow_item<Billboard>(&billboards, list[k]);
        if (b->texture != last || !open) {
            // A texture cannot be bound between glBegin and glEnd, so the open batch is closed
            // first.
            if (open) glEnd();
            bind_counted(b->texture);
            last = b->texture;
            glBegin(GL_QUADS);
            open = true;
        }
        // y is the bottom edge, size the height and aspect * size the width, so h is half the
        // width.
        const float h = b->aspect * b->size / 2;
        glColor4ub(b->r, b->g, b->b, b->a);
        glTexCoord2f(0, 1);
        glVertex3f(b->x - r[0] * h, b->y, b->z - r[2] * h);
        glTexCoord2f(1, 1);
        glVertex3f(b->x + r[0] * h, b->y, b->z + r[2] * h);
        glTexCoord2f(1, 0);
        glVertex3f(b->x + r[0] * h, b->y + b->size, b->z + r[2] * h);
        glTexCoord2f(0, 0);
        glVertex3f(b->x - r[0] * h, b->y + b->size, b->z - r[2] * h);
        drawn++;
    }
    if (open) glEnd();
    render_stats.billboards = drawn;
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

// ---- Statues ---------------------------------------------------------------------------------

void render_push_statue_transform(const Statue *s)
{
    // The rotation is stored by rows and GL reads columns, so the indices are swapped while
    // copying.
    GLfloat m[16] = {};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m[j * 4 + i] = s->rotation[i * 3 + j];
    m[15] = 1;
    glPushMatrix();
    glTranslatef(s->x, s->y, s->z);
    glMultMatrixf(m);
}

void render_statue(Statue *s, const float cam[3], int pass)
{
    const float dx = cam[0] - s->x, dy = cam[1] - s->y, dz = cam[2] - s->z;
    const float dist = sqrtf(dx * dx + dy * dy + dz * dz);
    const double detail = setting_model_detail.value;
    // At a detail of 10 or less, statues beyond 20 * detail^2 are skipped: 500 away at detail 5,
    // 2000 at detail 10. Above 10 there is no limit.
    if (detail <= 10 && dist > 20 * detail * detail) return;
    const float F = s->facing_distance;
    // Beyond its facing distance the statue turns about the vertical axis towards the camera. With
    // bias 0 and scale 1, F = 100 starts this past 100. The new rotation overwrites the stored
    // one, so the statue keeps its last heading when the camera comes closer.
    if (F != 0 &&
        (F - model_lod_bias) * (F - model_lod_bias) < (dist * model_lod_scale) * (dist * model_lod_scale)) {
        const float l = sqrtf(dx * dx + dz * dz);
        if (l > 0) {
            const float x = dx / l, z = dz / l;
            // Takes the model's +z axis to (x, 0, z), the level direction to the camera. Directly
            // above or below there is no such direction, and the old rotation stays.
            const float rot[9] = { z, 0, x, 0, 1, 0, -x, 0, z };
            memcpy(s->rotation, rot, sizeof rot);
        }
    }
    render_push_statue_transform(s);
    glColor4f(1, 1, 1, 1);
    const float pos[3] = { s->x, s->y, s->z };
    if (pass == 0)
        model_gl_draw(s->model, cam, pos, s->rotation);
    else
        model_gl_draw_reflective(s->model, cam, pos, s->rotation);
    glPopMatrix();
}

void render_statues(const float cam[3])
{
    // Normal maps go on unit 1 and specular maps on unit 2, so three units are needed; otherwise
    // the statues are drawn without these maps.
    const bool programs = programs_in_use() && gl_caps.has_multitexture && texture_units >= 3;
    if (programs_in_use()) shader_use(SHADER_LIT);
    model_gl_lit_state();
    glEnable(GL_LIGHT0);
    const GLfloat specular[4] = { 1, 1, 1, model_alpha };
    glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    uint32_t last = 0, last_normal = 0, last_specular = 0;
    bool units_used = false;
    for (int32_t i = 0; i < statues.count; i++) {
        Statue *s = grow_item<Statue>(&statues, i);
        if (!s->model || !s->texture) continue;
        if (s->texture != last) {
            bind_counted(s->texture);
            last = s->texture;
        }
        // The program depends only on which maps are present, so it is chosen again just when a
        // map changes.
        if (programs && (s->normal_map != last_normal || s->specular_map != last_specular)) {
            if (s->normal_map != last_normal) bind_unit(GL_TEXTURE1_ARB, s->normal_map);
            if (s->specular_map != last_specular) bind_unit(GL_TEXTURE2_ARB, s->specular_map);
            last_normal = s->normal_map;
            last_specular = s->specular_map;
            units_used = true;
            shader_use(shader_pick_lit(s->normal_map != 0, s->specular_map != 0));
        }
        render_statue(s, cam, 0);
    }
    // Leaves units 1 and 2 empty and disabled, so the maps do not carry over into later drawing.
    if (units_used) {
        bind_unit(GL_TEXTURE2_ARB, 0);
        bind_unit(GL_TEXTURE1_ARB, 0);
    }

    if (programs_in_use()) shader_use(SHADER_ENV);
    glDisable(GL_LIGHTING);
    // These factors add the reflection to the lit colour instead of covering it. The statue gets
    // the same transform as in the first pass, so its depths match under GL_LEQUAL.
    glBlendFunc(GL_ONE, GL_ONE);
    bind_counted(sky_env_texture);
    // Unit 1 was emptied above and SHADER_ENV is the plain variant, so the tracking starts from no
    // map again.
    last_normal = 0;
    units_used = false;
    for (int32_t i = 0; i < statues.count; i++) {
        Statue *s = grow_item<Statue>(&statues, i);
        if (!s->model || !s->texture || !model_has_reflective(s->model)) continue;
        if (programs && s->normal_map != last_normal) {
            bind_unit(GL_TEXTURE1_ARB, s->normal_map);
            shader_use(shader_pick_env(s->normal_map != 0));
            last_normal = s->normal_map;
            units_used = true;
        }
        render_statue(s, cam, 1);
    }
    if (units_used) bind_unit(GL_TEXTURE1_ARB, 0);
    glDisable(GL_BLEND);
    if (programs_in_use()) shader_use(SHADER_FIXED);
}

// ---- The frame -----------------------------------------------------------------------------------

void render_set_sun(void) { set_sun(); }

void render_world(const float cam[3], const float rot[9], float fov, int32_t viewed_slot)
{
    model_gl_triangles_drawn = 0;
    render_stats.billboards = 0;
    render_stats.texture_changes = 0;
    shader_changes = 0;

    // Zeroed because render_race_state fills nothing without a loaded track; the texture
    // animations then run at tick 0.
    RenderRace race = {};
    const bool racing = render_race_state(&race);
    if (racing && timing_gates.first_lap_count + timing_gates.normal_lap_count != 0) animate_props(race);
    tex_anim_update(race.tick);

    Terrain *t = terrain;
    // Stored before ground_gl_update, which is handed only the terrain and no camera of its own.
    memcpy(t->cam_pos, cam, sizeof t->cam_pos);
    t->cam_dir[0] = -rot[2];
    t->cam_dir[1] = -rot[5];
    t->cam_dir[2] = -rot[8];
    ground_gl_update(t);

    render_set_projection((float)render_width, (float)render_height, fov);
    GLfloat view[16] = {};
    // Copies the rows of rot into GL's columns, which loads the transpose. For a rotation that is
    // the inverse, as a view matrix needs.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) view[j * 4 + i] = rot[j * 3 + i];
    view[15] = 1;
    glLoadMatrixf(view);
    if (programs_in_use()) shader_set_envmat(rot);

    glEnable(GL_DEPTH_TEST);
    // The test stays enabled, with a function that passes everything, because GL writes no depth
    // while it is disabled.
    glDepthFunc(GL_ALWAYS);
    if (run_options.flat_shading) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
        draw_sky();
    }
    const bool fog = fog_density > 0;
    // Switched on after the sky, which is therefore drawn without fog.
    if (fog) glEnable(GL_FOG);

    // Held back until the sky is done; from here on coordinates are world positions.
    glTranslatef(-cam[0], -cam[1], -cam[2]);
    ground_gl_draw(t);
    // A software rasteriser bins the frame's triangles and fills pixels only once it is
    // handed them: passing the ground on now lets its threads fill the ground while the
    // riders and statues are still being sent, instead of all of it after the last one.
    glFlush();

    set_sun();
    // From here on things are hidden by what is nearer, and equal depths pass, which the statues'
    // reflective pass relies on.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Drops fragments with alpha below 0.75 for riders and statues. It is off again before the
    // billboards, whose soft edges are blended.
    glAlphaFunc(GL_GEQUAL, 0.75f);
    const int32_t before_riders = model_gl_triangles_drawn;
    draw_riders(cam, viewed_slot, 0);
    // The riders, likewise, are filled while the statues and billboards are sent.
    if (model_gl_triangles_drawn != before_riders) glFlush();
    render_statues(cam);
    glDisable(GL_ALPHA_TEST);
    if (billboards.count > 0) render_billboards(cam, rot);
    draw_riders(cam, viewed_slot, 1);
    model_alpha = 1.0f;
    if (programs_in_use()) shader_use(SHADER_FIXED);
    if (run_options.debug_level >= 2) render_debug_lines(cam);

    if (fog) glDisable(GL_FOG);
    // The flares get the camera as arguments and start from an identity matrix, with fog off and
    // no rejection by depth.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    flare_draw_all(cam, rot);

    // Read only now that the passes are done. The billboard and texture counts were kept in
    // render_stats as drawing went on.
    render_stats.ground_polygons = t->triangles_drawn;
    render_stats.decals = t->decals_drawn;
    render_stats.model_polygons = model_gl_triangles_drawn;
    render_stats.shader_changes = shader_changes;
}
