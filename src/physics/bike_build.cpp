// bike_build: a Bike's seven ODE bodies and six joints, and the operations that
// reset, move, switch, save and free a whole bike.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "physics/bike.h"
#include "util/vec3.h"
#include "physics/bike_control.h"
#include "physics/bike_local.h"
#include "platform/tavi_log.h"
#include "util/con.h"
#include "util/mem.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

// Builds a bike out of ODE bodies, masses and joints and afterwards handles the seven bodies as
// one unit. bike_create places the bodies at rest, gives them masses, joins them, and ends with
// bike_reset, which sets the starting state. The joints have to be made in the rest pose, because
// ODE takes the pose at that moment as the zero of hinge angles and slider position.
// recorded_positions is rewritten by reset, translate and rotate, while bike_extrapolate only
// reads it. Bikes share bike_world, so each one has to remove its own joints and bodies.
dWorldID bike_world;
dJointGroupID bike_contact_group;

// ---- geometry helpers -------------------------------------------------------------

void bike_body_point_to_world(dBodyID body, const float local[3], dVector3 out)
{
    dBodyGetRelPointPos(body, local[0], local[1], local[2], out);
}

void bike_rest_position(const BikeDef *d, int body, float out[3])
{
    const float *p = nullptr;
    switch (body) {
    case BIKE_FRAME: p = d->frame_pos; break;
    case BIKE_FRONT_WHEEL: p = d->front_wheel.axle; break;
    case BIKE_REAR_WHEEL: p = d->rear_wheel.axle; break;
    case BIKE_FORK_UPPER: p = d->fork_upper_pos; break;
    case BIKE_FORK_LOWER: p = d->fork_lower_pos; break;
    case BIKE_SWINGARM: p = d->swingarm_pos; break;
    default: p = d->rider_pos; break;
    }
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
}

// ODE wants the centre of mass exactly at the body origin. The sums of symmetric
// parts leave at most a rounding residue, which is moved back here.
static void set_centred_mass(dBodyID body, dMass *m)
{
    if (m->c[0] != 0 || m->c[1] != 0 || m->c[2] != 0) dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    dBodySetMass(body, m);
}

// ---- masses -------------------------------------------------------------------------

void bike_wheel_mass(dBodyID body, const WheelSpec *wheel)
{
    // The hub sphere lies on the axle, so turning the sum does not change it. Each pass adds one
    // sphere at the top of the ring and then turns everything gathered so far by PI / 8 (22.5
    // degrees) about the axle; 16 passes make 360 degrees and leave the spheres evenly spaced.
    dMass m, sphere;
    dMassSetSphereTotal(&m, wheel->hub_mass, wheel->hub_radius);
    dMatrix3 step;
    dRFromAxisAndAngle(step, 1, 0, 0, PI / 8);
    for (int i = 0; i < 16; i++) {
        dMassSetSphereTotal(&sphere, wheel->rim_mass / 16.0, wheel->tube_radius);
        dMassTranslate(&sphere, 0, wheel->ring_radius, 0);
        dMassAdd(&m, &sphere);
        dMassRotate(&m, step);
    }
    set_centred_mass(body, &m);
}

static void fork_mass(const BikeDef *d, dBodyID body)
{
    dMass m, tube;
    dMassSetZero(&m);
    for (int side = 0; side < 2; side++) {
        // Each tube carries half of fork_mass and stands upright (direction 2 is y), half the
        // spacing to its side of the centre. Both fork bodies are given this same mass.
        dMassSetCylinderTotal(&tube, d->fork_mass / 2.0, 2, d->fork_tube_spacing / 8.0,
                              (2.0 / 3.0) * d->fork_tube_length);
        dMassTranslate(&tube, (side ? -0.5 : 0.5) * d->fork_tube_spacing, 0, 0);
        dMassAdd(&m, &tube);
    }
    float delta[3];
    sub3(d->fork_lower_pos, d->fork_upper_pos, delta);
    dMatrix3 r;
    // The body's orientation is identity at rest, so the rake has to go into the inertia itself.
    // With the lower fork 2 ft below and 1 ft ahead of the upper one, delta is (0, -2, -1), the
    // angle atan(0.5) = 0.46 rad, and the tubes' y axis turns to (0, 0.89, 0.45), along the fork.
    dRFromAxisAndAngle(r, 1, 0, 0, atan((double)delta[2] / delta[1]));
    dMassRotate(&m, r);
    set_centred_mass(body, &m);
}

