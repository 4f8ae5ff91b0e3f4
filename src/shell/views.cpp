// views: chase, free and keyframe cameras, the Tab cycle and the camera controls.
#include "shell/views.h"
#include "util/vec3.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

#include "editor/edit_state.h"
#include "physics/physics_body.h"
#include "physics/bike.h"
#include "physics/physics_world.h"
#include "race/race.h"
#include "render/camera.h"
#include "render/render.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "shell/control.h"
#include "shell/loop.h"
#include "sound/engsnd.h"
#include "terrain/terrain.h"
#include "util/con.h"
#include "util/grow.h"

// Turns the viewed slot's bike, the free camera or the recorded keyframes into an eye position, a
// 3x3 rotation and a field of view. The per-step controls change chase_camera and free_camera, and
// view_camera later reads them without stepping them. Drawing and the sound listener both go
// through view_camera, so the picture and the sound share one pose. Posing a local chase camera
// also writes s_last_direction, so each such call can affect the next. view_init resets all of
// this state.
ChaseCamera chase_camera = { { 0.0f, 2.52f, 0.52f }, 0.0f, 5.0f, 10.0f };
FreeCamera free_camera;
int32_t keyframe_playback;

namespace {

// The last horizontal direction of a local chase camera, kept for a frame axis that
// has none (standing vertical while the bike is slow).
float s_last_direction[2] = { 0.0f, 1.0f };

float wrap(float a)
{
    // An infinite angle would keep the loops below running for ever, since taking 2 pi from
    // infinity leaves infinity. A finite 3.5 becomes about -2.78.
    if (!std::isfinite(a)) return 0.0f;
    while (a > PI_F) a -= 2 * PI_F;
    while (a < -PI_F) a += 2 * PI_F;
    return a;
}

float ground_height(float x, float z)
{
    // Without a height map the ground counts as height 0, so the callers' clearances are then
    // measured from there.
    return terrain && terrain->heights ? cam_average_ground_height(terrain, x, z, 10.0f) : 0.0f;
}

// Moves rate toward target by at most step without crossing it.
float approach(float rate, float target, float step)
{
    // With target 0 and step 2, a rate of 5 goes to 3, then 1, then exactly 0.
    float e = rate - target;
    if (e > step)
        e -= step;
    else if (e < -step)
        e += step;
    else
        e = 0.0f;
    return e + target;
}

// Null for a slot out of range as well as for an empty one, so callers need a single test.
Bike *viewed_bike(void)
{
    if (viewed_slot < 0 || viewed_slot >= MAX_RIDERS) return nullptr;
    return race.bikes[viewed_slot];
}

int viewed_local(void)
{
    return viewed_slot >= 0 && viewed_slot < MAX_RIDERS && race.bikes[viewed_slot] &&
           race.kinds[viewed_slot] == RIDER_LOCAL;
}

void free_camera_place(const float position[3])
{
    // Only the position is replaced; yaw, pitch, their rates and the speed carry on from before.
    memcpy(free_camera.position, position, sizeof free_camera.position);
}

void free_camera_read(float position[3], float *yaw, float *pitch)
{
    memcpy(position, free_camera.position, sizeof free_camera.position);
    *yaw = free_camera.yaw;
    *pitch = free_camera.pitch;
}

}  // namespace

void view_init(void)
{
    chase_camera = ChaseCamera{ { 0.0f, 2.52f, 0.52f }, 0.0f, 5.0f, 10.0f };
    if (command_line.chase_center_set)
        memcpy(chase_camera.target, command_line.chase_center, sizeof chase_camera.target);
    free_camera = FreeCamera{};
    keyframe_playback = 0;
    s_last_direction[0] = 0.0f;
    s_last_direction[1] = 1.0f;
}

void view_tab(LoopState *ls)
{
    switch (ls->view) {
    case VIEW_FIRST_PERSON:
        ls->view = command_line.editor ? VIEW_EDITOR : VIEW_CHASE;
        if (ls->view == VIEW_EDITOR) edit_enter();
        break;
    case VIEW_CHASE: ls->view = VIEW_FREE; break;
    case VIEW_FREE: ls->view = VIEW_FIRST_PERSON; break;
    case VIEW_EDITOR:
        view_leave_editor();
        ls->view = VIEW_CHASE;
        break;
    default: break;
    }
}

void view_leave_editor(void)
{
    // The terrain is completed first, because the lift has to work against the finished ground.
    if (terrain) terrain_complete_update(terrain);
    // The edited ground may now cover a bike: lift each one clear of it.
    physics_lift_clear_of_ground(race.bikes, MAX_RIDERS);
}

