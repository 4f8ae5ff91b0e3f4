// bike: the 33 static bike definitions, the per-rider Bike record and its lifecycle.
// A Bike is made by bike_create from a definition: seven ODE bodies (frame, wheels,
// forks, swingarm, rider) joined by six joints in the one world, plus its control
// inputs, engine, setup and handling values, collision shape copies, the names of the
// textures its rider wears and crash state; what it is drawn with (part models,
// textures, number plate) is render's look of the slot (render/bike_look.h), a rider's
// race progress is race control's record, its robot state the robots' (see the test
// RecordOwners). Needs no GPU and no GL. Setters clamp and never fail; getters have no
// side effects.
// Units: feet, slugs, seconds, radians, lbf; engine speed rad/s (shown as rpm).
// Axes of every body and definition point: x to the rider's right, y up, z to the
// rear; a bike faces -z. Created and destroyed on the game thread; during the race
// step's parallel runs a worker writes only the fields of the bike it was given and
// reads other bikes' bodies (see src/race/race_tick.cpp).
#pragma once
#include <cstdint>
#include <ode/ode.h>

#include "physics/bike_decl.h"
#include "physics/ode_vec.h"
#include "util/grow.h"

struct CollisionShape;  // collision shape copies, owned by the bike

enum BikeBody {
    BIKE_FRAME = 0,
    BIKE_FRONT_WHEEL = 1,
    BIKE_REAR_WHEEL = 2,
    BIKE_FORK_UPPER = 3,  // steering body
    BIKE_FORK_LOWER = 4,
    BIKE_SWINGARM = 5,
    BIKE_RIDER = 6,
    BIKE_BODY_COUNT = 7
};

enum BikeJoint {
    JOINT_FRONT_AXLE = 0,  // hinge (lower fork, front wheel); motor = front brake
    JOINT_REAR_AXLE = 1,   // hinge (swingarm, rear wheel); motor = rear brake
    JOINT_STEERING = 2,    // hinge (upper fork, frame)
    JOINT_FORK = 3,        // slider (upper fork, lower fork); motor = fork
    JOINT_SWINGARM = 4,    // hinge (swingarm, frame); motor = shock
    JOINT_RIDER = 5,       // hinge-2 (rider, frame)
    BIKE_JOINT_COUNT = 6
};

// Bits of Bike::options. Bit 0 has no meaning.
enum BikeOption : uint8_t {
    BIKE_OPT_WHEELIE_CUT = 1 << 1,      // no positive engine torque in a wheelie
    BIKE_OPT_STOPPIE_RELEASE = 1 << 2,  // front brake released in a stoppie
    BIKE_OPT_FRONT_ANTILOCK = 1 << 3,
    BIKE_OPT_REAR_ANTILOCK = 1 << 4,
    BIKE_OPT_AUTO_SHIFT = 1 << 5,
    BIKE_OPT_DAB_WHEN_STOPPED = 1 << 6,
    BIKE_OPT_ARCADE = 1 << 7
};

enum { BIKE_TORQUE_POINTS = 50, BIKE_GEARS = 6, BIKE_SKIN_POINTS = 9, BIKE_NUMBER_SIZE = 8 };

struct WheelSpec {
    float axle[3];      // rest position of the axle
    float ring_radius;  // axle to the centre of the tire's cross-section
    float tube_radius;  // radius of the tire's cross-section (torus)
    float rim_mass;     // rim and tire
    float hub_radius;
    float hub_mass;
};

