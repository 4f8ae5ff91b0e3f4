// vec3: the small arithmetic every layer uses on plain float[3] / double[3] vectors
// and scalars: clamping, dot product, length, difference. Written out term by term in
// one order, so that every caller gets the same bits (the simulation is built without
// contraction and fast-math). Any thread.
#pragma once
#include <cmath>

// v limited to lo .. hi; NaN stays NaN (both tests fail).
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float len3(const float v[3]) { return std::sqrt(dot3(v, v)); }
inline double len3(const double v[3]) { return std::sqrt(dot3(v, v)); }
inline void sub3(const float a[3], const float b[3], float out[3])
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