void view_chase_pose(const Bike *bike, int local, float eye[3], float rot[9])
{
    dBodyID frame = bike->bodies[BIKE_FRAME];
    const float *t = chase_camera.target;
    dVector3 p;
    physics_body_to_world(frame, t[0], t[1], t[2], p);
    const float P[3] = { (float)p[0], (float)p[1], (float)p[2] };
    float ox, oz, height, distance;
    if (local) {
        const dReal *R = physics_body_rotation(frame);
        // The rotation is stored in rows of four, so elements 2 and 10 are the x and z of the
        // frame's third axis; negated, they give the horizontal part of its forward direction.
        float dx = (float)-R[2], dz = (float)-R[10];
        const dReal *lv = physics_body_velocity(frame);
        const float vx = (float)lv[0], vz = (float)lv[2];
        const float speed = sqrtf(vx * vx + vz * vz);
        if (setting_rigid_camera.index != 1) {
            if (speed < 30.0f) {
                // The motion's share f rises from 0 at 10 ft/s to 1 at 30. The velocity is not
                // normalised, so it soon dominates: at 12 ft/s f is 0.1, which weighs the axis by
                // 0.9 and the motion by 1.2.
                const float f = clampf((speed - 10.0f) * 0.05f, 0.0f, 1.0f);
                dx += (vx - dx) * f;
                dz += (vz - dz) * f;
            } else {
                dx = vx;
                dz = vz;
            }
        }
        const float l = sqrtf(dx * dx + dz * dz);
        // Guards the division and keeps s_last_direction at unit length; a direction that is too
        // short or not finite leaves the previous one in use.
        if (l > 1e-6f && std::isfinite(l)) {
            s_last_direction[0] = dx / l;
            s_last_direction[1] = dz / l;
        }
        ox = -s_last_direction[0];
        oz = -s_last_direction[1];
        height = 5.0f;
        distance = 10.0f;
    } else {
        // This offset is in world axes and does not turn with the bike: at 0 the eye sits on the
        // +z side of the target.
        ox = sinf(chase_camera.yaw_offset);
        oz = cosf(chase_camera.yaw_offset);
        height = chase_camera.height;
        distance = chase_camera.distance;
    }
    const float ol = sqrtf(ox * ox + oz * oz);
    eye[0] = P[0] + distance * ox / ol;
    eye[2] = P[2] + distance * oz / ol;
    // x and z must be set before this, as the ground is sampled under the eye. The axes below are
    // built from the raised eye, so a camera pushed up by a hill still looks at the target.
    eye[1] = fmaxf(P[1] + height, ground_height(eye[0], eye[2]) + 5.0f);

    const float b[3] = { eye[0] - P[0], eye[1] - P[1], eye[2] - P[2] };
    const float bl = len3(b);
    const float back[3] = { b[0] / bl, b[1] / bl, b[2] / bl };
    const float rl = sqrtf(b[2] * b[2] + b[0] * b[0]);
    // right is horizontal and perpendicular to b, so the camera never rolls; up is b cross right.
    // For b = (0, 5, 10), right is (1, 0, 0) and up is (0, 10, -5) before scaling.
    const float right[3] = { b[2] / rl, 0.0f, -b[0] / rl };
    float up[3] = { b[1] * right[2] - b[2] * right[1], b[2] * right[0] - b[0] * right[2],
                    b[0] * right[1] - b[1] * right[0] };
    const float ul = len3(up);
    for (float &u : up) u /= ul;
    for (int i = 0; i < 3; i++) {
        // The axes go into the columns of the matrix, so each pass of the loop fills one row.
        rot[3 * i] = right[i];
        rot[3 * i + 1] = up[i];
        rot[3 * i + 2] = back[i];
    }
}