// One motorcycle model. Positions are the rest pose of a bike standing at the
// origin with every body at identity orientation; "on a body" points are in that
// body's frame.
struct BikeDef {
    const char *name;        // lookup key, e.g. "tcf450(2011)"
    const char *bike_class;  // "450f", "250", "250f", "125" or "50"
    WheelSpec front_wheel;
    WheelSpec rear_wheel;
    float frame_pos[3];
    float frame_mass;         // without the rider
    float frame_box[3];       // sides of the frame's mass box
    float fork_upper_pos[3];  // also the steering-head anchor
    float swingarm_pos[3];
    float swingarm_pivot[3];
    float fork_lower_pos[3];  // the fork axis runs from here to fork_upper_pos
    float fork_tube_spacing;
    float fork_tube_length;
    float fork_mass;                         // of each fork body
    float fork_spring_min, fork_spring_max;  // both tubes, lbf/ft
    float fork_preload_min, fork_preload_max;
    float fork_oil_min, fork_oil_max;  // air gap: min end is the larger gap
    float fork_compression_base;
    float fork_rebound_base;
    float fork_travel;
    float swingarm_arm_mass;  // of each of the two arms
    float shock_spring_min, shock_spring_max;
    float shock_preload_min, shock_preload_max;
    float shock_compression_base;
    float shock_rebound_base;
    float swingarm_travel;  // radians, extended to compressed
    float linkage_extended, linkage_compressed;
    float primary_ratio;
    float front_sprocket, rear_sprocket;
    float gear_ratios[BIKE_GEARS];  // <= 0 marks an absent gear
    float engine_inertia;           // slug ft^2
    float clutch_stiffness;         // ft lbf per radian of wind-up
    float clutch_damping;
    float torque_closed[BIKE_TORQUE_POINTS];  // ft lbf every 500 rpm from 0
    float torque_full[BIKE_TORQUE_POINTS];
    float downshift_rpm, upshift_rpm;
    float rider_slide_axis[3];
    float rider_pos[3];
    float rider_slide_min, rider_slide_max;
    float rider_mass;
    // part files, in this order
    const char *frame_model, *frame_shape, *bike_texture;
    const char *fork_upper_model, *fork_upper_shape;
    const char *fork_lower_model, *fork_lower_shape;
    const char *swingarm_model, *swingarm_shape;
    const char *front_wheel_model, *front_wheel_shape;
    const char *rear_wheel_model, *rear_wheel_shape;
    const char *wheel_texture;
    const char *helmet_model, *helmet_texture;
    const char *rider_body_model, *rider_body_fp_model, *rider_shape;
    const char *gear_texture;
    const char *side_plates_model, *front_plate_model, *rider_plate_model;
    float head_point[3];    // on the rider body
    float shoulders[2][3];  // left, right, on the rider body
    float hips[2][3];       // left, right, on the rider body
    float grips[2][3];      // left, right, on the upper fork
    float pegs[2][3];       // left, right, on the frame
    float upper_arm, forearm, thigh, shin;
    // rest skeleton of the rider body model: left/right elbow, left/right shoulder,
    // left/right knee, left/right hip, hip centre
    const float (*skin_rest_points)[3];
};

// The 33 definitions in search order, closed by a null pointer.
extern const BikeDef *const bike_defs[];
enum { BIKE_DEF_COUNT = 33 };

// Deepest penetration of one contact test (the tail of a WheelContact).
struct ContactHit {
    float point[3];
    float point_velocity[3];
    float normal[3];
    float depth;
    dJointFeedback feedback;
};

// Per-wheel contact state; depth 0 = no ground contact in the current tick.
struct WheelContact {
    dBodyID wheel_body;
    float axle[3];  // in the wheel body's frame: (1, 0, 0)
    float ring_radius;
    float tire_radius;
    float point[3];  // a ContactHit begins here
    float point_velocity[3];
    float normal[3];
    float depth;
    dJointFeedback feedback;
};

struct FootParticle {
    float position[3];
    float velocity[3];
};

// The four textures a rider wears, in the order of texture_names.
enum BikeTextureKind {
    BIKE_TEXTURE_BIKE = 0,
    BIKE_TEXTURE_WHEELS = 1,
    BIKE_TEXTURE_HELMET = 2,
    BIKE_TEXTURE_GEAR = 3,  // riding gear
    BIKE_TEXTURE_KINDS = 4
};

struct SK_PHYSICS_RECORD(Bike) {
    BikeDef def;  // private copy

    dBodyID bodies[BIKE_BODY_COUNT];
    dJointID joints[BIKE_JOINT_COUNT];
    dJointFeedback feedback[BIKE_JOINT_COUNT];

    WheelContact front_contact;
    WheelContact rear_contact;

    // control inputs
    float throttle;                 // 0..1
    float clutch;                   // 0..1, 1 = engaged
    float front_brake, rear_brake;  // 0..1
    float steer;                    // -1..1
    float sit_dab;                  // 0..1
    float dab_blend;                // 0..1, how far a foot is down
    float back_up;                  // 0..1
    float lean;                     // -1..1
    int32_t gear;                   // 0 = first gear .. 5
    int32_t last_shift;             // last shift input -1/0/1

    // engine
    float clutch_windup;  // wheel-side engine angle, wrapped to +-pi
    float engine_speed;   // rad/s
    float engine_inertia;
    float final_drive;  // rear / front sprocket teeth

    // suspension setup (physical values) and rider springs (0..1)
    float fork_compression, fork_rebound, fork_spring, fork_preload, fork_oil_level;
    float shock_compression, shock_rebound, shock_spring, shock_preload;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;

    float total_mass;  // sum of the seven body masses at creation

    // handling
    float roll_damping, leveling, roll_limit_factor, roll_limit_angle;
    float steering_damping, steering_strength, max_steer_force, direct_steering;
    float slow_damping_speed, slow_damping_factor;
    float landing_damping_falloff, landing_damping_factor;
    float auto_clutch_rpm, front_brake_torque, rear_brake_torque;
    float max_dab_speed, full_lock_speed, restricted_lock_speed, restricted_lock_angle;

