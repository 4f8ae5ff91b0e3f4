// draw_bike: one bike and its rider for the world frame — the six bike parts on their
// physics bodies, the rider's body as a skinned model posed by a nine-bone skeleton
// (two-bone inverse kinematics for elbows and knees), the helmet and the number
// plates, in a lit pass and an additive environment-map pass — and the riders of the
// world frame (draw_riders.cpp) with their fading. Models and textures are the slot's
// look (render/bike_look.h); a bike without one is not drawn. The skeleton is
// recomputed from the physics pose on every call; the bodies are never written (the drawing lean-back is
// applied to a copy of the rider pose). The foot targets are physics_pose's, shared
// with the physics. Units: feet. Game thread, GL context current (the pose functions
// need no GL).
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

enum BikeDrawMode : int32_t {
    DRAW_FULL = 0,       // everything
    DRAW_FP_HIDDEN = 1,  // the bike without the rider
    DRAW_FP_BODY = 2,    // the rider with the first-person body, no helmet, no rider plate
};

enum { RIDER_BONES = 9 };

// The pose handed to the skinned model drawer: per bone a rest pivot (the
// definition's skin_rest_points), a world origin and a row-major 3 x 3 whose rows are
// the world directions of the model's x, y and z axes.
struct RiderSkeleton {
    const float (*pivots)[3];
    float offsets[RIDER_BONES][3];
    float matrices[RIDER_BONES][9];
};

// The rider body's pose as drawing uses it: position and ODE 3 x 4 rotation, leaned
// back when the shoulders come closer than 1.25 ft to the bar centre.
struct RiderPose {
    double position[3];
    double rotation[12];
    float lean;  // 0..1, the lean-back factor applied
};

void draw_bike(Bike *bike, int32_t mode, const float eye[3]);

// The middle joint of a two-bone limb (root, bone a, target, bone b), bending in the
// plane through the hint; written over the hint. Always finite.
void draw_ik_two_bone(const float root[3], float a, const float target[3], float b, float hint[3]);
void draw_rider_pose(const Bike *bike, RiderPose *out);
void draw_rider_arm_pose(const Bike *bike, float offsets[][3], float matrices[][9]);
void draw_rider_leg_pose(const Bike *bike, float offsets[][3], float matrices[][9]);
void draw_rider_head_pose(const Bike *bike, float position[3], float rotation[9]);
// The whole skeleton (arms, legs, pelvis) of the leaned rider pose.
void draw_rider_skeleton(const Bike *bike, RiderSkeleton *out);

// Pushes the model-view matrix and multiplies it by the body's pose; returns the pose
// in single precision (rotation row-major).
void draw_push_body_transform(const void *body, float position[3], float rotation[9]);
void draw_bind_material(uint32_t texture, uint32_t normal_map, uint32_t specular_map);
void draw_bind_env_material(uint32_t normal_map);
// Inside an open quads batch.
void draw_debug_marker(const float point[3], const float colour[3], float size);

// ---- The riders of the world frame (draw_riders.cpp) ----------------------------------

// The fade of a slot's rider for a viewed slot (1 opaque, 0 hidden), by the offline
// ghost distance or the online staleness rules.
float draw_rider_fade(int32_t slot);
// Riders with fade 1 (deferred 0), or the translucent ones with model_alpha = fade
// (deferred 1), leaving out those wholly outside the view volume of the current
// projection and model-view matrices. eye: the camera position.
void draw_riders(const float eye[3], int32_t viewed_slot, int32_t deferred);
// The view volume of the current projection and model-view matrices as six world
// planes (a, b, c, d), unit normals pointing inside: a x + b y + c z + d >= 0 inside.
void draw_view_planes(float planes[6][4]);
// False when no part of the bike or its rider can be inside those planes.
bool draw_bike_in_view(const Bike *bike, const float planes[6][4]);
