// camera: the camera arithmetic every view shares — the perspective projection with its
// field-of-view rule and the view half extents the 2-D layers reuse, the two camera
// rotation builders, the first-person (helmet) camera, the camera keyframe list that
// the console records for fly-throughs, and the smoothed ground height under a disc.
// A camera rotation is 3 x 3 f32 in row order whose columns are the camera's right, up
// and backward axes in world coordinates (the camera looks along minus the third).
// Units: feet, radians (field of view in degrees). Game thread only.
#pragma once
#include <cstdint>

#include "util/grow.h"

struct Terrain;
struct dxBody;

// Half width and half height of the visible area on the plane at distance 1 in front
// of the eye, written by every render_set_projection.
extern float view_half_width, view_half_height;

struct CameraKeyframe {  // 36 bytes
    float position[3];
    float rotation[4];  // unit quaternion x, y, z, w
    float fov;          // degrees, "Field Of View" when recorded
    int32_t tick;       // race tick of this camera
};
static_assert(sizeof(CameraKeyframe) == 36, "CameraKeyframe is 36 bytes");

// Sorted by tick ascending; equal ticks keep the order they were added in.
extern GrowArray camera_keyframes;

// What the keyframe operations read from the main loop (the free camera); without
// free_camera no keyframe can be added. The race clock is race control's race.tick.
struct CameraHooks {
    void (*free_camera)(float position[3], float *yaw, float *pitch);
};
extern CameraHooks camera_hooks;

// Viewport to the whole window, the projection, then the identity model-view.
void render_set_projection(float width, float height, float fov_degrees);
// Only the half extents of the projection (no GL).
void cam_view_extents(float width, float height, float fov_degrees, float *half_width, float *half_height);

void cam_matrix_from_pitch_yaw(float out[9], float pitch, float yaw);
void cam_matrix_from_quat(float out[9], float w, float x, float y, float z);
// The quaternion x, y, z, w that keyframe playback turns back into the pitch/yaw matrix.
void cam_quat_from_pitch_yaw(float out[4], float pitch, float yaw);

// Renders the world from the rider's helmet (body: the rider's ODE body).
void cam_render_first_person(dxBody *body, int32_t viewed_slot);
// The helmet eye and the tilted rotation for a body pose (position, ODE 3 x 4 rotation).
void cam_first_person_pose(const double position[3], const double rotation12[12], float eye[3],
                           float rotation[9], float untilted[9]);
// The same for the rider's ODE body as it stands.
void cam_first_person_body_pose(dxBody *body, float eye[3], float rotation[9], float untilted[9]);

void cam_keyframes_init(void);  // start-up: the empty list, capacity 16
void cam_keyframes_free(void);  // shutdown
// A keyframe of the free camera at the current tick; null when the list cannot grow.
CameraKeyframe *cam_keyframe_add(void);
CameraKeyframe *cam_keyframe_insert(const float position[3], float yaw, float pitch, int32_t tick, float fov);
void cam_keyframe_delete_nearest(void);
void cam_keyframe_delete_nearest_at(int32_t tick);

float cam_average_ground_height(const Terrain *t, float x, float z, float radius);
