// bike_local: what the bike module's own files share (not for other modules).
#pragma once
#include "physics/bike.h"

constexpr double BIKE_RPM_PER_RAD_S = 9.549296585513721;  // 60 / (2 pi)

inline float bike_lerp(float a, float b, float s) { return a + (b - a) * s; }
// v clamped to lo..hi; a value that is not finite gives lo.
float bike_clamp(float v, float lo, float hi);
// The gear clamped to 0..5, then lowered while it is above 0 and absent.
int bike_highest_gear_at_most(const BikeDef *def, int gear);
// Frame body: box of frame_mass + frame_share * rider_mass; rider body: sphere of
// rider_share * rider_mass, radius 1 (never below a small floor, ODE needs mass).
void bike_set_frame_and_rider_mass(Bike *bike, double frame_share, double rider_share);
// World position of a point given in a body's frame.
void bike_body_point_to_world(dBodyID body, const float local[3], dVector3 out);
// Rest positions of the seven bodies in BikeBody order.
void bike_rest_position(const BikeDef *def, int body, float out[3]);
// Shape copies, texture names and number of a new bike (its def already copied).
void bike_load_assets(Bike *bike, const char *number, const char *gear_texture, const char *helmet_texture,
                      const char *bike_texture, const char *wheel_texture);
// Frees the shape copies.
void bike_free_assets(Bike *bike);
