// joint_queue: the per-tick joints (contact joints and one-axis angular motors in
// bike_contact_group) that a worker thread makes for one bike, kept in the order they
// were asked for and created on the game thread later. ODE's joint creation touches
// the world's joint list and the group's memory, so only one thread may create joints;
// replaying each bike's queue in the order the bikes would have been run gives the
// world the same joints in the same order as making them at once.
// A thread with no queue attached makes its joints at once (the game thread's normal
// case; inside a run of the pool that is asserted against). Queues are owned by their caller; flush and free on the game thread only,
// outside the pool's runs (asserted).
#pragma once
#include <cstdint>
#include <ode/ode.h>

#include "util/grow.h"

struct JointQueue {
    GrowArray joints;  // QueuedJoint records; element size 0 until first used
};

// The queue this thread's joints go to (null: made at once), for the current thread.
void joint_queue_attach(JointQueue *queue);
JointQueue *joint_queue_attached(void);

// A contact joint between body a (null = the static world) and body b with the given
// contact record and feedback (or null), made or queued.
void joint_queue_contact(dBodyID a, dBodyID b, const dContact *contact, dJointFeedback *feedback);
// An angular motor of one world axis on a body against the static world, made or queued.
void joint_queue_world_amotor(dBodyID body, const float axis[3], float speed, float max_torque);

// Creates every queued joint in order and empties the queue (storage kept).
void joint_queue_flush(JointQueue *queue);
void joint_queue_free(JointQueue *queue);
