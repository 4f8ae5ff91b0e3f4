// physics_body: what the layers above the physics read of a bike's bodies and joints —
// position, rotation, velocities, points and directions carried between a body's frame and the world,
// a hinge's angle and rate — and the one push they give a body (a force), so that they
// reach the simulation through the physics and not through ODE. Each passes ODE's own
// numbers (dReal, double here) unchanged, so a caller computes with the same bits as
// before. Rotations are ODE's 3 x 4 row-major matrices. The readers: any thread that may
// read the body; the force: between two world steps, as the bike's own forces are.
#pragma once
#include <ode/ode.h>

inline const dReal *physics_body_position(dBodyID body) { return dBodyGetPosition(body); }
inline const dReal *physics_body_rotation(dBodyID body) { return dBodyGetRotation(body); }
inline const dReal *physics_body_velocity(dBodyID body) { return dBodyGetLinearVel(body); }
inline const dReal *physics_body_angular_velocity(dBodyID body) { return dBodyGetAngularVel(body); }
// A point given in the body's frame, in world coordinates.
inline void physics_body_to_world(dBodyID body, dReal x, dReal y, dReal z, dVector3 out)
{
    dBodyGetRelPointPos(body, x, y, z, out);
}
// A world point in the body's frame.
inline void physics_body_to_local(dBodyID body, dReal x, dReal y, dReal z, dVector3 out)
{
    dBodyGetPosRelPoint(body, x, y, z, out);
}
// A direction given in the body's frame, in world coordinates, and the other way.
inline void physics_body_vector_to_world(dBodyID body, dReal x, dReal y, dReal z, dVector3 out)
{
    dBodyVectorToWorld(body, x, y, z, out);
}
inline void physics_body_vector_to_local(dBodyID body, dReal x, dReal y, dReal z, dVector3 out)
{
    dBodyVectorFromWorld(body, x, y, z, out);
}
inline dReal physics_joint_hinge_angle(dJointID joint) { return dJointGetHingeAngle(joint); }
inline dReal physics_joint_hinge_rate(dJointID joint) { return dJointGetHingeAngleRate(joint); }
// Adds a world force at the body's centre of mass for the next world step.
inline void physics_body_add_force(dBodyID body, dReal fx, dReal fy, dReal fz)
{
    dBodyAddForce(body, fx, fy, fz);
}
