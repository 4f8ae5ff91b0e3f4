// bike_defs: the 33 static bike definitions and their lookup.
#include "physics/bike.h"

#include <cstring>

#include "physics/bike_local.h"
#include "util/con.h"
#include "util/vec3.h"

namespace {

// Holds 33 bikes as compile-time constants and finds them by name. make_def joins a shared weight
// and suspension group, a gearing, two torque curves and a set of model names into one BikeDef,
// and fills in the dimensions common to the bikes itself. The results sit in DEFS, and bike_defs
// lists pointers to them with a null at the end, which is what the lookup loops stop on.
// bike_def_find reports a miss with null, while bike_def_resolve falls back to a similar bike. The
// small functions at the end turn a setup fraction into metric figures. Nothing here changes at
// run time.
struct TorqueCurve {
    // The array is wrapped in a struct so that a curve can be a named constant and be passed by
    // reference. Leaving out a value still compiles: the later ones move down one point and the
    // last becomes 0.
    float v[BIKE_TORQUE_POINTS];
};

// Values shared by the bikes of one group.
struct BikeGroup {
    // The GROUP constants fill these floats by position, so reordering or inserting a field shifts
    // values without a compile error. With lengths in feet and springs in pounds per foot the
    // matching mass unit is the slug; a rider_mass of 5.46875 is roughly 175 lb.
    float frame_mass, fork_mass;
    // Min and max are the two ends of a setup range, not limits on the spring force. The
    // conversion functions at the end of the file pick a point between them with a fraction from 0
    // to 1.
    float fork_spring_min, fork_spring_max, fork_rebound_base;
    float arm_mass;
    float shock_spring_min, shock_spring_max, shock_rebound_base;
    float engine_inertia, clutch_stiffness, clutch_damping;
    // The two speeds lie well apart. For the tcf450, going from first to second at 10500 rpm drops
    // the engine to 10500 x 1.470588 / 1.8, about 8578 rpm, which is still above the 6000 rpm
    // downshift point.
    float downshift_rpm, upshift_rpm;
    float rider_mass;
};

struct Gearing {
    // Sprocket teeth are whole numbers kept as floats, so rear / front is a real division. The
    // total reduction is primary x rear / front x gear: for the tcf450 in first, 2.73913 x 48 / 13
    // x 1.8 is about 18.2 engine turns per wheel turn.
    float primary, front, rear;
    // The -1 of an absent gear is a marker, not a ratio, and must be tested for before it is used
    // in any product. It stands only in the last place, so the gears present are consecutive from
    // first.
    float ratios[BIKE_GEARS];
};

// The seven names a model puts its file stem into, plus the texture.
struct ModelFiles {
    // The order has to match both MODEL_FILES and the handwritten special edition entry. Since the
    // members share one type, swapped names compile and only show up as the wrong mesh or texture
    // on a part.
    const char *frame, *texture, *fork_upper, *fork_lower, *swingarm, *side_plates, *front_plate;
};

// Works by joining adjacent string literals, so stem must itself be a literal and not a variable.
// "tc125" gives "@tc125_frame.zm", "@tc125.png" and so on, with static lifetime, which lets the
// definitions keep bare pointers.
#define MODEL_FILES(stem) \
    { \
        "@" stem "_frame.zm", "@" stem ".png", "@" stem "_fork_upper.zm", "@" stem "_fork_lower.zm", \
            "@" stem "_swingarm.zm", "@" stem "_side_plates.zm", "@" stem "_front_plate.zm" \
    }

// In the units shown to the player the fork range is 0.28 to 0.68 kg/mm and the shock range 3.7 to
// 7.7 kg/mm, as computed by the conversion functions below.
constexpr BikeGroup GROUP_450 = { 4.735f, 0.703125f,  376.303f, 913.878f, 32,   0.5025f, 2486.29f, 5174.16f,
                                  650,    0.0088501f, 7500,     0.75f,    6000, 10500,   5.46875f };
// Differs from GROUP_450 only in the lighter engine inertia, so a change to the chassis numbers of
// one normally belongs in the other too. Its one bike also carries the class "450f".
constexpr BikeGroup GROUP_350 = { 4.735f, 0.703125f,  376.303f, 913.878f, 32,   0.5025f, 2486.29f, 5174.16f,
                                  650,    0.0068359f, 7500,     0.75f,    6000, 10500,   5.46875f };
// Has the engine inertia of GROUP_350 but the lowest upshift speed of the groups, 9000 rpm, in
// keeping with two-stroke curves that fall away early.
constexpr BikeGroup GROUP_250 = { 4.365625f, 0.75375f, 322.545f, 860.120f, 30,
                                  0.589375f, 2083.10f, 4770.98f, 600,      0.0068359f,
                                  7500,      0.75f,    6000,     9000,     5.46875f };
// From this group on the rider is lighter, 4.6875 against 5.46875. Here the shift window is 8000
// to 12500 rpm, the highest upshift point of the groups.
constexpr BikeGroup GROUP_250F = { 4.24f, 0.703125f,  335.985f, 873.560f, 30,   0.504375f, 2217.50f, 4905.37f,
                                   600,   0.0048828f, 7500,     0.75f,    8000, 12500,     4.6875f };
constexpr BikeGroup GROUP_125 = { 3.65375f,  0.7396875f, 322.545f, 860.120f, 30,
                                  0.541875f, 1814.32f,   4502.19f, 600,      0.0048828f,
                                  7500,      0.75f,      9400,     12000,    4.6875f };
// Takes its fork mass, swingarm, shock, shift speeds and rider from GROUP_125. The frame is
// lighter, the fork softer, the engine inertia about a quarter, and the clutch much less stiff at
// 1200 instead of 7500 but with more damping.
constexpr BikeGroup GROUP_50 = { 3.34125f,  0.7396875f, 309.106f, 846.681f, 30,
                                 0.541875f, 1814.32f,   4502.19f, 600,      0.0011936f,
                                 1200,      1.0f,       9400,     12000,    4.6875f };

// Rest skeleton of the rider body model: left/right elbow, left/right shoulder,
// left/right knee, left/right hip, hip centre.
constexpr float SKIN_REST_POINTS[BIKE_SKIN_POINTS][3] = {
    { -1.456f, 0.875f, 0.01f }, { 1.456f, 0.875f, 0.01f },   { -0.556f, 0.875f, 0.01f },
    { 0.556f, 0.875f, 0.01f },  { -0.269f, -2.208f, 0.01f }, { 0.269f, -2.208f, 0.01f },
    { -0.269f, -0.88f, 0.01f }, { 0.269f, -0.88f, 0.01f },   { 0.0f, -0.88f, 0.01f },
};

// Closed-throttle curves: every four-stroke, every two-stroke above 50 cc, and the
// 50s (the two-stroke curve halved from its fifth point on).
constexpr TorqueCurve CLOSED_FOUR_STROKE = { {
    2,   2,   1,   0,   -1,  -1,  -2,  -2,  -3,  -3,  -4,  -4,  -5,  -5,  -6,  -6,  -7,
    -7,  -8,  -8,  -9,  -9,  -10, -10, -11, -11, -12, -12, -13, -13, -14, -14, -15, -15,
    -16, -16, -17, -17, -18, -18, -19, -19, -20, -20, -21, -21, -22, -22, -23, -23,
} };
// Like the four-stroke curve it starts positive and reaches 0 at index 3, so a closed throttle
// drives a slow engine and brakes a fast one. Through the middle it brakes less, for example -4
// against -7 at index 16; from index 21 on the two curves are equal.
constexpr TorqueCurve CLOSED_TWO_STROKE = { {
    2,   2,   1,   0,   -1,  -1.2, -1.4, -1.6, -1.8, -2,  -2.25, -2.5, -2.75, -3,  -3.33, -3.67, -4,
    -5,  -6,  -7,  -8,  -9,  -10,  -10,  -11,  -11,  -12, -12,   -13,  -13,   -14, -14,   -15,   -15,
    -16, -16, -17, -17, -18, -18,  -19,  -19,  -20,  -20, -21,   -21,  -22,   -22, -23,   -23,
} };
// The first four values are not halved, so the small engine keeps the same push at the bottom of
// the range, 2, 2, 1, 0, as the larger ones.
constexpr TorqueCurve CLOSED_50 = { {
    2,    2,      1,      0,    -0.5, -0.6,  -0.7,  -0.8, -0.9, -1,    -1.125, -1.25, -1.375,
    -1.5, -1.665, -1.835, -2,   -2.5, -3,    -3.5,  -4,   -4.5, -5,    -5,     -5.5,  -5.5,
    -6,   -6,     -6.5,   -6.5, -7,   -7,    -7.5,  -7.5, -8,   -8,    -8.5,   -8.5,  -9,
    -9,   -9.5,   -9.5,   -10,  -10,  -10.5, -10.5, -11,  -11,  -11.5, -11.5,
} };

// Full-throttle curves, one per model (the four 50s share one).
constexpr TorqueCurve FULL_TCF450_2011 = { {
    5,    5,    5,    5,    5,    8,   11,  14.1, 22.2, 22.5, 28.1, 32.7, 33.5, 34.6, 34,  33.2, 32.2,
    31.1, 29.3, 27.3, 26.2, 24.7, 22,  20,  0,    -10,  -11,  -12,  -13,  -14,  -15,  -16, -17,  -18,
    -19,  -20,  -21,  -22,  -23,  -24, -25, -26,  -27,  -28,  -29,  -30,  -31,  -32,  -33, -34,
} };
// Shows the shape shared by the full-throttle curves: a flat start, a peak (35.8 at index 13),
// then a sharp end. Torque drops from 17.9 at index 23 to 0 at 24 and is negative from there, so
// an open throttle cannot drive the engine past that point.
constexpr TorqueCurve FULL_VK450F_2011 = { {
    5,    5,      5,      5,      5,      8.122,  11.243, 14.469, 22.897, 23.209, 29.036, 33.823, 34.655,
    35.8, 35.064, 34.084, 32.858, 31.509, 29.302, 26.85,  25.501, 23.662, 20.352, 17.9,   0,      -10,
    -11,  -12,    -13,    -14,    -15,    -16,    -17,    -18,    -19,    -20,    -21,    -22,    -23,
    -24,  -25,    -26,    -27,    -28,    -29,    -30,    -31,    -32,    -33,    -34,
} };
// Has the highest peak in the file, 36.1 at index 14. Near its end a full curve of the 450s brakes
// harder than the closed one, -34 against -23 at the last point.
constexpr TorqueCurve FULL_SMZ450_2011 = { {
    5,     5,    5,      5,      5,     7.837,  10.674, 13.584, 19.667, 23.229, 25.74, 30.721, 34.272,
    35.06, 36.1, 35.246, 34.089, 32.67, 30.769, 28.152, 26.141, 24.24,  20.851, 18,    0,      -10,
    -11,   -12,  -13,    -14,    -15,   -16,    -17,    -18,    -19,    -20,    -21,   -22,    -23,
    -24,   -25,  -26,    -27,    -28,   -29,    -30,    -31,    -32,    -33,    -34,
} };
constexpr TorqueCurve FULL_GY450F_2011 = { {
    5,      5,   5,      5,    5,      7.554,  10.108, 12.728, 18.205, 21.412, 23.673, 28.157, 31.354,
    32.064, 33,  32.448, 31.7, 30.783, 29.554, 27.862, 26.562, 25.334, 23.143, 21.3,   0,      -10,
    -11,    -12, -13,    -14,  -15,    -16,    -17,    -18,    -19,    -20,    -21,    -22,    -23,
    -24,    -25, -26,    -27,  -28,    -29,    -30,    -31,    -32,    -33,    -34,
} };
// Pulls one point longer than the other 450s: 18.9 at index 24 and 0 at index 25. The step of -10
// is left out, so from index 26 on it is in line with them again.
constexpr TorqueCurve FULL_450PXF_2011 = { {
    5,      5,      5,    5,      5,      7.521,  10.042, 12.609, 16.615, 22.693, 22.945, 27.156, 31.301,
    33.747, 34.476, 35.4, 34.621, 33.567, 32.273, 30.54,  28.155, 26.321, 24.588, 21.499, 18.9,   0,
    -11,    -12,    -13,  -14,    -15,    -16,    -17,    -18,    -19,    -20,    -21,    -22,    -23,
    -24,    -25,    -26,  -27,    -28,    -29,    -30,    -31,    -32,    -33,    -34,
} };
// Peaks later and lower than the 450 curves, 27.7 at index 16, but reaches 0 at the same index 24.
constexpr TorqueCurve FULL_350PXF_2011 = { {
    5,      5,     5,      5,    5,     6.726,  8.451,  10.196, 11.979, 16.638, 18.306, 19.494, 22.715,
    25.361, 26.55, 27.067, 27.7, 26.88, 25.737, 24.208, 21.847, 20.207, 17.746, 15,     0,      -10,
    -11,    -12,   -13,    -14,  -15,   -16,    -17,    -18,    -19,    -20,    -21,    -22,    -23,
    -24,    -25,   -26,    -27,  -28,   -29,    -30,    -31,    -32,    -33,    -34,
} };
// The 250 two-strokes have the shortest range, with 0 already at index 21. Here torque falls from
// 32.58 at index 16 to 10.11 at index 20, so holding a gear too long costs a lot of drive before
// the cut.
constexpr TorqueCurve FULL_250PX_2012 = { {
    5,      5,      5,      5,     7.5,    12.036, 16.577, 19.668, 21.673, 23.245, 24.734, 26.511, 28.042,
    28.779, 30.143, 31.441, 32.58, 29.912, 25.474, 18.85,  10.11,  0,      -10,    -10.5,  -11,    -11.5,
    -12,    -12.5,  -13,    -13.5, -14,    -14.5,  -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5,  -20,   -20.5,  -21,    -21.5,  -22,    -22.5,  -23,    -23.5,
} };
constexpr TorqueCurve FULL_TC250_2007 = { {
    5,       5,       5,      5,      7.5,     12.5,    17.507,  20.5583, 22.4528, 21.8254,
    25.7354, 28.0749, 28.624, 30.139, 31.5877, 32.8432, 30.7905, 27.8671, 22.9926, 17.0279,
    9.40128, 0,       -10,    -10.5,  -11,     -11.5,   -12,     -12.5,   -13,     -13.5,
    -14,     -14.5,   -15,    -15.5,  -16,     -16.5,   -17,     -17.5,   -18,     -18.5,
    -19,     -19.5,   -20,    -20.5,  -21,     -21.5,   -22,     -22.5,   -23,     -23.5,
} };
constexpr TorqueCurve FULL_VK250_2006 = { {
    5,      5,      5,     5,      7.5,   12.347, 17.202, 20.16, 21.997, 23.588, 25.179, 27.447, 27.98,
    29.448, 30.853, 32.07, 30.573, 28.44, 24.884, 20.533, 14.97, 0,      -10,    -10.5,  -11,    -11.5,
    -12,    -12.5,  -13,   -13.5,  -14,   -14.5,  -15,    -15.5, -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5, -20,    -20.5, -21,    -21.5,  -22,   -22.5,  -23,    -23.5,
} };
constexpr TorqueCurve FULL_SM250_2008 = { {
    5,      5,      5,     5,      7.5,    12.237, 16.981, 19.871, 21.666, 23.221, 24.776, 26.993, 27.513,
    28.948, 30.321, 31.51, 30.195, 28.322, 25.198, 21.377, 16.49,  0,      -10,    -10.5,  -11,    -11.5,
    -12,    -12.5,  -13,   -13.5,  -14,    -14.5,  -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5, -20,    -20.5,  -21,    -21.5,  -22,    -22.5,  -23,    -23.5,
} };
constexpr TorqueCurve FULL_GY250_2012 = { {
    5,     5,     5,     5,      7.5,    11.919, 16.345, 19.042, 20.716, 22.167, 23.618, 25.685, 26.171,
    27.51, 28.79, 29.9,  28.528, 26.574, 23.315, 19.328, 14.23,  0,      -10,    -10.5,  -11,    -11.5,
    -12,   -12.5, -13,   -13.5,  -14,    -14.5,  -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5, -19,   -19.5, -20,    -20.5,  -21,    -21.5,  -22,    -22.5,  -23,    -23.5,
} };
// The 2009 four-strokes pull up to index 27 and reach 0 at 28, then go on at -13.5. The 2008 and
// 2007 curves end one point sooner, with 0 at index 27 followed by -13.
constexpr TorqueCurve FULL_TCF250_2009 = { {
    5,      5,      5,      5,      5,     6.08,   7.16,   8.244,  9.359,  11.675, 13.967, 14.075, 15.667,
    17.562, 19.218, 19.658, 19.994, 20.39, 20.126, 19.774, 19.335, 18.851, 18.059, 17.18,  16.696, 16.037,
    14.849, 13.97,  0,      -13.5,  -14,   -14.5,  -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5,  -20,    -20.5, -21,    -21.5,  -22,    -22.5,  -23,    -23.5,
} };
constexpr TorqueCurve FULL_VK250F_2009 = { {
    5,      5,      5,      5,     5,      6.124,  7.248,  8.385,  9.547,  12.582, 13.669, 14.444, 16.542,
    18.266, 19.041, 19.378, 19.79, 19.558, 19.256, 18.885, 18.471, 17.884, 17.149, 16.515, 16.043, 15.37,
    14.353, 13.58,  0,      -13.5, -14,    -14.5,  -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5,  -20,   -20.5,  -21,    -21.5,  -22,    -22.5,  -23,    -23.5,
} };
constexpr TorqueCurve FULL_SMZ250_2009 = { {
    5,     5,     5,      5,      5,     6.069,  7.139,  8.212,  9.317, 11.61,  13.879, 13.986, 15.563,
    17.44, 19.08, 19.515, 19.848, 20.24, 19.952, 19.568, 19.088, 18.56, 17.695, 16.735, 16.207, 15.487,
    14.19, 13.23, 0,      -13.5,  -14,   -14.5,  -15,    -15.5,  -16,   -16.5,  -17,    -17.5,  -18,
    -18.5, -19,   -19.5,  -20,    -20.5, -21,    -21.5,  -22,    -22.5, -23,    -23.5,
} };
constexpr TorqueCurve FULL_GY250F_2009 = { {
    5,      5,      5,      5,      5,     6.057,  7.115, 8.176,  9.269, 11.536, 13.78,  13.886, 15.445,
    17.301, 18.923, 19.353, 19.682, 20.07, 19.839, 19.53, 19.145, 18.72, 18.026, 17.255, 16.831, 16.252,
    15.211, 14.44,  0,      -13.5,  -14,   -14.5,  -15,   -15.5,  -16,   -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5,  -20,    -20.5, -21,    -21.5, -22,    -22.5, -23,    -23.5,
} };
// Peaks later than the other 2008 curves, 19.1 at index 19 where they peak at index 17.
constexpr TorqueCurve FULL_TCF250_2008 = { {
    5,      5,      5,      5,      5,     5.857,  6.715, 7.572,  8.449,  9.335, 11.65,  13.222, 13.308,
    14.403, 16.004, 17.318, 18.271, 18.5,  18.786, 19.1,  18.764, 18.296, 17.67, 16.704, 16.032, 15.024,
    13.9,   0,      -13,    -13.5,  -14,   -14.5,  -15,   -15.5,  -16,    -16.5, -17,    -17.5,  -18,
    -18.5,  -19,    -19.5,  -20,    -20.5, -21,    -21.5, -22,    -22.5,  -23,   -23.5,
} };
constexpr TorqueCurve FULL_VK250F_2008 = { {
    5,      5,      5,      5,     5,     5.982,  6.965,  7.951,  8.966,  11.072, 13.157, 13.255, 14.703,
    16.428, 17.934, 18.334, 18.64, 19,    18.726, 18.356, 17.901, 17.292, 16.453, 15.809, 15.2,   14.114,
    13.2,   0,      -13,    -13.5, -14,   -14.5,  -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5,  -20,   -20.5, -21,    -21.5,  -22,    -22.5,  -23,    -23.5,
} };
constexpr TorqueCurve FULL_SMZ250_2008 = { {
    5,      5,      5,     5,      5,     6.003, 7.007,  8.014,  9.051,  11.202, 13.332, 13.432, 14.911,
    16.673, 18.211, 18.62, 18.932, 19.3,  19.05, 18.711, 18.296, 17.739, 16.973, 16.384, 15.827, 14.835,
    14,     0,      -13,   -13.5,  -14,   -14.5, -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5, -20,    -20.5, -21,   -21.5,  -22,    -22.5,  -23,    -23.5,
} };
// Equal to the vk250f curve of the same year up to the peak of 19 at index 17; only the fall after
// it is steeper, ending at 13 instead of 13.2 before the cut.
constexpr TorqueCurve FULL_GY250F_2008 = { {
    5,      5,      5,      5,     5,     5.982,  6.965,  7.951,  8.966,  11.072, 13.157, 13.255, 14.703,
    16.428, 17.934, 18.334, 18.64, 19,    18.717, 18.333, 17.863, 17.233, 16.365, 15.699, 15.068, 13.945,
    13,     0,      -13,    -13.5, -14,   -14.5,  -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5,  -20,   -20.5, -21,    -21.5,  -22,    -22.5,  -23,    -23.5,
} };
// The 125 curves cut more gently than the larger engines: torque is down to 2.101 at index 25,
// stays at 0 for two points and then grows by 1 every second point, to -11 at the end.
constexpr TorqueCurve FULL_TC125 = { {
    5,      5,      5,     5,      5,      6.488,  7.977,  9.414, 10.322, 11.011, 11.561, 12.05, 12.538,
    13.083, 13.779, 14.04, 14.308, 14.758, 15.191, 15.596, 15.97, 14.756, 13.026, 10.142, 6.613, 2.101,
    0,      0,      -1,    -1,     -2,     -2,     -3,     -3,    -4,     -4,     -5,     -5,    -6,
    -6,     -7,     -7,    -8,     -8,     -9,     -9,     -10,   -10,    -11,    -11,
} };
constexpr TorqueCurve FULL_VK125 = { {
    5,      5,      5,      5,      5,     6.709,  8.419, 9.948,  10.99, 11.674, 12.274, 12.835, 13.396,
    14.152, 14.673, 14.891, 15.409, 15.91, 16.381, 16.81, 15.985, 14.88, 13.235, 11.1,   8.569,  5.504,
    0,      0,      -1,     -1,     -2,    -2,     -3,    -3,     -4,    -4,     -5,     -5,     -6,
    -6,     -7,     -7,     -8,     -8,    -9,     -9,    -10,    -10,   -11,    -11,
} };
// Pulls two points longer than the other 125s, with 4.28 still at index 27, and goes straight to
// -1 without a zero point. Code that looks for the end of the pull must therefore test for a sign
// change, not for an exact 0.
constexpr TorqueCurve FULL_SM125 = { {
    5,     5,      5,      5,      5,      6.469,  7.94,   9.411,  10.36, 11.133, 11.69,  12.186, 12.668,
    13.15, 13.782, 14.374, 14.535, 14.877, 15.321, 15.746, 16.141, 16.51, 15.618, 14.422, 12.642, 10.334,
    7.596, 4.28,   -1,     -1,     -2,     -2,     -3,     -3,     -4,    -4,     -5,     -5,     -6,
    -6,    -7,     -7,     -8,     -8,     -9,     -9,     -10,    -10,   -11,    -11,
} };
constexpr TorqueCurve FULL_GY125 = { {
    5,      5,      5,      5,      5,      6.473,  7.947, 9.37,  10.269, 10.951, 11.495, 11.979, 12.463,
    13.002, 13.691, 13.949, 14.214, 14.661, 15.089, 15.49, 15.86, 14.913, 13.564, 11.314, 8.562,  5.042,
    0,      0,      -1,     -1,     -2,     -2,     -3,    -3,    -4,     -4,     -5,     -5,     -6,
    -6,     -7,     -7,     -8,     -8,     -9,     -9,    -10,   -10,    -11,    -11,
} };
constexpr TorqueCurve FULL_125PX = { {
    5,      5,      5,      5,      5,      6.584,  8.17,   9.756,  10.779, 11.613, 12.213, 12.748, 13.268,
    13.788, 14.469, 15.107, 15.281, 15.649, 16.128, 16.587, 17.012, 17.41,  16.589, 15.225, 13.188, 10.5,
    0,      0,      -1,     -1,     -2,     -2,     -3,     -3,     -4,     -4,     -5,     -5,     -6,
    -6,     -7,     -7,     -8,     -8,     -9,     -9,     -10,    -10,    -11,    -11,
} };
constexpr TorqueCurve FULL_TCF250_2007 = { {
    5,      5,      5,     5,     5,      6.064,  7.128,  8.204,  9.304, 12.177, 13.206, 13.939, 15.926,
    17.557, 18.291, 18.61, 19,    18.778, 18.482, 18.112, 17.705, 17.04, 16.3,   15.893, 15.338, 14.34,
    13.6,   0,      -13,   -13.5, -14,    -14.5,  -15,    -15.5,  -16,   -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5, -20,   -20.5,  -21,    -21.5,  -22,    -22.5, -23,    -23.5,
} };
constexpr TorqueCurve FULL_VK250F_2007 = { {
    5,      5,     5,      5,     5,      6.11,   7.22,   8.342,  9.489,  12.485, 13.558, 14.322, 16.394,
    18.096, 18.86, 19.193, 19.6,  19.345, 19.005, 18.581, 18.114, 17.349, 16.5,   16.033, 15.396, 14.249,
    13.4,   0,     -13,    -13.5, -14,    -14.5,  -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,   -19.5,  -20,   -20.5,  -21,    -21.5,  -22,    -22.5,  -23,    -23.5,
} };
constexpr TorqueCurve FULL_SMZ250_2007 = { {
    5,      5,      5,      5,     5,      6.133,  7.265, 8.41,   9.581,  12.639, 13.734, 14.514, 16.628,
    18.365, 19.145, 19.485, 19.9,  19.658, 19.334, 18.93, 18.486, 17.758, 16.95,  16.505, 15.899, 14.808,
    14,     0,      -13,    -13.5, -14,    -14.5,  -15,   -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5,  -19,    -19.5,  -20,   -20.5,  -21,    -21.5, -22,    -22.5,  -23,    -23.5,
} };
// Used by two definitions, the 2007 bike and the 2006 special edition, so tuning it changes both.
constexpr TorqueCurve FULL_GY250F_2007 = { {
    5,     5,      5,      5,     5,     6.011,  7.022,  8.044,  9.089,  11.818, 12.796, 13.492, 15.379,
    16.93, 17.626, 17.929, 18.3,  18.07, 17.763, 17.379, 16.958, 16.267, 15.5,   15.078, 14.503, 13.467,
    12.7,  0,      -13,    -13.5, -14,   -14.5,  -15,    -15.5,  -16,    -16.5,  -17,    -17.5,  -18,
    -18.5, -19,    -19.5,  -20,   -20.5, -21,    -21.5,  -22,    -22.5,  -23,    -23.5,
} };
// Stays at 1 for ten points and peaks at only 4.312, at index 19. Past the cut it falls in steps
// of 0.5, half those of the 125 curves. Because the four 50s share it along with group and
// gearing, they differ only in name and models.
constexpr TorqueCurve FULL_RS50 = { {
    1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1.719, 2.388, 2.781,
    3.04,  3.276, 3.567, 3.739, 3.919, 4.129, 4.312, 4.093, 3.818, 3.464, 2.944, 2.33,  1.622,
    0.808, 0,     -0.5,  -0.5,  -1,    -1,    -1.5,  -1.5,  -2,    -2,    -2.5,  -2.5,  -3,
    -3,    -3.5,  -3.5,  -4,    -4,    -4.5,  -4.5,  -5,    -5,    -5.5,  -5.5,
} };

// Being constexpr, it is evaluated by the compiler for DEFS, so the table is ready before any
// static constructor runs. Numbers are copied out of the arguments, but the name, class and file
// strings are kept as pointers and must therefore be literals or other static data.
constexpr BikeDef make_def(const char *name, const char *bike_class, const BikeGroup &g, const Gearing &gear,
                           const TorqueCurve &closed, const TorqueCurve &full, const ModelFiles &files)
{
    // The empty braces zero the whole record first. A field added to BikeDef but not set below is
    // thus 0 or null in the definitions rather than undefined, which a constant expression would
    // not accept when read.
    BikeDef d{};
    d.name = name;
    d.bike_class = bike_class;
    // Positions are feet with x to the side, y up and z growing towards the rear: the front wheel
    // is at z 1.11 and the rear at 6.0, a wheelbase of 4.89 ft. The values after the position
    // follow the member order of the wheel record, so the two must change together.
    d.front_wheel = { { 0.0f, 1.09f, 1.11f }, 0.8333f, 0.3333f, 0.40625f, 0.5f, 0.15625f };
    d.rear_wheel = { { 0.0f, 1.04f, 6.0f }, 0.75f, 0.3333f, 0.46875f, 0.5f, 0.3125f };
    // These local arrays exist because an array member cannot be assigned from a brace list; the
    // loop below copies them one component at a time.
    const float frame_pos[3] = { 0.0f, 1.98f, 3.6f };
    const float frame_box[3] = { 0.8333f, 1.6667f, 1.6667f };
    const float fork_upper[3] = { 0.0f, 2.9f, 2.16f };
    const float swingarm[3] = { 0.0f, 1.34f, 4.99f };
    const float pivot[3] = { 0.0f, 1.58f, 4.17f };
    const float fork_lower[3] = { 0.0f, 1.77f, 1.59f };
    // Points up and back at 45 degrees but is not of unit length: it is about 0.118 long. Code
    // that measures distance along it has to allow for that or normalise it first.
    const float slide_axis[3] = { 0.0f, 0.083333f, 0.083333f };
    const float rider_pos[3] = { 0.0f, 4.5f, 4.12f };
    const float head[3] = { 0.0f, 0.808383f, -0.943369f };
    for (int i = 0; i < 3; i++) {
        d.frame_pos[i] = frame_pos[i];
        d.frame_box[i] = frame_box[i];
        d.fork_upper_pos[i] = fork_upper[i];
        d.swingarm_pos[i] = swingarm[i];
        d.swingarm_pivot[i] = pivot[i];
        d.fork_lower_pos[i] = fork_lower[i];
        d.rider_slide_axis[i] = slide_axis[i];
        d.rider_pos[i] = rider_pos[i];
        d.head_point[i] = head[i];
    }
    d.frame_mass = g.frame_mass;
    d.fork_tube_spacing = 0.8333f;
    d.fork_tube_length = 3.0f;
    d.fork_mass = g.fork_mass;
    d.fork_spring_min = g.fork_spring_min;
    d.fork_spring_max = g.fork_spring_max;
    d.fork_preload_min = 0.0f;
    d.fork_preload_max = 0.083333f;
    // The range runs backwards on purpose of the data: fraction 0 gives 0.416667 ft (127 mm) and
    // fraction 1 gives 0.25 ft (76.2 mm). Code using the pair must not assume that min is the
    // smaller number.
    d.fork_oil_min = 0.416667f;
    d.fork_oil_max = 0.25f;
    d.fork_compression_base = 60.0f;
    d.fork_rebound_base = g.fork_rebound_base;
    d.fork_travel = 1.0f;
    d.swingarm_arm_mass = g.arm_mass;
    d.shock_spring_min = g.shock_spring_min;
    d.shock_spring_max = g.shock_spring_max;
    d.shock_preload_min = 0.0f;
    d.shock_preload_max = 0.0275f;
    d.shock_compression_base = 800.0f;
    d.shock_rebound_base = g.shock_rebound_base;
    d.swingarm_travel = 0.55f;
    // Both ends hold the same ratio, so the linkage is not progressive on these bikes; a rising
    // rate would need two different values.
    d.linkage_extended = 0.615385f;
    d.linkage_compressed = 0.615385f;
    d.primary_ratio = gear.primary;
    d.front_sprocket = gear.front;
    d.rear_sprocket = gear.rear;
    // The -1 markers are copied as they are, so readers of gear_ratios have to handle them as
    // well.
    for (int i = 0; i < BIKE_GEARS; i++) d.gear_ratios[i] = gear.ratios[i];
    d.engine_inertia = g.engine_inertia;
    d.clutch_stiffness = g.clutch_stiffness;
    d.clutch_damping = g.clutch_damping;
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
        d.torque_closed[i] = closed.v[i];
        d.torque_full[i] = full.v[i];
    }
    d.downshift_rpm = g.downshift_rpm;
    d.upshift_rpm = g.upshift_rpm;
    d.rider_slide_min = -0.666667f;
    d.rider_slide_max = 0.5f;
    d.rider_mass = g.rider_mass;