int view_keyframe_pose(int32_t tick, float eye[3], float rot[9], float *fov)
{
    GrowArray *a = &camera_keyframes;
    if (a->element_size != (int32_t)sizeof(CameraKeyframe) || a->count < 1) return 0;
    const CameraKeyframe *k = grow_item<CameraKeyframe>(a, 0);
    // The scan stops at the first keyframe later than tick, so it relies on ascending ticks. A
    // tick equal to a keyframe's makes that keyframe A, with u = 0.
    int32_t next = 0;
    while (next < a->count && k[next].tick <= tick) next++;
    float q[4];
    // Outside the recorded range the nearest end keyframe is held rather than extrapolated.
    if (next == 0 || next == a->count) {
        const CameraKeyframe &c = k[next == 0 ? 0 : a->count - 1];
        memcpy(eye, c.position, 3 * sizeof(float));
        memcpy(q, c.rotation, sizeof q);
        *fov = c.fov;
    } else {
        const CameraKeyframe &A = k[next - 1], &B = k[next];
        // For keyframes at ticks 100 and 200, tick 125 gives u = 0.25.
        float u = B.tick == A.tick ? 0.0f : (float)(tick - A.tick) / (float)(B.tick - A.tick);
        u = clampf(u, 0.0f, 1.0f);
        for (int i = 0; i < 3; i++) eye[i] = A.position[i] + (B.position[i] - A.position[i]) * u;
        *fov = A.fov + (B.fov - A.fov) * u;
        float d = 0;
        for (int i = 0; i < 4; i++) d += A.rotation[i] * B.rotation[i];
        // A quaternion and its negative are the same rotation, so A's sign is flipped when the two
        // point apart; the blend then takes the shorter way round.
        const float s = d < 0 ? -1.0f : 1.0f;
        float l = 0;
        for (int i = 0; i < 4; i++) {
            q[i] = s * A.rotation[i] + (B.rotation[i] - s * A.rotation[i]) * u;
            l += q[i] * q[i];
        }
        // A straight blend of two unit quaternions is shorter than 1, so it is scaled back to unit
        // length before it becomes a matrix.
        l = sqrtf(l);
        if (l > 0)
            for (float &c : q) c /= l;
        else
            memcpy(q, B.rotation, sizeof q);
    }
    cam_matrix_from_quat(rot, q[3], q[0], q[1], q[2]);
    // Negating the x and z rows turns the whole camera half a turn about the vertical axis.
    for (int c = 0; c < 3; c++) {
        rot[c] = -rot[c];
        rot[6 + c] = -rot[6 + c];
    }
    return 1;
}

void view_chase_controls(const ControlSums *sums)
{
    ChaseCamera &c = chase_camera;
    // A steer sum of 1 takes 1024 steps for a full circle.
    c.yaw_offset = wrap(c.yaw_offset + sums->axis[CONTROL_STEER] * (PI_F / 512));
    // The lower limit keeps the eye off the vertical line through the target, where
    // view_chase_pose would divide by a zero horizontal length.
    if (sums->axis[CONTROL_THROTTLE] > 0.5f) c.distance = fmaxf(c.distance - 1.0f / 64, 0.25f);
    if (sums->axis[CONTROL_FRONT_BRAKE] > 0.5f) c.distance += 1.0f / 64;
    c.height += (float)TICK_SECONDS * sums->axis[CONTROL_SHIFT];
}

void view_free_controls(const ControlSums *sums, const Bike *bike, int paused)
{
    FreeCamera &c = free_camera;
    const float dt = (float)TICK_SECONDS;
    float yaw_target, pitch_target;
    // While this control is held, the camera turns to follow the bike; otherwise steer and shift
    // set the turning rates directly.
    if (sums->axis[CONTROL_SIT_DAB] > 0.125f && bike) {
        const dReal *bp = physics_body_position(bike->bodies[BIKE_FRAME]);
        const dReal *bv = physics_body_velocity(bike->bodies[BIKE_FRAME]);
        float r[3], r1[3];
        for (int i = 0; i < 3; i++) {
            r[i] = (float)bp[i] - c.position[i];
            // Where the bike will be one step from now; the change in bearing over dt is the
            // turning rate needed to keep up with it.
            r1[i] = (float)(bp[i] + bv[i] * dt) - c.position[i];
        }
        const float yaw_now = atan2f(r[0], r[2]), yaw_next = atan2f(r1[0], r1[2]);
        // The wrap stops a false jump where the bearing crosses pi: from 3.13 to -3.13 is a turn
        // of about 0.02, not -6.26. A paused bike stands still, so its velocity must not lead the
        // camera.
        float rate = paused ? 0.0f : clampf(wrap(yaw_next - yaw_now) / dt, -2 * PI_F, 2 * PI_F);
        float error = wrap(yaw_now - c.yaw);
        // When the bike is already moving back toward the camera's heading, its rate would work
        // against the correction, so the error alone steers.
        if ((rate > 0 && error < 0) || (rate < 0 && error > 0)) rate = 0;
        yaw_target = rate + clampf(error, -PI_F / 2, PI_F / 2);
        const float pitch_now = atan2f(r[1], sqrtf(r[0] * r[0] + r[2] * r[2]));
        const float pitch_next = atan2f(r1[1], sqrtf(r1[0] * r1[0] + r1[2] * r1[2]));
        rate = paused ? 0.0f : clampf((pitch_next - pitch_now) / dt, -2 * PI_F, 2 * PI_F);
        error = pitch_now - c.pitch;
        if ((rate > 0 && error < 0) || (rate < 0 && error > 0)) rate = 0;
        pitch_target = rate + error * (PI_F / 4);
    } else {
        yaw_target = sums->axis[CONTROL_STEER] * (3 * PI_F / 8);
        pitch_target = sums->axis[CONTROL_SHIFT] * (PI_F / 4);
    }
    // The rates change by at most pi rad/s per second, which smooths starts, stops and switches
    // between following and steering. Reaching the full steer rate of 3 pi / 8 from rest takes
    // 0.375 s.
    c.yaw_rate = approach(c.yaw_rate, yaw_target, PI_F * dt);
    c.pitch_rate = approach(c.pitch_rate, pitch_target, PI_F * dt);
    c.yaw = wrap(c.yaw + c.yaw_rate * dt);
    c.pitch = clampf(c.pitch + c.pitch_rate * dt, -PI_F / 2, PI_F / 2);

    float s = c.speed;
    if (sums->axis[CONTROL_THROTTLE] > 0.5f) s = fminf(s + 80 * dt, 100.0f);
    if (sums->axis[CONTROL_FRONT_BRAKE] > 0.5f) s = fmaxf(s - 80 * dt, -100.0f);
    // This drag acts even under throttle, so speed builds at 80 - 60 = 20 ft/s per second and
    // falls at 60 once released.
    c.speed = approach(s, 0.0f, 60 * dt);
    if (fabsf(c.speed) > 0.0001f) {
        const float d[3] = { sinf(c.yaw) * cosf(c.pitch), sinf(c.pitch), cosf(c.yaw) * cosf(c.pitch) };
        for (int i = 0; i < 3; i++) c.position[i] += c.speed * dt * d[i];
        // The clearance is applied only while moving, so a camera placed by the hook keeps its
        // exact position until it is driven.
        c.position[1] = fmaxf(c.position[1], ground_height(c.position[0], c.position[2]) + 2.0f);
    }
}

