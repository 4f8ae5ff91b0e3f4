// vec3: the small arithmetic every layer uses on plain float[3] / double[3] vectors
// and scalars: pi, clamping, dot and cross products, length, normalising, difference.
// Written out term by term in one order, so that every caller gets the same bits (the
// simulation is built without contraction and fast-math). Any thread.
#pragma once
#include <cmath>
#include <cstdint>

// The float constant is pi rounded to float, not (float)PI computed anywhere later.
constexpr double PI = 3.14159265358979323846;
constexpr float PI_F = 3.14159265358979323846f;

// v limited to lo .. hi; NaN stays NaN (both tests fail).
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
inline int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float clamp01(float v) { return clampf(v, 0.0f, 1.0f); }
inline double clamp01(double v) { return clampd(v, 0.0, 1.0); }
// v limited to 0 .. 1 with NaN taken as 0: for a fraction that comes from outside (a
// setting read from a file) and must give a number.
inline float clamp01_or_zero(float v) { return std::isnan(v) ? 0.0f : clamp01(v); }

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

// a x b for float or double vectors; out may be a or b.
template <class T> inline void cross3(const T a[3], const T b[3], T out[3])
{
    const T x = a[1] * b[2] - a[2] * b[1];
    const T y = a[2] * b[0] - a[0] * b[2];
    const T z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// v scaled to length 1; a vector of length 0 (or too long to measure, or NaN) stays.
inline void normalise3(float v[3])
{
    const float l = len3(v);
    if (l > 0.0f && std::isfinite(l)) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}