static void swingarm_mass(const BikeDef *d, dBodyID body)
{
    float delta[3];
    sub3(d->rear_wheel.axle, d->swingarm_pivot, delta);
    // Each arm is a box as long as the distance from pivot to axle, laid along z until the turn
    // below.
    double length = sqrt((double)delta[0] * delta[0] + (double)delta[1] * delta[1] +
                         (double)delta[2] * delta[2]);
    double side_len = d->frame_box[0] / 4.0;
    dMass m, arm;
    dMassSetZero(&m);
    for (int side = 0; side < 2; side++) {
        dMassSetBoxTotal(&arm, d->swingarm_arm_mass, side_len, side_len, length);
        dMassTranslate(&arm, (side ? -0.5 : 0.5) * d->frame_box[0], 0, 0);
        dMassAdd(&m, &arm);
    }
    dMatrix3 r;
    // The minus sign follows from a positive turn about x taking +z downwards. An axle 2 ft behind
    // and 0.5 ft below the pivot gives -atan(-0.25) = 0.24 rad, which tips the arms down towards
    // it.
    dRFromAxisAndAngle(r, 1, 0, 0, -atan((double)delta[1] / delta[2]));
    dMassRotate(&m, r);
    set_centred_mass(body, &m);
}

// Replaces both masses outright, so it can be called again without adding up. The two shares are
// independent: the caller keeps their sum at 1 if the total is to stay the same. At shares 1 and 0
// the floor below still leaves the pair 1 % of the rider heavier.
void bike_set_frame_and_rider_mass(Bike *bike, double frame_share, double rider_share)
{
    const BikeDef *d = &bike->def;
    dMass m;
    dMassSetBoxTotal(&m, d->frame_mass + frame_share * d->rider_mass, d->frame_box[0], d->frame_box[1],
                     d->frame_box[2]);
    dBodySetMass(bike->bodies[BIKE_FRAME], &m);
    // A rider body without mass would stop ODE; keep at least 1 % of the rider on it.
    double rider = rider_share * d->rider_mass;
    if (rider < 0.01 * d->rider_mass) rider = 0.01 * d->rider_mass;
    dMassSetSphereTotal(&m, rider, 1.0);
    dBodySetMass(bike->bodies[BIKE_RIDER], &m);
}

// ---- assembly -----------------------------------------------------------------------

static void place_body_at_rest(Bike *bike, int i)
{
    float p[3];
    bike_rest_position(&bike->def, i, p);
    dBodyID b = bike->bodies[i];
    dBodySetPosition(b, p[0], p[1], p[2]);
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetRotation(b, identity);
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
    // Forces and torques gathered before the reset would otherwise act on the fresh pose in the
    // next world step.
    dBodySetForce(b, 0, 0, 0);
    dBodySetTorque(b, 0, 0, 0);
}

