// ode_vec: ODE's vectors (dReal, double precision here) read into our own float[3] and
// double[3], a body's velocity at a point, and body speeds in a named precision. The
// single-precision forms convert each component first and compute in float, the double
// ones compute in dReal; the two give different bits, and each caller keeps the one its
// results were made with (the pair tests' order depends on the frame speed in single
// precision). Any thread: they only read a body.
#pragma once
#include <cmath>
#include <ode/ode.h>

inline void ode_vec_to_float(float out[3], const dReal *v)
{
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}
inline void ode_vec_to_double(double out[3], const dReal *v)
{
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}
inline void ode_vec_body_position(dBodyID body, float out[3])
{
    ode_vec_to_float(out, dBodyGetPosition(body));
}
inline void ode_vec_body_velocity(dBodyID body, float out[3])
{
    ode_vec_to_float(out, dBodyGetLinearVel(body));
}
// Velocity of a body at the world point p, worked out by ODE and read as float.
inline void ode_vec_point_velocity(dBodyID body, const float p[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    ode_vec_to_float(out, v);
}

// |linear velocity| of a body: components as float, then in float.
inline float ode_vec_body_speed_f32(dBodyID body)
{
    const dReal *v = dBodyGetLinearVel(body);
    const float x = (float)v[0], y = (float)v[1], z = (float)v[2];
    return sqrtf(x * x + y * y + z * z);
}
// |linear velocity| of a body in double precision.
inline double ode_vec_body_speed_f64(dBodyID body)
{
    const dReal *v = dBodyGetLinearVel(body);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