    d.frame_model = files.frame;
    // The .shp files for frame, fork, swingarm, wheels and rider are the same for the whole table;
    // only the visible meshes and the paint come from files. A change to one of these shapes
    // therefore affects every bike.
    d.frame_shape = "@generic_frame.shp";
    d.bike_texture = files.texture;
    d.fork_upper_model = files.fork_upper;
    d.fork_upper_shape = "@generic_fork_upper.shp";
    d.fork_lower_model = files.fork_lower;
    d.fork_lower_shape = "@generic_fork_lower.shp";
    d.swingarm_model = files.swingarm;
    d.swingarm_shape = "@generic_swingarm.shp";
    d.front_wheel_model = "@front_wheel.zm";
    d.front_wheel_shape = "@front_wheel.shp";
    d.rear_wheel_model = "@rear_wheel.zm";
    d.rear_wheel_shape = "@rear_wheel.shp";
    d.wheel_texture = "@wheels.png";
    d.helmet_model = "@rider_head.zm";
    d.helmet_texture = "@rider_head.png";
    d.rider_body_model = "@rider_body.zm";
    d.rider_body_fp_model = "@rider_body_fp.zm";
    d.rider_shape = "@generic_rider.shp";
    d.gear_texture = "@rider_body.png";
    d.side_plates_model = files.side_plates;
    d.front_plate_model = files.front_plate;
    d.rider_plate_model = "@rider_plate.zm";