    // collision shape copies, the bike's own
    CollisionShape *frame_shape, *fork_upper_shape, *fork_lower_shape, *swingarm_shape;
    CollisionShape *front_wheel_shape, *rear_wheel_shape, *rider_shape;
    // The data names of the textures the rider wears (interned, by BikeTextureKind): as
    // asked when the name may be used, else the definition's; the look makes the rider
    // wear the definition's where the asked one cannot be shown
    // (bike_wear_default_texture). What demos record.
    const char *texture_names[BIKE_TEXTURE_KINDS];

    // identity
    char number[BIKE_NUMBER_SIZE];  // at most 7 characters
    int32_t slot;                   // rider slot 0..159
    int32_t id;                     // unique among the bikes made since start-up
    int32_t resets;                 // bike_reset calls (the layers above reset their
                                    // records of the slot by it)

    int32_t last_pair_tick;  // tick of the last bike-bike contact, -1 at reset
    int32_t pair_touches;    // bike-bike contacts since the bike was made

    // state
    int32_t fell;           // 1 once the bike has come down (standing still after the
                            // drop, the rider on the ground) until race control clears it
    float landing_damping;  // 1 at reset
    int32_t crash_timer;    // ticks, > 0 while crashed
    FootParticle feet[2];   // left, right
    float rider_velocity_ring[4][3];
    float knock;
    int32_t saw_finish;  // 1 after the dab assist met the finish physics_race reported,
                         // until the race takes it (bike_take_saw_finish)

    float recorded_positions[BIKE_BODY_COUNT][3];  // base of extrapolation
    double state_front_wheel[3];                   // front wheel point of the last state applied
    float saved_linear[BIKE_BODY_COUNT][3];
    float saved_angular[BIKE_BODY_COUNT][3];

    uint8_t options;  // BikeOption bits
};

// The one ODE world and contact joint group, created at start-up and set here by it
// before any bike is made (start-up owns them and destroys them at shutdown).
extern dWorldID bike_world;
extern dJointGroupID bike_contact_group;

// --- definitions -------------------------------------------------------------

const BikeDef *bike_def_find(const char *name);  // exact match or null
// The definition bike_create uses: exact match, else the first row of the table
// whose name contains "125" (when the asked name does) or "250f", else the first
// row; a fall-back prints "bike info for '%.20s' not found using '%.20s' instead".
const BikeDef *bike_def_resolve(const BikeDef *const *table, const char *name);

// Setup page display values of a setting s in 0..1 (clamped).
float bike_def_fork_spring_kgmm(const BikeDef *def, float s);
float bike_def_fork_preload_mm(const BikeDef *def, float s);
float bike_def_fork_oil_level_mm(const BikeDef *def, float s);
float bike_def_shock_spring_kgmm(const BikeDef *def, float s);
float bike_def_shock_preload_mm(const BikeDef *def, float s);
int bike_def_front_sprocket(const BikeDef *def);
int bike_def_rear_sprocket(const BikeDef *def);

// --- getters -----------------------------------------------------------------

float bike_get_clutch(const Bike *bike);
float bike_get_throttle(const Bike *bike);
int bike_get_gear(const Bike *bike);
float bike_get_rpm(const Bike *bike);
dBodyID bike_get_frame_body(const Bike *bike);
dBodyID bike_get_rider_body(const Bike *bike);
const char *bike_get_model_name(const Bike *bike);
const char *bike_get_class(const Bike *bike);
const char *bike_get_number(const Bike *bike);
const char *bike_get_bike_texture_name(const Bike *bike);
const char *bike_get_wheel_texture_name(const Bike *bike);
const char *bike_get_gear_texture_name(const Bike *bike);
const char *bike_get_helmet_texture_name(const Bike *bike);
// The definition's own texture of a kind (null for a kind out of range).
const char *bike_default_texture_name(const Bike *bike, int kind);

// --- setters (each clamps; non-finite values take the lower bound) ---------------