static void make_joints(Bike *bike)
{
    const BikeDef *d = &bike->def;
    dBodyID *b = bike->bodies;
    dJointID *j = bike->joints;
    float fork_axis[3];
    sub3(d->fork_upper_pos, d->fork_lower_pos, fork_axis);

    j[JOINT_FRONT_AXLE] = dJointCreateHinge(bike_world, 0);
    dJointAttach(j[JOINT_FRONT_AXLE], b[BIKE_FORK_LOWER], b[BIKE_FRONT_WHEEL]);
    dJointSetHingeAnchor(j[JOINT_FRONT_AXLE], d->front_wheel.axle[0], d->front_wheel.axle[1],
                         d->front_wheel.axle[2]);
    dJointSetHingeAxis(j[JOINT_FRONT_AXLE], 1, 0, 0);

    j[JOINT_REAR_AXLE] = dJointCreateHinge(bike_world, 0);
    dJointAttach(j[JOINT_REAR_AXLE], b[BIKE_SWINGARM], b[BIKE_REAR_WHEEL]);
    dJointSetHingeAnchor(j[JOINT_REAR_AXLE], d->rear_wheel.axle[0], d->rear_wheel.axle[1],
                         d->rear_wheel.axle[2]);
    dJointSetHingeAxis(j[JOINT_REAR_AXLE], 1, 0, 0);

    j[JOINT_STEERING] = dJointCreateHinge(bike_world, 0);
    dJointAttach(j[JOINT_STEERING], b[BIKE_FORK_UPPER], b[BIKE_FRAME]);
    dJointSetHingeAnchor(j[JOINT_STEERING], d->fork_upper_pos[0], d->fork_upper_pos[1], d->fork_upper_pos[2]);
    dJointSetHingeAxis(j[JOINT_STEERING], fork_axis[0], fork_axis[1], fork_axis[2]);
    // The steering turns at most 45 degrees to either side of straight ahead.
    dJointSetHingeParam(j[JOINT_STEERING], dParamLoStop, -PI / 4);
    dJointSetHingeParam(j[JOINT_STEERING], dParamHiStop, PI / 4);

    j[JOINT_FORK] = dJointCreateSlider(bike_world, 0);
    dJointAttach(j[JOINT_FORK], b[BIKE_FORK_UPPER], b[BIKE_FORK_LOWER]);
    // The axis points from the lower fork to the upper one, so compression counts negative. The
    // rest pose is full extension at position 0, and the stops allow travel from there down to
    // -fork_travel.
    dJointSetSliderAxis(j[JOINT_FORK], fork_axis[0], fork_axis[1], fork_axis[2]);
    dJointSetSliderParam(j[JOINT_FORK], dParamBounce, 0);
    dJointSetSliderParam(j[JOINT_FORK], dParamLoStop, -d->fork_travel);
    dJointSetSliderParam(j[JOINT_FORK], dParamHiStop, 0);

    j[JOINT_SWINGARM] = dJointCreateHinge(bike_world, 0);
    dJointAttach(j[JOINT_SWINGARM], b[BIKE_SWINGARM], b[BIKE_FRAME]);
    dJointSetHingeAnchor(j[JOINT_SWINGARM], d->swingarm_pivot[0], d->swingarm_pivot[1], d->swingarm_pivot[2]);
    dJointSetHingeAxis(j[JOINT_SWINGARM], 1, 0, 0);
    dJointSetHingeParam(j[JOINT_SWINGARM], dParamBounce, 0);
    // As with the fork, the rest pose is the extended end at angle 0, and compression goes towards
    // -swingarm_travel.
    dJointSetHingeParam(j[JOINT_SWINGARM], dParamLoStop, -d->swingarm_travel);
    dJointSetHingeParam(j[JOINT_SWINGARM], dParamHiStop, 0);

    j[JOINT_RIDER] = dJointCreateHinge2(bike_world, 0);
    // The rider joint is still unattached here; seating the rider attaches it and sets its anchor
    // and axes, with the same code that serves a later re-seating.
    bike_reseat_rider(bike);
    // Equal stops lock the turn about axis 1, so the rider cannot twist on the seat.
    dJointSetHinge2Param(j[JOINT_RIDER], dParamLoStop, 0);
    dJointSetHinge2Param(j[JOINT_RIDER], dParamHiStop, 0);

    // ODE keeps these pointers and writes joint forces through them in a world step, so the Bike
    // must stay at its address for as long as its joints exist.
    for (int i = 0; i < BIKE_JOINT_COUNT; i++) dJointSetFeedback(j[i], &bike->feedback[i]);
}

// The rider joint's anchor lies 50 ft ahead of the seat so that turning about axis 2
// moves the rider nearly vertically; axis 1 (0, 1, 1) lets it slide along the bike.
// Both are given in the frame's current pose, so re-seating works wherever the bike is.
void bike_reseat_rider(Bike *bike)
{
    const BikeDef *d = &bike->def;
    dBodyID frame = bike->bodies[BIKE_FRAME], rider = bike->bodies[BIKE_RIDER];
    // The frame is unrotated in the rest pose, so the plain difference of two rest positions is
    // already a point in the frame's own coordinates.
    float seat[3];
    sub3(d->rider_pos, d->frame_pos, seat);
    dVector3 p;
    bike_body_point_to_world(frame, seat, p);
    // Only position and orientation are set; the rider body keeps the velocity it had.
    dBodySetPosition(rider, p[0], p[1], p[2]);
    dBodySetQuaternion(rider, dBodyGetQuaternion(frame));

    dJointID j = bike->joints[JOINT_RIDER];
    // Attach before setting anchor and axes: ODE stores those relative to the bodies attached at
    // that moment.
    dJointAttach(j, rider, frame);
    // On this 50 ft arm a turn of 0.01 rad moves the rider about 0.5 ft vertically and almost
    // nothing lengthwise.
    const float anchor_rest[3] = { 0.0f, d->rider_pos[1], -50.0f };
    float anchor_local[3];
    sub3(anchor_rest, d->frame_pos, anchor_local);
    dVector3 anchor, axis1, axis2;
    bike_body_point_to_world(frame, anchor_local, anchor);
    dBodyVectorToWorld(frame, 0, 1, 1, axis1);
    dBodyVectorToWorld(frame, 1, 0, 0, axis2);
    dJointSetHinge2Anchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(j, axis1, axis2);
}

