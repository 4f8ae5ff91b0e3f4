// contact_local: what the contact module's own sources share beyond contact.h — the
// tests of a bike against a shape with the bike's part poses read once (contact.cpp),
// which the bike-pair tests run (contact_pairs.cpp), and the two effects of a touch,
// which contact_pairs.cpp makes at once or, in a pair test on a worker, records for the
// game thread (see src/race/race_tick.cpp). Same threads as contact.h.
#pragma once
#include "physics/bike.h"
#include "physics/contact.h"
#include "physics/ode_vec.h"

// A body's velocity at a world point; zero for the world (a null body).
inline void contact_point_velocity(dBodyID body, const float p[3], float out[3])
{
    if (!body) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    ode_vec_point_velocity(body, p, out);
}

// World centres of a copy's spheres from its master's body-local ones (a master is
// left alone).
void contact_place_shape(CollisionShape *s, const float pos[3], const float rot[9]);

// Poses of a bike's bodies read once for a pair test (pose and placement flags: the
// pair moves no body, so every read and placement gives the same values).
struct PartPoses {
    float pos[BIKE_BODY_COUNT][3], rot[BIKE_BODY_COUNT][9];
    int posed[BIKE_BODY_COUNT], placed[BIKE_BODY_COUNT];
};

// Reads the pose of one body of the bike into pp unless pp holds it already.
void contact_part_pose(const Bike *bike, PartPoses *pp, int body);

// contact_bike_shape_contacts; with poses (pp, placed) the bike's part poses and the
// shape's placement are each done once over a pair test (null pp reads the poses each
// time, null placed places the shape each time).
int contact_bike_shape_posed(Bike *bike, PartPoses *pp, CollisionShape *shape, dBodyID body,
                             const float pos[3], const float rot[9], int *placed, int mode,
                             int front_assembly_only);

// Two spheres touching at P with normal n (into a) and their combined surface: a contact
// joint or, in penalty mode, a spring and damper force on both bodies. Recorded instead
// when this thread runs a pair test on a worker.
void contact_sphere_touch(dBodyID body_a, dBodyID body_b, const float P[3], const float n[3], float depth,
                          float mu, double kp, double kd, int mode);

// A tire resting on an object at hit: the first such rest in a tick stands in for the
// ground under it. Recorded instead when this thread runs a pair test on a worker.
void contact_wheel_touch(WheelContact *wc, const ContactHit *hit);

// What a touch does, as a record: a tire resting on the other bike (wc), or two
// spheres' contact between body a and body b (either may be null: the world).
struct PairEffect {
    WheelContact *wc;  // non-null: a tire resting on the other bike
    dBodyID body_a, body_b;
    float point[3], point_velocity[3], normal[3], depth, mu;
    double kp, kd;
};

// While a bike is tested against one statue, its joint-mode sphere touches are
// gathered here (the deepest few of each body kept) instead of made at once: 1 when
// gathered, 0 when no statue test is running on this thread.
int contact_statue_gather(const PairEffect &touch);
