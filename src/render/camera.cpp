// Projection, camera rotations, the helmet camera, keyframes and the ground height
// under a camera disc.
#include "render/camera.h"
#include "race/race.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/tavi_log.h"
#include "render/render.h"
#include "settings/cmdline.h"
#include "util/con.h"
#include "settings/settings.h"
#include "terrain/terrain.h"
#include "physics/physics_body.h"
#include "util/vec3.h"

// Sets the projection, builds camera rotations, places the first-person eye, edits the keyframe
// list and averages terrain height under a disc. The projection call leaves its half extents in
// two globals. The first-person path goes from a physics body to an eye and rotation, then to
// render_world. Keyframes live in one shared array kept in tick order; insertion maintains that
// order and deletion of the nearest relies on it.
float view_half_width = 1.0f, view_half_height = 0.75f;
GrowArray camera_keyframes;
CameraHooks camera_hooks;

namespace {

int32_t current_tick(void) { return race.tick; }

}  // namespace

// Half extents at distance 1 from the eye. With fov 90, a 4:3 screen gives 1 by 0.75 and a 16:9
// screen 1.333 by 0.75; both branches agree at exactly 4:3, so resizing causes no jump. Width and
// height must be above zero.
void cam_view_extents(float width, float height, float fov, float *half_width, float *half_height)
{
    const float a = width / height;
    // fov is the full angle in degrees, so dividing by 360 gives half of it in radians.
    const float t = tanf(fov * PI_F / 360.0f);
    if (a > 4.0f / 3.0f) {
        // Wider than 4:3 keeps the vertical extent a 4:3 screen would have.
        *half_height = t * 0.75f;
        *half_width = a * *half_height;
    } else {
        *half_width = t;
        *half_height = t * height / width;
    }
}