static void init_wheel_contact(WheelContact *c, dBodyID body, const WheelSpec *wheel)
{
    // Zeroing leaves depth at 0, which means no ground contact.
    memset(c, 0, sizeof *c);
    c->wheel_body = body;
    c->axle[0] = 1.0f;
    c->ring_radius = wheel->ring_radius;
    c->tire_radius = wheel->tube_radius;
}

Bike *bike_create(const char *model_name, int slot, const char *number, const char *gear_texture,
                  const char *helmet_texture, const char *bike_texture, const char *wheel_texture)
{
    const BikeDef *def = bike_def_resolve(bike_defs, model_name);
    Bike *bike = (Bike *)mem_calloc_or_die(1, sizeof(Bike));
    // Has to come before loading the assets and placing the bodies, since both read bike->def and
    // not the table row.
    bike->def = *def;
    bike_load_assets(bike, number, gear_texture, helmet_texture, bike_texture, wheel_texture);
    bike->engine_inertia = def->engine_inertia;

    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        bike->bodies[i] = dBodyCreate(bike_world);
        place_body_at_rest(bike, i);
    }
    // Wheels spin fast, and ODE's default orientation update loses accuracy at high spin; the
    // finite mode costs more but keeps the rotation true.
    dBodySetFiniteRotationMode(bike->bodies[BIKE_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(bike->bodies[BIKE_REAR_WHEEL], 1);

    // A rider mass of 6 starts as 4 on the frame body and 2 on the rider body.
    bike_set_frame_and_rider_mass(bike, 2.0 / 3.0, 1.0 / 3.0);
    bike_wheel_mass(bike->bodies[BIKE_FRONT_WHEEL], &def->front_wheel);
    bike_wheel_mass(bike->bodies[BIKE_REAR_WHEEL], &def->rear_wheel);
    fork_mass(def, bike->bodies[BIKE_FORK_UPPER]);
    fork_mass(def, bike->bodies[BIKE_FORK_LOWER]);
    swingarm_mass(def, bike->bodies[BIKE_SWINGARM]);

    make_joints(bike);
    init_wheel_contact(&bike->front_contact, bike->bodies[BIKE_FRONT_WHEEL], &def->front_wheel);
    init_wheel_contact(&bike->rear_contact, bike->bodies[BIKE_REAR_WHEEL], &def->rear_wheel);

    bike_setup_defaults(bike);
    // Summed once every body has its own mass, since ODE gives a new body a mass of 1.
    double total = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dMass m;
        dBodyGetMass(bike->bodies[i], &m);
        total += m.mass;
    }
    bike->total_mass = (float)total;
    // This first reset counts too, so a new bike has resets at 1. The slot is set only afterwards
    // and still reads 0 while the reset runs.
    bike_reset(bike);
    bike->slot = slot;
    static int32_t made;  // bikes are made on the game thread
    // Counted up before use, so the first bike made gets id 1.
    bike->id = ++made;
    return bike;
}

// The pose the next state's velocity estimate and extrapolation start from: moving a
// bike moves it too, or the first estimate after placing a bike would be measured from
// where it stood before (the rest pose at the origin).
static void record_positions(Bike *bike)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        for (int k = 0; k < 3; k++) bike->recorded_positions[i][k] = (float)p[k];
    }
}

// Returns the bike to the origin in the rest pose, with its inputs, engine and crash state
// cleared. Setup and handling values, slot and id stay, and so does pair_touches, which counts
// over the bike's whole life.
void bike_reset(Bike *bike)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) place_body_at_rest(bike, i);
    bike->resets++;

    bike->throttle = bike->clutch = bike->front_brake = bike->rear_brake = 0.0f;
    bike->steer = bike->sit_dab = bike->back_up = bike->lean = bike->dab_blend = 0.0f;
    bike->gear = 0;
    bike->last_shift = 0;
    bike->clutch_windup = 0.0f;
    bike->engine_speed = 0.0f;

    bike->knock = 0.0f;
    bike->last_pair_tick = -1;
    bike->saw_finish = 0;
    bike->fell = 0;
    bike->landing_damping = 1.0f;
    bike->crash_timer = 0;
    memset(bike->rider_velocity_ring, 0, sizeof bike->rider_velocity_ring);

    // Comes after the bodies are placed, because the seat is worked out from the frame's current
    // pose. It also joins a detached rider to the bike again.
    bike_reseat_rider(bike);
    // Fork and shock sit on their stops in the rest pose; their motors are set as the
    // bike step sets them (a token force holding each joint on its stop), since the
    // first world step after a reset comes before the first bike step.
    bike_control_fork(bike);
    bike_control_shock(bike);
    record_positions(bike);
    // Joint forces from before the reset must not be read as loads on the new pose.
    memset(bike->feedback, 0, sizeof bike->feedback);
}