void bike_set_throttle(Bike *bike, float v);
void bike_set_clutch(Bike *bike, float v);
void bike_set_front_brake(Bike *bike, float v);
void bike_set_rear_brake(Bike *bike, float v);
void bike_set_steer(Bike *bike, float v);
void bike_set_sit_dab(Bike *bike, float v);
void bike_set_back_up(Bike *bike, float v);
void bike_set_lean(Bike *bike, float v);
void bike_shift_gear(Bike *bike, int input);
// The gear put in without a shift input (a robot holding at the grid, crashed or not):
// the highest gear the bike has at or below gear (0 = first .. 5); last_shift stays.
void bike_set_gear(Bike *bike, int gear);
void bike_set_max_dab_speed(Bike *bike, float v);
void bike_set_full_lock_speed(Bike *bike, float v);
void bike_set_restricted_lock_speed(Bike *bike, float v);
void bike_set_restricted_lock_angle(Bike *bike, float v);
void bike_set_direct_steering(Bike *bike, float v);
void bike_set_slow_damping_speed(Bike *bike, float v);
void bike_set_slow_damping_factor(Bike *bike, float v);
void bike_set_landing_damping_falloff(Bike *bike, float v);
void bike_set_landing_damping_factor(Bike *bike, float v);
void bike_set_auto_clutch_rpm(Bike *bike, float v);
void bike_set_front_brake_torque(Bike *bike, float v);
void bike_set_rear_brake_torque(Bike *bike, float v);
void bike_set_leveling(Bike *bike, float v);
void bike_set_max_steer_force(Bike *bike, float v);
void bike_set_roll_damping(Bike *bike, float v);
void bike_set_roll_limit_angle(Bike *bike, float v);
void bike_set_roll_limit_factor(Bike *bike, float v);
void bike_set_steering_damping(Bike *bike, float v);
void bike_set_steering_strength(Bike *bike, float v);
void bike_set_stop_wheelies(Bike *bike, int v);
void bike_set_front_antilock(Bike *bike, int v);
void bike_set_rear_antilock(Bike *bike, int v);
void bike_set_auto_shift(Bike *bike, int v);
void bike_set_dab_when_stopped(Bike *bike, int v);
void bike_set_arcade(Bike *bike, int v);
void bike_set_sprockets(Bike *bike, int front_adj, int rear_adj);
void bike_set_fork_setup(Bike *bike, float compression, float rebound, float spring, float preload,
                         float oil);
void bike_set_shock_setup(Bike *bike, float compression, float rebound, float spring, float preload);
void bike_set_rider_springs(Bike *bike, float y, float z);
void bike_set_rider_damping(Bike *bike, float y, float z);
// Moves rider mass between the frame body (1 - s) and the rider body (s); s 0..1.
void bike_set_rider_mass_split(Bike *bike, float s);

// 1 (and cleared) when the bike step's dab assist met the finish the race reported for
// the slot: the race marks the rider finished.
int bike_take_saw_finish(Bike *bike);
// Race control has taken note that the bike came down (it passed a gate, went back).
void bike_clear_fell(Bike *bike);
// The foot up, as a new bike has it: a demo replayed from its first frame raises the
// dab blend from there as the recorded ride did.
void bike_clear_dab_blend(Bike *bike);
// The texture of a kind that the rider was to wear cannot be shown (it did not load,
// or its key models are missing): the rider wears the definition's own.
void bike_wear_default_texture(Bike *bike, int kind);

// Setup and handling defaults of a new bike (the shell overrides them for the
// local rider).
void bike_setup_defaults(Bike *bike);

// --- lifecycle -----------------------------------------------------------------

// A new bike in bike_world, reset to the rest pose at the origin. Any texture path
// may be null (the definition's texture is used); the paths only name the textures
// (nothing is loaded: the look of the slot loads them). Never fails.
Bike *bike_create(const char *model_name, int slot, const char *number, const char *gear_texture,
                  const char *helmet_texture, const char *bike_texture, const char *wheel_texture);
void bike_destroy(Bike *bike);
void bike_reset(Bike *bike);
// Both move the bodies and the recorded positions with them: a moved bike is placed
// there, and the next state's velocity estimate starts from its new pose.
void bike_translate(Bike *bike, float dx, float dy, float dz);
// Orientation of every body = the rotation, position p -> R p (about the origin).
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle);
void bike_disable(Bike *bike);
void bike_enable(Bike *bike);
void bike_save_velocities(Bike *bike);
void bike_restore_velocities(Bike *bike);
// Moves the bodies n ticks ahead of their recorded positions along the frame's
// velocity, lifted when the rear rim would end below the loaded terrain.
void bike_extrapolate(Bike *bike, int n);
// Puts the rider body back on its seat with the frame's orientation and attaches
// the rider joint again.
void bike_reseat_rider(Bike *bike);

// Sets the masses of a wheel body: hub sphere plus 16 tube spheres round the ring.
void bike_wheel_mass(dBodyID body, const WheelSpec *wheel);
// Whether a texture name may be used: a data name ("@...") that the data layer's
// safe-name check passes. bike_create replaces any other name by the default, so
// names from the race server or a demo cannot reach outside the data folders.
int bike_texture_name_ok(const char *name);

// The frame body's speed, in the precision its callers' results were made with: the
// pair tests' order (physics_compare_speed) and the robots' learning and credit take
// the single-precision one, the bike step and the robots' speed checks the double one.
inline float bike_frame_speed_f32(const Bike *bike)
{
    return ode_vec_body_speed_f32(bike->bodies[BIKE_FRAME]);
}
inline double bike_frame_speed_f64(const Bike *bike)
{
    return ode_vec_body_speed_f64(bike->bodies[BIKE_FRAME]);
}