    // Shoulder, hip and head are the standing rest skeleton leaned forward by about 49 degrees:
    // the rest shoulder at y 0.875, z 0.01 turns into roughly 0.58, -0.65. Changing the riding
    // posture means turning the three together.
    const float shoulder[3] = { 0.556f, 0.580375f, -0.654514f };
    const float hip[3] = { 0.269f, -0.570887f, 0.670607f };
    const float grip[3] = { 1.097f, 1.145f, 0.753f };
    const float peg[3] = { 0.6f, -0.557f, 0.584f };
    // Only the right side is written out; the left one is its mirror image. Index 0 is left and 1
    // is right, the same order as in the rest skeleton.
    for (int side = 0; side < 2; side++) {
        float sign = side == 0 ? -1.0f : 1.0f;  // left is -x
        for (int i = 0; i < 3; i++) {
            // Just x changes sign, so the grip 1.097, 1.145, 0.753 becomes -1.097, 1.145, 0.753 on
            // the left, at equal height and depth.
            float s = i == 0 ? sign : 1.0f;
            d.shoulders[side][i] = s * shoulder[i];
            d.hips[side][i] = s * hip[i];
            d.grips[side][i] = s * grip[i];
            d.pegs[side][i] = s * peg[i];
        }
    }
    // The limb lengths have to agree with the rest skeleton. Elbow x 1.456 less shoulder x 0.556
    // gives the upper arm of 0.9, and hip y -0.88 less knee y -2.208 gives the thigh of 1.328.
    d.upper_arm = 0.9f;
    d.forearm = 1.15f;
    d.thigh = 1.328f;
    d.shin = 1.701f;
    // Stores a pointer, not a copy: the definitions share this one static array.
    d.skin_rest_points = SKIN_REST_POINTS;
    return d;
}