// Every body moves by the same step, so the joints stay satisfied; orientations and velocities are
// unchanged.
void bike_translate(Bike *bike, float dx, float dy, float dz)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        dBodySetPosition(bike->bodies[i], p[0] + dx, p[1] + dy, p[2] + dz);
    }
    record_positions(bike);
}

// The rotation replaces each body's orientation instead of adding to it, so it suits a bike whose
// bodies are still unrotated, as after bike_reset. Positions turn about the world origin: a body
// at (10, 0, 0) turned 90 degrees about y lands at (0, 0, -10). To turn a bike where it stands,
// rotate it first and translate it afterwards. Velocities are not turned.
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        // p points into ODE's own storage of the position, so the product goes into a separate
        // vector.
        dVector3 q;
        dMultiply0_331(q, r, p);
        dBodySetRotation(bike->bodies[i], r);
        dBodySetPosition(bike->bodies[i], q[0], q[1], q[2]);
    }
    record_positions(bike);
}

// All seven are switched together: ODE wakes a disabled body that is joined to an enabled one.
void bike_disable(Bike *bike)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) dBodyDisable(bike->bodies[i]);
}

void bike_enable(Bike *bike)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) dBodyEnable(bike->bodies[i]);
}

// There is one set of saved velocities per bike, so a second save overwrites the first.
void bike_save_velocities(Bike *bike)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *v = dBodyGetLinearVel(bike->bodies[i]);
        const dReal *w = dBodyGetAngularVel(bike->bodies[i]);
        for (int k = 0; k < 3; k++) {
            bike->saved_linear[i][k] = (float)v[k];
            bike->saved_angular[i][k] = (float)w[k];
        }
    }
}

// The saved values stay and can be restored again. On a bike never saved they are still zero from
// its allocation, so restoring would stop it.
void bike_restore_velocities(Bike *bike)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *v = bike->saved_linear[i], *w = bike->saved_angular[i];
        dBodySetLinearVel(bike->bodies[i], v[0], v[1], v[2]);
        dBodySetAngularVel(bike->bodies[i], w[0], w[1], w[2]);
    }
}

// Works from the recorded positions, not the current ones, so repeated calls do not add up.
// Orientations and velocities are left alone.
void bike_extrapolate(Bike *bike, int n)
{
    double t = n * TICK_SECONDS;
    const dReal *v = dBodyGetLinearVel(bike->bodies[BIKE_FRAME]);
    // At 50 ft/s and t = 0.1 s the shift is 5 ft, the same for every body, so the bike keeps its
    // shape.
    float s[3] = { (float)(v[0] * t), (float)(v[1] * t), (float)(v[2] * t) };
    float dy = s[1];
    if (terrain && terrain->heights) {
        // The lowest rim point is taken one ring radius below the rear axle along the frame's own
        // down direction, so it leans with the bike. The tire's tube radius is not counted.
        dVector3 down;
        dBodyVectorToWorld(bike->bodies[BIKE_FRAME], 0, -bike->def.rear_wheel.ring_radius, 0, down);
        const float *axle = bike->recorded_positions[BIKE_REAR_WHEEL];
        float rim[3];
        for (int k = 0; k < 3; k++) rim[k] = (float)(axle[k] + s[k] + down[k]);
        float ground = terrain_height_at(terrain, rim[0], rim[2]);
        // With the ground at 10.0 and the rim ending at 9.7, the whole bike goes 0.3 ft higher. It
        // is never pulled down to ground lying below the rim.
        if (ground > rim[1]) dy = s[1] + (ground - rim[1]);
    }
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *p = bike->recorded_positions[i];
        dBodySetPosition(bike->bodies[i], p[0] + s[0], p[1] + dy, p[2] + s[2]);
    }
}

void bike_destroy(Bike *bike)
{
    if (!bike) return;
    // Joints go before the bodies they connect, and the Bike itself last, because the joints hold
    // pointers to its feedback records.
    for (int i = 0; i < BIKE_JOINT_COUNT; i++) dJointDestroy(bike->joints[i]);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) dBodyDestroy(bike->bodies[i]);
    bike_free_assets(bike);
    free(bike);
}