void render_set_projection(float width, float height, float fov)
{
    cam_view_extents(width, height, fov, &view_half_width, &view_half_height);
    glViewport(0, 0, (GLsizei)width, (GLsizei)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The extents hold at distance 1, so they are scaled by 0.25 to fit the near plane at 0.25.
    glFrustum(-view_half_width * 0.25, view_half_width * 0.25, -view_half_height * 0.25,
              view_half_height * 0.25, 0.25, 5000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Row-major, with the camera's axes in the columns. Zero pitch and yaw give diag(-1, 1, -1), a
// half turn about y, and not the identity.
void cam_matrix_from_pitch_yaw(float m[9], float pitch, float yaw)
{
    const float cy = cosf(yaw), sy = sinf(yaw), cp = cosf(pitch), sp = sinf(pitch);
    const float r[9] = { -cy, -sp * sy, -sy * cp, 0.0f, cp, -sp, sy, -sp * cy, -cy * cp };
    memcpy(m, r, sizeof r);
}

// Takes w first and does not normalise, so the quaternion must already have unit length for the
// result to be a pure rotation.
void cam_matrix_from_quat(float m[9], float w, float x, float y, float z)
{
    const float r[9] = { 1 - 2 * y * y - 2 * z * z, 2 * x * y - 2 * w * z,     2 * x * z + 2 * w * y,
                         2 * x * y + 2 * w * z,     1 - 2 * x * x - 2 * z * z, 2 * y * z - 2 * w * x,
                         2 * x * z - 2 * w * y,     2 * y * z + 2 * w * x,     1 - 2 * x * x - 2 * y * y };
    memcpy(m, r, sizeof r);
}

// Stored as x, y, z, w, with w last, unlike the argument order of cam_matrix_from_quat. Zero
// angles give the identity, so this differs from cam_matrix_from_pitch_yaw by that function's half
// turn about y.
void cam_quat_from_pitch_yaw(float q[4], float pitch, float yaw)
{
    const float cy = cosf(yaw * 0.5f), sy = sinf(yaw * 0.5f);
    const float cp = cosf(pitch * 0.5f), sp = sinf(pitch * 0.5f);
    q[0] = cy * sp;
    q[1] = sy * cp;
    q[2] = -sy * sp;
    q[3] = cy * cp;
}

// ---- First-person camera -------------------------------------------------------------

void cam_first_person_pose(const double pos[3], const double R[12], float eye[3], float rot[9],
                           float untilted[9])
{
    // Blends the eye's offset in the body's frame: 0 gives y 0.5 and z -0.4, 1 gives about 1.058
    // and -1.193, and 0.5 lands midway at about 0.779 and -0.797.
    const float h = (float)setting_first_person_height.value;
    const float local[3] = { 0.0f, 0.5f + (1.0583829879760742f - 0.5f) * h,
                             -0.4f + (-1.1933695077896118f + 0.4f) * h };
    for (int r = 0; r < 3; r++) {
        // R holds three rows of four values, so the index steps by 4 per row and the fourth column
        // is skipped.
        eye[r] = (float)(pos[r] + R[4 * r] * local[0] + R[4 * r + 1] * local[1] + R[4 * r + 2] * local[2]);
        for (int c = 0; c < 3; c++) untilted[3 * r + c] = (float)R[4 * r + c];
    }
    // Tilt the view down about the body's side axis.
    const float a = (float)(setting_first_person_angle.value * PI / 180.0);
    const float ca = cosf(a), sa = sinf(a);
    // Only the second and third columns mix; the first is the axis of the tilt and is copied. At
    // angle 0, rot equals untilted.
    for (int r = 0; r < 3; r++) {
        const float second = untilted[3 * r + 1], third = untilted[3 * r + 2];
        rot[3 * r] = untilted[3 * r];
        rot[3 * r + 1] = second * ca - third * sa;
        rot[3 * r + 2] = second * sa + third * ca;
    }
}

void cam_first_person_body_pose(dxBody *body, float eye[3], float rot[9], float untilted[9])
{
    const dReal *p = physics_body_position(body);
    const dReal *R = physics_body_rotation(body);
    const double pos[3] = { p[0], p[1], p[2] };
    double rot12[12];
    // ODE's dReal can be float or double depending on its build, so the values are copied one by
    // one into doubles.
    for (int k = 0; k < 12; k++) rot12[k] = R[k];
    cam_first_person_pose(pos, rot12, eye, rot, untilted);
}

void cam_render_first_person(dxBody *body, int32_t viewed_slot)
{
    if (!body) return;
    float eye[3], rot[9], untilted[9];
    cam_first_person_body_pose(body, eye, rot, untilted);
    if (command_line.print_orientation) {
        // Time is in seconds at 128 ticks each, so tick 64 prints 0.5. The axes are the first and
        // third columns before the tilt, so the angle setting does not affect them.
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", current_tick() * (1.0 / 128),
               eye[0], eye[1], eye[2], untilted[0], untilted[3], untilted[6], untilted[2], untilted[5],
               untilted[8]);
    }
    render_world(eye, rot, (float)setting_fov.value, viewed_slot);
}

// ---- Keyframes ------------------------------------------------------------------------

void cam_keyframes_init(void)
{
    grow_free(&camera_keyframes);
    grow_init(&camera_keyframes, (int32_t)sizeof(CameraKeyframe));
}

void cam_keyframes_free(void) { grow_free(&camera_keyframes); }

CameraKeyframe *cam_keyframe_insert(const float position[3], float yaw, float pitch, int32_t tick, float fov)
{
    GrowArray *a = &camera_keyframes;
    // Sets the array up on first use, so inserting needs no earlier call to cam_keyframes_init.
    if (a->element_size != (int32_t)sizeof(CameraKeyframe)) cam_keyframes_init();
    CameraKeyframe k;
    memcpy(k.position, position, sizeof k.position);
    cam_quat_from_pitch_yaw(k.rotation, pitch, yaw);
    k.fov = fov;
    k.tick = tick;
    // The search passes equal ticks, so a new keyframe goes after those already at its tick.
    int32_t at = 0;
    while (at < a->count && grow_item<CameraKeyframe>(a, at)->tick <= tick) at++;
    // Append (this grows the array when full), then move the new one into place.
    if (!grow_append(a, &k)) return nullptr;
    // Fetched after the append, because growing may move the storage.
    CameraKeyframe *items = grow_item<CameraKeyframe>(a, 0);
    // count already includes the new element: inserting at 1 among three old ones makes it 4, and
    // two are shifted. The shift overwrites the appended copy, so k is written again below.
    memmove(items + at + 1, items + at, (size_t)(a->count - 1 - at) * sizeof k);
    items[at] = k;
    return items + at;
}

CameraKeyframe *cam_keyframe_add(void)
{
    if (!camera_hooks.free_camera) {
        con_print("No free camera to record a keyframe from");
        return nullptr;
    }
    float pos[3], yaw, pitch;
    camera_hooks.free_camera(pos, &yaw, &pitch);
    return cam_keyframe_insert(pos, yaw, pitch, current_tick(), (float)setting_fov.value);
}

static void delete_at(int32_t i)
{
    GrowArray *a = &camera_keyframes;
    CameraKeyframe *items = grow_item<CameraKeyframe>(a, 0);
    // For the last element the length is zero and only the count drops.
    memmove(items + i, items + i + 1, (size_t)(a->count - 1 - i) * sizeof *items);
    a->count--;
}

void cam_keyframe_delete_nearest_at(int32_t now)
{
    GrowArray *a = &camera_keyframes;
    // A lone keyframe is removed however far away it is.
    if (a->count < 2) {
        a->count = 0;
        return;
    }
    int32_t next = 0;
    while (next < a->count && grow_item<CameraKeyframe>(a, next)->tick <= now) next++;
    if (next == a->count) {
        delete_at(a->count - 1);
    } else if (next == 0) {
        delete_at(0);
    } else {
        // Widened to 64 bits so that distant ticks cannot overflow the subtraction. At tick 120
        // between 100 and 140 both distances are 20, and the tie deletes the earlier one.
        const int64_t before = (int64_t)now - grow_item<CameraKeyframe>(a, next - 1)->tick;
        const int64_t after = (int64_t)grow_item<CameraKeyframe>(a, next)->tick - now;
        delete_at(before <= after ? next - 1 : next);
    }
}

void cam_keyframe_delete_nearest(void) { cam_keyframe_delete_nearest_at(current_tick()); }

// ---- Ground height under a disc ------------------------------------------------------------

float cam_average_ground_height(const Terrain *t, float x, float z, float r)
{
    const float s = t->spacing;
    const int32_t N = t->grid_size;
    // Grid range covering the disc's bounding square: x 10, r 3 and spacing 4 give columns 1 to 4,
    // at 4, 8, 12 and 16.
    const int32_t c0 = (int32_t)floorf((x - r) / s), c1 = (int32_t)ceilf((x + r) / s);
    const int32_t k0 = (int32_t)floorf((z - r) / s), k1 = (int32_t)ceilf((z + r) / s);
    auto height = [&](int32_t i, int32_t k) {
        // Samples beyond the terrain repeat its edge, so a disc partly or wholly outside still
        // gets a height.
        i = i < 0 ? 0 : i > N - 1 ? N - 1 : i;
        k = k < 0 ? 0 : k > N - 1 ? N - 1 : k;
        return t->heights[(size_t)k * N + i];
    };
    double sum = 0, weight = 0;
    for (int32_t k = k0; k <= k1; k++) {
        for (int32_t i = c0; i <= c1; i++) {
            const float dx = i * s - x, dz = k * s - z;
            const float d2 = dx * dx + dz * dz;
            // Full weight inside r, then a linear fall to 0 at r + s, so samples fade in and out
            // as the disc moves. With r 3 and s 4, a sample 6 away weighs 0.25.
            float w;
            if (d2 < r * r)
                w = 1.0f;
            else if (d2 < (r + s) * (r + s))
                w = (r + s - sqrtf(d2)) / s;
            else
                continue;
            sum += (double)w * height(i, k);
            weight += w;
        }
    }
    // Guards the division: when no sample got any weight, the height at the range's first corner
    // is returned.
    if (!(weight > 0)) return height(c0, k0);
    return (float)(sum / weight);
}