void view_camera_controls(const LoopState *ls, const ControlSums *sums)
{
    if (viewed_local()) return;
    if (ls->view == VIEW_CHASE)
        view_chase_controls(sums);
    else if (ls->view == VIEW_FREE)
        view_free_controls(sums, viewed_bike(), ls->paused);
}

// The chase, free or keyframe camera of the viewed slot, with its field of view; 0 when
// the view is none of them or the chase view has no bike.
static int view_camera(int32_t view, float eye[3], float rot[9], float *fov)
{
    *fov = (float)setting_fov.value;
    if (view == VIEW_CHASE) {
        Bike *b = viewed_bike();
        if (!b) return 0;
        view_chase_pose(b, viewed_local(), eye, rot);
        return 1;
    }
    if (view != VIEW_FREE) return 0;
    // view_keyframe_pose returns 0 before writing anything when there are no keyframes, so the
    // free camera takes over with the field of view from the settings.
    if (!(keyframe_playback && view_keyframe_pose(race.tick, eye, rot, fov))) {
        memcpy(eye, free_camera.position, 3 * sizeof(float));
        cam_matrix_from_pitch_yaw(rot, free_camera.pitch, free_camera.yaw);
    }
    return 1;
}

int view_draw(int32_t view)
{
    float eye[3], rot[9], fov;
    if (!view_camera(view, eye, rot, &fov)) return 0;
    render_world(eye, rot, fov, -1);
    return 1;
}

void view_listener(int32_t view, SoundListener *out)
{
    // The cleared velocity is what makes the listener still in the branches that do not set one.
    memset(out, 0, sizeof *out);
    float fov;
    Bike *b = viewed_bike();
    if (view == VIEW_FIRST_PERSON && b) {
        // The helmet camera of the viewed rider's body, as cam_render_first_person draws it.
        float untilted[9];
        cam_first_person_body_pose(b->bodies[BIKE_RIDER], out->position, out->rotation, untilted);
        const dReal *v = physics_body_velocity(b->bodies[BIKE_RIDER]);
        for (int k = 0; k < 3; k++) out->velocity[k] = (float)v[k];
        return;
    }
    if (view_camera(view, out->position, out->rotation, &fov)) {
        // The chase camera moves with the bike's frame; the free and keyframe cameras are heard still.
        if (view == VIEW_CHASE) {
            // b cannot be null here, since view_camera returns 0 for a chase view without a bike.
            const dReal *v = physics_body_velocity(b->bodies[BIKE_FRAME]);
            for (int k = 0; k < 3; k++) out->velocity[k] = (float)v[k];
        }
        return;
    }
    if (view == VIEW_EDITOR) {
        // Above the map's centre, looking straight down (right = +x, up = -z), still.
        static const float down[9] = { 1, 0, 0, 0, 0, 1, 0, -1, 0 };
        out->position[0] = editor.view_x;
        out->position[2] = editor.view_z;
        memcpy(out->rotation, down, sizeof down);
        return;
    }
    // The title screen, or a rider view without its bike: the free camera, still.
    memcpy(out->position, free_camera.position, sizeof out->position);
    cam_matrix_from_pitch_yaw(out->rotation, free_camera.pitch, free_camera.yaw);
}

void view_install_hooks(void)
{
    race_hooks.free_camera_place = free_camera_place;
    camera_hooks.free_camera = free_camera_read;
}