// The stem is the model name without the year, so bikes of several years, such as the three vk250f
// entries, share one set of meshes and one texture.
constexpr ModelFiles FILES_TCF450 = MODEL_FILES("tcf450");
constexpr ModelFiles FILES_VK450F = MODEL_FILES("vk450f");
constexpr ModelFiles FILES_SMZ450 = MODEL_FILES("smz450");
constexpr ModelFiles FILES_GY450F = MODEL_FILES("gy450f");
constexpr ModelFiles FILES_450PXF = MODEL_FILES("450pxf");
constexpr ModelFiles FILES_350PXF = MODEL_FILES("350pxf");
constexpr ModelFiles FILES_250PX = MODEL_FILES("250px");
constexpr ModelFiles FILES_TC250 = MODEL_FILES("tc250");
constexpr ModelFiles FILES_VK250 = MODEL_FILES("vk250");
constexpr ModelFiles FILES_SM250 = MODEL_FILES("sm250");
constexpr ModelFiles FILES_GY250 = MODEL_FILES("gy250");
constexpr ModelFiles FILES_TCF250 = MODEL_FILES("tcf250");
constexpr ModelFiles FILES_VK250F = MODEL_FILES("vk250f");
constexpr ModelFiles FILES_SMZ250 = MODEL_FILES("smz250");
constexpr ModelFiles FILES_GY250F = MODEL_FILES("gy250f");
constexpr ModelFiles FILES_TC125 = MODEL_FILES("tc125");
constexpr ModelFiles FILES_VK125 = MODEL_FILES("vk125");
constexpr ModelFiles FILES_SM125 = MODEL_FILES("sm125");
constexpr ModelFiles FILES_GY125 = MODEL_FILES("gy125");
constexpr ModelFiles FILES_125PX = MODEL_FILES("125px");
// The special edition rides the gy250f models in its own paint.
constexpr ModelFiles FILES_GY250F_SE = { "@gy250f_frame.zm",      "@gy250f_se.png",
                                         "@gy250f_fork_upper.zm", "@gy250f_fork_lower.zm",
                                         "@gy250f_swingarm.zm",   "@gy250f_side_plates.zm",
                                         "@gy250f_front_plate.zm" };

