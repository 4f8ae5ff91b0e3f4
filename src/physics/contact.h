// contact: every contact the ODE world step sees — tires and sphere shapes against the
// height field, bikes against the track's statues and against each other — made once
// per tick before the world step as soft contact joints in bike_contact_group (the race
// step empties it after every world step) or as pairs of penalty forces. Leaves behind
// what the rest of the bike physics reads: the WheelContact records, `fell`, `knock`,
// the rider-falls-off crash start, `last_pair_tick` and statues' `last_touch_tick` (any
// touch) and `last_lean_tick` (a touch by a part of the bike other than its wheels).
// Geometry runs in single precision on poses read from ODE. Units: feet, slugs,
// seconds, lbf. Game thread, but for the tests that physics_collide_world and
// contact_bike_pairs share out over the worker pool (each writes its own records,
// applied on the game thread in order; see src/race/race_tick.cpp).
// contact.cpp holds the ground, statue and shape tests, contact_pairs.cpp the bike
// pairs and the effects of a touch (contact_local.h: what the two share).
#pragma once
#include <cstdint>
#include <ode/ode.h>

#include "physics/bike_decl.h"

struct CollisionShape;
struct CollisionSphere;
struct ContactHit;
struct Terrain;
struct WheelContact;
struct GrowArray;

// dContactSoftERP | dContactSoftCFM | dContactApprox1; tires add dContactFDir1.
enum { CONTACT_SURFACE_MODE = 0x3018 };

// Modes of the sphere tests: make a joint, test only, or exchange penalty forces.
enum { CONTACT_JOINT = 0, CONTACT_TEST = -1, CONTACT_PENALTY = 1 };

// Contacts a bike gets from statues: at most this many for one of its bodies from one
// statue (the deepest), and this many in a tick from all statues together (the deepest
// of the last statue that passes it). The track's own objects give a bike leaning on a
// start gate at full lock up to 16 for one body and 21 in a tick; twice and more that
// leaves them untouched, while each contact costs the world step three rows, so a
// statue of many overlapping spheres cannot make a bike's step many times dearer.
enum { STATUE_BODY_CONTACTS = 32, STATUE_TICK_CONTACTS = 48 };
// Contact joints made from statues over the run (any thread), and the touches the
// bounds left out; counted for the tests.
int64_t contact_statue_contacts_made(void);
int64_t contact_statue_contacts_dropped(void);

// Body bit masks: 1 << BikeBody. The front end is the front wheel or the lower fork.
enum {
    CONTACT_BIT_FRAME = 1,
    CONTACT_BIT_FRONT_WHEEL = 2,
    CONTACT_BIT_REAR_WHEEL = 4,
    CONTACT_BIT_FORK_UPPER = 8,
    CONTACT_BIT_FORK_LOWER = 0x10,
    CONTACT_BIT_SWINGARM = 0x20,
    CONTACT_BIT_RIDER = 0x40,
    CONTACT_FRONT_END = 0x12
};

// Softness of a spring kp (lbf/ft) and damper kd (lbf s/ft) over one tick h:
// ERP = h kp / (h kp + kd), CFM = 1 / (h kp + kd).
double contact_erp(double kp, double kd);
double contact_cfm(double kp, double kd);

// One soft contact joint in the contact group between body a (first; null = world) and
// body b, normal pointing into a. fdir1 (or null) is the first friction direction;
// feedback (or null) receives the joint's forces in the world step. Made at once, or
// queued when this thread has a joint queue attached (joint_queue.h). 0 when the world
// or group is missing or an input is not finite.
int contact_make(dBodyID a, dBodyID b, const float pos[3], const float normal[3], float depth, float mu,
                 double kp, double kd, const float *fdir1, dJointFeedback *feedback);

// Spring and damper of a tire contact at a penetration: d = min(depth / tire radius, 1),
// kp = 24000 d^3 + 1000, kd = 2300 d^3 + 200.
void contact_tire_softness(float depth, float tire_radius, double *kp, double *kd);

