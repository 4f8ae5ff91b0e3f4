// views: the chase camera behind the viewed rider, the free-flying camera, keyframe
// playback, the Tab cycle between the views and the per-step camera controls of the
// main loop, and drawing the chase, free and keyframe views. The view rules
// themselves are loop_choose_view's. The chase camera's target point is fixed for the
// run; its yaw offset, height and distance and the free camera persist between races.
// Units: feet, seconds, radians; rotations as in render/camera.h. Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

struct ControlSums;
struct LoopState;
struct SoundListener;

struct ChaseCamera {
    float target[3];   // in the frame body's coordinates; "--chase-center"
    float yaw_offset;  // -pi..pi
    float height;      // above the target
    float distance;    // from the target, at least 0.25
};
extern ChaseCamera chase_camera;

struct FreeCamera {
    float position[3];
    float yaw, pitch;  // yaw -pi..pi, pitch -pi/2..pi/2
    float yaw_rate, pitch_rate;
    float speed;  // -100..100 ft/s
};
extern FreeCamera free_camera;

// While on (and keyframes exist) the free view plays the camera keyframes.
extern int32_t keyframe_playback;

// The chase camera's start-up values; the target from "--chase-center" when given.
void view_init(void);

// Tab: first person -> chase (-> editor with "--editor"), chase -> free, free -> first
// person, editor -> chase. The title screen stays.
void view_tab(LoopState *ls);
// Leaving the editor: the complete terrain update, then every bike lifted in steps
// until it no longer touches the edited ground.
void view_leave_editor(void);

// The chase camera for a bike: local uses the frame axis swinging toward the motion
// (height 5, distance 10); otherwise the yaw offset, height and distance.
void view_chase_pose(const Bike *bike, int local, float eye[3], float rotation[9]);
// The keyframe camera at a race tick; 0 without keyframes.
int view_keyframe_pose(int32_t tick, float eye[3], float rotation[9], float *fov);

// Per-step controls while a rider that is not the local player is viewed.
void view_chase_controls(const ControlSums *sums);
// bike: the viewed rider's bike (or null); paused: the loop is paused.
void view_free_controls(const ControlSums *sums, const Bike *bike, int paused);
// The camera controls of one step for the loop's view (nothing for a local rider).
void view_camera_controls(const LoopState *ls, const ControlSums *sums);

// Draws the chase, free or keyframe view (world frame, no viewed slot) for the viewed
// slot; 0 when the view is none of them or nothing can be drawn.
int view_draw(int32_t view);
// The listener of one main-loop pass for a view: the camera the view is drawn from
// (first person: the helmet camera and the rider body's velocity; chase: its camera
// and the frame body's velocity; free and keyframe: their camera, still); the editor:
// above its map centre looking down, still; the title screen and a rider view without
// a bike: the free camera, still.
void view_listener(int32_t view, SoundListener *out);

// Start-up: the free camera for race start and the keyframe recorder.
void view_install_hooks(void);