// Gearing: primary, countershaft and rear sprocket teeth, gears 1-6 (-1 = absent).
constexpr Gearing GEAR_TCF450_2011 = {
    2.73913f, 13, 48, { 1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f, -1 }
};
constexpr Gearing GEAR_VK450F_2011 = { 2.727273f, 13, 50, { 1.75f, 1.411765f, 1.1875f, 1, 0.875f, -1 } };
constexpr Gearing GEAR_SMZ450_2011 = {
    2.625f, 13, 50, { 1.8f, 1.470588f, 1.235294f, 1.05f, 0.9090909f, -1 }
};
constexpr Gearing GEAR_GY450F_2011 = {
    2.652174f, 13, 48, { 1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f, -1 }
};
constexpr Gearing GEAR_450PXF_2011 = {
    2.551724f, 14, 52, { 2.125f, 1.631579f, 1.3f, 1.086957f, 0.9230769f, -1 }
};
constexpr Gearing GEAR_350PXF_2011 = {
    3.041667f, 14, 50, { 2, 1.625f, 1.333333f, 1.142857f, 0.9545454f, -1 }
};
constexpr Gearing GEAR_250PX_2012 = { 2.769231f, 13, 48, { 2, 1.6f, 1.333333f, 1.142857f, 0.9545454f, -1 } };
constexpr Gearing GEAR_TC250_2007 = { 3, 13, 49, { 1.8f, 1.470588f, 1.210526f, 1, 0.8695652f, -1 } };
constexpr Gearing GEAR_VK250_2006 = { 3, 13, 51, { 1.8f, 1.4375f, 1.176471f, 1, 0.8695652f, -1 } };
constexpr Gearing GEAR_SM250_2008 = { 3, 13, 50, { 1.8f, 1.470588f, 1.210526f, 1, 0.8695652f, -1 } };
constexpr Gearing GEAR_GY250_2012 = {
    3, 14, 50, { 1.928571f, 1.533333f, 1.277778f, 1.090909f, 0.952381f, -1 }
};
// Serves the tcf250 of 2009, 2008 and 2007. The four 250f gearings without a year in their name
// are shared like this, so an edit reaches several model years.
constexpr Gearing GEAR_TCF250 = { 3.166667f, 13, 51, { 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1 } };
constexpr Gearing GEAR_VK250F = { 3.35f, 13, 48, { 2.142857f, 1.785714f, 1.444444f, 1.2f, 1.052632f, -1 } };
constexpr Gearing GEAR_SMZ250 = {
    3.210526f, 13, 48, { 2.153846f, 1.764706f, 1.470588f, 1.238095f, 1.090909f, -1 }
};
constexpr Gearing GEAR_GY250F = { 3.352941f, 13, 48, { 2.142857f, 1.75f, 1.45f, 1.227273f, 1.041667f, -1 } };
constexpr Gearing GEAR_TC125 = {
    3.15f, 13, 52, { 2.357143f, 1.866667f, 1.578947f, 1.294118f, 1.133333f, -1 }
};
// The final 1 is a true sixth gear carrying on from 1.125, not the -1 that marks an absent one.
constexpr Gearing GEAR_VK125 = { 3.2f, 13, 51, { 2.384615f, 1.857143f, 1.529412f, 1.294118f, 1.125f, 1 } };
constexpr Gearing GEAR_SM125 = {
    3.368421f, 12, 50, { 2.071429f, 1.6875f, 1.444444f, 1.2f, 1.052632f, 0.95f }
};
constexpr Gearing GEAR_GY125 = {
    3.368421f, 13, 48, { 2.384615f, 1.933333f, 1.588235f, 1.352941f, 1.2f, 1.095238f }
};
constexpr Gearing GEAR_125PX = { 3.043478f, 13, 50, { 2.461539f, 2, 1.647059f, 1.4f, 1.210526f, 1.090909f } };
constexpr Gearing GEAR_RS50 = { 3.714286f, 12, 55, { 3.090909f, 2, 1.5f, 1.2f, 1.045455f, 0.9565217f } };

