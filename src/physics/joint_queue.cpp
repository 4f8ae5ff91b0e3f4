// joint_queue: per-tick joints made now or queued for the game thread.
#include "physics/joint_queue.h"

#include <cstring>

#include "physics/bike.h"
#include "util/mem.h"
#include "util/pool.h"
#include "util/sk_assert.h"

namespace {

enum { QUEUED_CONTACT = 0, QUEUED_WORLD_AMOTOR = 1 };

struct QueuedJoint {
    int32_t kind;
    dBodyID a, b;
    dContact contact;  // QUEUED_CONTACT
    dJointFeedback *feedback;
    float axis[3];  // QUEUED_WORLD_AMOTOR
    float speed, max_torque;
};

thread_local JointQueue *s_attached = nullptr;

void make_contact(dBodyID a, dBodyID b, const dContact *contact, dJointFeedback *feedback)
{
    dJointID j = dJointCreateContact(bike_world, bike_contact_group, contact);
    dJointAttach(j, a, b);
    if (feedback) dJointSetFeedback(j, feedback);
}

void make_world_amotor(dBodyID body, const float axis[3], float speed, float max_torque)
{
    dJointID j = dJointCreateAMotor(bike_world, bike_contact_group);
    dJointAttach(j, body, nullptr);
    dJointSetAMotorNumAxes(j, 1);
    dJointSetAMotorAxis(j, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(j, dParamVel, speed);
    dJointSetAMotorParam(j, dParamFMax, max_torque);
}

void push(JointQueue *q, const QueuedJoint &r)
{
    if (q->joints.element_size == 0 && !grow_init(&q->joints, sizeof(QueuedJoint))) mem_out_of_memory_exit();
    if (!grow_append(&q->joints, &r)) mem_out_of_memory_exit();
}

}  // namespace

void joint_queue_attach(JointQueue *queue) { s_attached = queue; }

JointQueue *joint_queue_attached(void) { return s_attached; }

void joint_queue_contact(dBodyID a, dBodyID b, const dContact *contact, dJointFeedback *feedback)
{
    // Without a queue the joint is made now, in the one contact group: only the game
    // thread may, between the runs.
    SK_ASSERT((s_attached || !pool_in_run()) && "a joint made inside a parallel run without a queue");
    if (!bike_world || !bike_contact_group) return;
    if (!s_attached) {
        make_contact(a, b, contact, feedback);
        return;
    }
    QueuedJoint r;
    memset(&r, 0, sizeof r);
    r.kind = QUEUED_CONTACT;
    r.a = a;
    r.b = b;
    r.contact = *contact;
    r.feedback = feedback;
    push(s_attached, r);
}

void joint_queue_world_amotor(dBodyID body, const float axis[3], float speed, float max_torque)
{
    // Without a queue the joint is made now, in the one contact group: only the game
    // thread may, between the runs.
    SK_ASSERT((s_attached || !pool_in_run()) && "a joint made inside a parallel run without a queue");
    if (!bike_world || !bike_contact_group) return;
    if (!s_attached) {
        make_world_amotor(body, axis, speed, max_torque);
        return;
    }
    QueuedJoint r;
    memset(&r, 0, sizeof r);
    r.kind = QUEUED_WORLD_AMOTOR;
    r.a = body;
    memcpy(r.axis, axis, sizeof r.axis);
    r.speed = speed;
    r.max_torque = max_torque;
    push(s_attached, r);
}

void joint_queue_flush(JointQueue *queue)
{
    // Joints are made on the game thread only, between the runs.
    SK_ASSERT(!pool_on_worker() && !pool_in_run() && "joint_queue_flush inside a parallel run");
    if (!queue || queue->joints.element_size == 0) return;
    for (int32_t i = 0; i < queue->joints.count; i++) {
        const QueuedJoint *r = grow_item<QueuedJoint>(&queue->joints, i);
        if (!bike_world || !bike_contact_group) break;
        if (r->kind == QUEUED_CONTACT)
            make_contact(r->a, r->b, &r->contact, r->feedback);
        else
            make_world_amotor(r->a, r->axis, r->speed, r->max_torque);
    }
    queue->joints.count = 0;
}

void joint_queue_free(JointQueue *queue)
{
    if (queue && queue->joints.element_size != 0) grow_free(&queue->joints);
}