// The friction of a tile type at sliding speed w (interpolated in squared speed) and
// its rolling-resistance pair (a, b) at rolling speed s (linear).
float contact_tile_friction(const Terrain *t, int type, float w);
void contact_tile_roll_resist(const Terrain *t, int type, float s, float out[2]);
// Tile type under a world point (0 without a tile map).
int contact_tile_type(const Terrain *t, float x, float z);

// Pose of a body as the tests take it: position and a row-major 3 x 3 rotation.
void contact_body_pose(dBodyID body, float pos[3], float rot[9]);

// Terrain tests: 1 with the (deepest, or for the probe the first) penetration, its
// point, unit upward-leaning normal and depth; 0 leaves the outputs alone. A position
// that is not finite finds nothing.
int contact_tire_terrain(const Terrain *t, const WheelContact *wc, float point[3], float normal[3],
                         float *depth);
int contact_tire_terrain_probe(const Terrain *t, const WheelContact *wc, float point[3], float normal[3],
                               float *depth);
int contact_sphere_terrain_probe(const Terrain *t, const float centre[3], float radius, float point[3],
                                 float normal[3], float *depth);

// Tire on the ground with tile friction times friction_scale and rolling resistance;
// rewrites the WheelContact for this tick (depth 0 and zero feedback when off the ground).
int contact_wheel_ground(const Terrain *t, WheelContact *wc, float friction_scale);
// Every sphere of the copy placed at (pos, rot) against the ground; joints only when a
// body is given. 1 when any sphere touched.
int contact_shape_terrain(CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                          const Terrain *t);
int contact_sphere_sphere(const CollisionSphere *a, dBodyID body_a, const CollisionSphere *b, dBodyID body_b,
                          int mode, ContactHit *hit);
int contact_shape_shape(CollisionShape *a, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        CollisionShape *b, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                        int mode);
int contact_wheel_shape(CollisionShape *shape, dBodyID body, const float pos[3], const float rot[9],
                        WheelContact *wc, int mode);

// Whole bikes.
int contact_bike_terrain(Bike *bike);
int contact_bike_shape_contacts(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                                const float rot[9], int mode, int front_assembly_only);
int contact_bike_shape(Bike *bike, CollisionShape *shape, dBodyID body, const float pos[3],
                       const float rot[9]);
void contact_bike_world(Bike *bike);
// A statue touched by a bike in a tick; `leaned` when more than its wheels touched it
// (which holds a start gate up).
struct StatueTouch {
    int32_t index;
    int32_t leaned;
};
// The statues' shape copies placed at their poses (a camera-facing statue unturned),
// once per tick before contact_bike_world_apart runs for the bikes.
void contact_place_statues(void);
// contact_bike_world for a bike on a thread of its own: the statues' shapes already
// placed (contact_place_statues), the cell lists merged in the caller's two scratch
// lists, and the touched statues appended to `touched` (StatueTouch records, in the
// order they were touched) for the caller to stamp with the tick, instead of stamping them.
// Joints go to the thread's joint queue when one is attached.
void contact_bike_world_apart(Bike *bike, GrowArray scratch[2], GrowArray *touched);
// The collision call of a bike the race does not simulate (an outside rider: demo,
// ghost, network). It does nothing on purpose: such a bike is disabled and placed each
// tick from recorded or received states, so the world step never moves it and a contact
// joint would have nothing to act on. Returns 0.
int contact_bike_none(Bike *bike);
// Body mask of B's parts that A touched; pair mode 1 only detects A's rear end against
// B's front end (the local rider against a remote one).
int contact_bike_pair(Bike *a, Bike *b, int pair_mode);
// contact_bike_pair(list[i], list[j], 0) for every i < j in that order (the same
// results), with each bike's bound worked out once.
void contact_bike_pairs(Bike *const *list, int n);