// Order matters for bike_def_resolve, which takes the first name that contains its pattern. The
// class text is separate from the physics group, as the 350 shows, and the 50s borrow the model
// files of the matching 125s. The list must hold exactly BIKE_DEF_COUNT entries: a missing one
// would leave a record with a null name.
constexpr BikeDef DEFS[BIKE_DEF_COUNT] = {
    make_def("tcf450(2011)", "450f", GROUP_450, GEAR_TCF450_2011, CLOSED_FOUR_STROKE, FULL_TCF450_2011,
             FILES_TCF450),
    make_def("vk450f(2011)", "450f", GROUP_450, GEAR_VK450F_2011, CLOSED_FOUR_STROKE, FULL_VK450F_2011,
             FILES_VK450F),
    make_def("smz450(2011)", "450f", GROUP_450, GEAR_SMZ450_2011, CLOSED_FOUR_STROKE, FULL_SMZ450_2011,
             FILES_SMZ450),
    make_def("gy450f(2011)", "450f", GROUP_450, GEAR_GY450F_2011, CLOSED_FOUR_STROKE, FULL_GY450F_2011,
             FILES_GY450F),
    make_def("450pxf(2011)", "450f", GROUP_450, GEAR_450PXF_2011, CLOSED_FOUR_STROKE, FULL_450PXF_2011,
             FILES_450PXF),
    make_def("350pxf(2011)", "450f", GROUP_350, GEAR_350PXF_2011, CLOSED_FOUR_STROKE, FULL_350PXF_2011,
             FILES_350PXF),
    make_def("250px(2012)", "250", GROUP_250, GEAR_250PX_2012, CLOSED_TWO_STROKE, FULL_250PX_2012,
             FILES_250PX),
    make_def("tc250(2007)", "250", GROUP_250, GEAR_TC250_2007, CLOSED_TWO_STROKE, FULL_TC250_2007,
             FILES_TC250),
    make_def("vk250(2006)", "250", GROUP_250, GEAR_VK250_2006, CLOSED_TWO_STROKE, FULL_VK250_2006,
             FILES_VK250),
    make_def("sm250(2008)", "250", GROUP_250, GEAR_SM250_2008, CLOSED_TWO_STROKE, FULL_SM250_2008,
             FILES_SM250),
    make_def("gy250(2012)", "250", GROUP_250, GEAR_GY250_2012, CLOSED_TWO_STROKE, FULL_GY250_2012,
             FILES_GY250),
    make_def("tcf250(2009)", "250f", GROUP_250F, GEAR_TCF250, CLOSED_FOUR_STROKE, FULL_TCF250_2009,
             FILES_TCF250),
    make_def("vk250f(2009)", "250f", GROUP_250F, GEAR_VK250F, CLOSED_FOUR_STROKE, FULL_VK250F_2009,
             FILES_VK250F),
    make_def("smz250(2009)", "250f", GROUP_250F, GEAR_SMZ250, CLOSED_FOUR_STROKE, FULL_SMZ250_2009,
             FILES_SMZ250),
    make_def("gy250f(2009)", "250f", GROUP_250F, GEAR_GY250F, CLOSED_FOUR_STROKE, FULL_GY250F_2009,
             FILES_GY250F),
    make_def("tcf250(2008)", "250f", GROUP_250F, GEAR_TCF250, CLOSED_FOUR_STROKE, FULL_TCF250_2008,
             FILES_TCF250),
    make_def("vk250f(2008)", "250f", GROUP_250F, GEAR_VK250F, CLOSED_FOUR_STROKE, FULL_VK250F_2008,
             FILES_VK250F),
    make_def("smz250(2008)", "250f", GROUP_250F, GEAR_SMZ250, CLOSED_FOUR_STROKE, FULL_SMZ250_2008,
             FILES_SMZ250),
    make_def("gy250f(2008)", "250f", GROUP_250F, GEAR_GY250F, CLOSED_FOUR_STROKE, FULL_GY250F_2008,
             FILES_GY250F),
    make_def("tc125", "125", GROUP_125, GEAR_TC125, CLOSED_TWO_STROKE, FULL_TC125, FILES_TC125),
    make_def("vk125", "125", GROUP_125, GEAR_VK125, CLOSED_TWO_STROKE, FULL_VK125, FILES_VK125),
    make_def("sm125", "125", GROUP_125, GEAR_SM125, CLOSED_TWO_STROKE, FULL_SM125, FILES_SM125),
    make_def("gy125", "125", GROUP_125, GEAR_GY125, CLOSED_TWO_STROKE, FULL_GY125, FILES_GY125),
    make_def("125px", "125", GROUP_125, GEAR_125PX, CLOSED_TWO_STROKE, FULL_125PX, FILES_125PX),
    make_def("tcf250(2007)", "250f", GROUP_250F, GEAR_TCF250, CLOSED_FOUR_STROKE, FULL_TCF250_2007,
             FILES_TCF250),
    make_def("vk250f(2007)", "250f", GROUP_250F, GEAR_VK250F, CLOSED_FOUR_STROKE, FULL_VK250F_2007,
             FILES_VK250F),
    make_def("smz250(2007)", "250f", GROUP_250F, GEAR_SMZ250, CLOSED_FOUR_STROKE, FULL_SMZ250_2007,
             FILES_SMZ250),
    make_def("gy250f(2007)", "250f", GROUP_250F, GEAR_GY250F, CLOSED_FOUR_STROKE, FULL_GY250F_2007,
             FILES_GY250F),
    make_def("gy250f_se(2006)", "250f", GROUP_250F, GEAR_GY250F, CLOSED_FOUR_STROKE, FULL_GY250F_2007,
             FILES_GY250F_SE),
    make_def("rs50tc", "50", GROUP_50, GEAR_RS50, CLOSED_50, FULL_RS50, FILES_TC125),
    make_def("rs50vk", "50", GROUP_50, GEAR_RS50, CLOSED_50, FULL_RS50, FILES_VK125),
    make_def("rs50sm", "50", GROUP_50, GEAR_RS50, CLOSED_50, FULL_RS50, FILES_SM125),
    make_def("rs50gy", "50", GROUP_50, GEAR_RS50, CLOSED_50, FULL_RS50, FILES_GY125),
};

}  // namespace

// The extra element is the null end that the lookup loops rely on. A new bike needs an entry in
// DEFS, a higher BIKE_DEF_COUNT and a pointer here; without the pointer the loops stop ahead of it
// and the bike cannot be found.
const BikeDef *const bike_defs[BIKE_DEF_COUNT + 1] = {
    &DEFS[0],  &DEFS[1],  &DEFS[2],  &DEFS[3],  &DEFS[4],  &DEFS[5],  &DEFS[6],  &DEFS[7],  &DEFS[8],
    &DEFS[9],  &DEFS[10], &DEFS[11], &DEFS[12], &DEFS[13], &DEFS[14], &DEFS[15], &DEFS[16], &DEFS[17],
    &DEFS[18], &DEFS[19], &DEFS[20], &DEFS[21], &DEFS[22], &DEFS[23], &DEFS[24], &DEFS[25], &DEFS[26],
    &DEFS[27], &DEFS[28], &DEFS[29], &DEFS[30], &DEFS[31], &DEFS[32], nullptr,
};

// Compares whole names, case and year included, so "vk250f" alone does not match "vk250f(2009)".
// Null means not found, for callers that have to tell an unknown bike from a known one.
const BikeDef *bike_def_find(const char *name)
{
    if (!name) return nullptr;
    for (int i = 0; bike_defs[i]; i++)
        if (strcmp(bike_defs[i]->name, name) == 0) return bike_defs[i];
    return nullptr;
}

// Searches the table it is given, which may be another than bike_defs as long as it ends in null
// and has at least one entry before that. Given such a table it returns a definition for any name,
// so the caller needs no null check.
const BikeDef *bike_def_resolve(const BikeDef *const *table, const char *name)
{
    // strcmp and strstr below must not be given null, and the message prints the name too, so a
    // missing name is handled as an unmatched one.
    if (!name) name = "";
    for (int i = 0; table[i]; i++)
        if (strcmp(table[i]->name, name) == 0) return table[i];
    // Keeps the replacement near the size of the bike asked for: a name containing "125" gets a
    // 125, anything else a 250f, even if it names a 450 or a 50.
    const char *pattern = strstr(name, "125") ? "125" : "250f";
    // The first entry is the last resort, used when no name in the table contains the pattern.
    const BikeDef *chosen = table[0];
    for (int i = 0; table[i]; i++) {
        // Looks at the name, not at bike_class. In bike_defs "tcf250(2009)" is of class 250f but
        // lacks the text "250f", so the first hit is "vk250f(2009)"; for "125" it is "tc125".
        if (strstr(table[i]->name, pattern)) {
            chosen = table[i];
            break;
        }
    }
    // The precision of 20 cuts long names, so an overlong one from outside cannot flood the
    // console line.
    con_printf("bike info for '%.20s' not found using '%.20s' instead", name, chosen->name);
    return chosen;
}

float bike_def_fork_spring_kgmm(const BikeDef *def, float s)
{
    // The factor is half of the pound per foot to kg/mm factor used for the shock, which gives the
    // rate of one tube of a pair. For the 450 group fraction 0 gives 376.303 x 0.000744082, about
    // 0.28, and fraction 1 about 0.68.
    return (float)(bike_lerp(def->fork_spring_min, def->fork_spring_max, clamp01_or_zero(s)) *
                   0.0007440819724087572);
}

float bike_def_fork_preload_mm(const BikeDef *def, float s)
{
    // 304.8 is the number of millimetres in a foot, so the full range of 0.083333 ft reads 25.4
    // mm.
    return (float)(bike_lerp(def->fork_preload_min, def->fork_preload_max, clamp01_or_zero(s)) * 304.8);
}

float bike_def_fork_oil_level_mm(const BikeDef *def, float s)
{
    // Since the stored range is reversed, a higher fraction shows a smaller number: 127 mm at 0,
    // 76.2 mm at 1.
    return (float)(bike_lerp(def->fork_oil_min, def->fork_oil_max, clamp01_or_zero(s)) * 304.8);
}

float bike_def_shock_spring_kgmm(const BikeDef *def, float s)
{
    // One pound per foot is 0.45359237 kg over 304.8 mm, hence the factor. With a 450, fraction 0
    // shows about 3.7 kg/mm and fraction 1 about 7.7.
    return (float)(bike_lerp(def->shock_spring_min, def->shock_spring_max, clamp01_or_zero(s)) *
                   0.0014881639448175144);
}

float bike_def_shock_preload_mm(const BikeDef *def, float s)
{
    // The shock range is much shorter than that of the fork: 0.0275 ft, or about 8.4 mm at
    // fraction 1.
    return (float)(bike_lerp(def->shock_preload_min, def->shock_preload_max, clamp01_or_zero(s)) * 304.8);
}

// The cast drops any fraction, which loses nothing here because the tooth counts in the gearing
// constants are whole numbers.
int bike_def_front_sprocket(const BikeDef *def) { return (int)def->front_sprocket; }
int bike_def_rear_sprocket(const BikeDef *def) { return (int)def->rear_sprocket; }
