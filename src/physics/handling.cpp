// handling: setting records into a bike.
#include "physics/handling.h"

#include <cmath>

#include "physics/bike.h"
#include "settings/settings.h"
#include "util/vec3.h"

// Carries the player's setup one way, from the global setting records into a single bike.
// bike_apply_handling reads the records afresh on each call, turns each value into the unit its
// setter is given, and passes it on, so a changed record or arcade flag reaches a bike only at the
// next call for that bike. The arcade flag is the one piece of state kept here, and it is
// consulted during that pass rather than pushed to bikes when it changes.
int32_t handling_arcade_forbidden = 0;

void handling_forbid_arcade(int forbidden) { handling_arcade_forbidden = forbidden ? 1 : 0; }

static float num(const SettingNumber &s) { return (float)s.value; }
static float degrees(const SettingNumber &s) { return (float)(s.value * PI / 180.0); }
// Scales without clamping: 50 gives 0.5 and 120 would give 1.2, so any limit has to come from the
// record or the setter.
static float percent(const SettingNumber &s) { return (float)(0.01 * s.value); }
// A damping slider: 50 gives the definition's base, 0 half and 100 twice it.
static float damping(const SettingNumber &s) { return (float)pow(2.0, 0.02 * s.value - 1.0); }

int32_t handling_stop_wheelies_bits(int32_t index)
{
    static const int32_t bits[3] = { 0, 3, 2 };  // No, Yes, Front Only
    // The choice's index is a position in the table, so the order of the choices matters. The test
    // keeps an index such as -1 or 3 from reading outside it.
    return index >= 0 && index < 3 ? bits[index] : 0;
}

void bike_apply_handling(Bike *bike)
{
    bike_set_leveling(bike, num(setting_leveling));
    bike_set_roll_damping(bike, num(setting_roll_damping));
    bike_set_roll_limit_angle(bike, degrees(setting_roll_limit_angle));
    bike_set_roll_limit_factor(bike, num(setting_roll_limit_factor));
    bike_set_steering_damping(bike, num(setting_steering_damping));
    bike_set_steering_strength(bike, num(setting_steering_strength));
    bike_set_max_steer_force(bike, num(setting_max_steering_force));
    // The ban overrides the choice without writing to setting_arcade, so the player's own choice
    // comes back at the next apply after the ban is lifted.
    bike_set_arcade(bike, handling_arcade_forbidden ? 0 : setting_arcade.index);
    bike_set_front_antilock(bike, setting_front_brake.index);
    bike_set_rear_antilock(bike, setting_rear_brake.index);
    bike_set_stop_wheelies(bike, handling_stop_wheelies_bits(setting_stop_wheelies.index));
    bike_set_auto_shift(bike, setting_auto_shift.index);
    bike_set_dab_when_stopped(bike, setting_auto_dab.index);
    bike_set_direct_steering(bike, num(setting_direct_steering));
    bike_set_slow_damping_speed(bike, num(setting_slow_damping_speed));
    bike_set_slow_damping_factor(bike, num(setting_slow_damping_factor));
    bike_set_landing_damping_falloff(bike, num(setting_land_damping_falloff));
    bike_set_landing_damping_factor(bike, num(setting_land_damping_factor));
    bike_set_full_lock_speed(bike, num(setting_full_lock_speed));
    bike_set_restricted_lock_speed(bike, num(setting_restricted_lock_speed));
    bike_set_restricted_lock_angle(bike, degrees(setting_restricted_lock));
    bike_set_auto_clutch_rpm(bike, num(setting_auto_clutch_rpms));
    bike_set_front_brake_torque(bike, num(setting_brake_torque));
    bike_set_rear_brake_torque(bike, num(setting_rear_brake_torque));
    // Miles per hour to feet per second is 5280 / 3600, so 15 becomes 22.
    bike_set_max_dab_speed(bike, (float)(setting_max_dab_speed.value * 1.4666666666666666));
    // Rounds to the nearest whole step, halves away from zero: -0.6 gives -1, where a plain cast
    // would give 0.
    bike_set_sprockets(bike, (int)lround(setting_front_sprocket_adjustment.value),
                       (int)lround(setting_rear_sprocket_adjustment.value));
    // Compression and rebound become multipliers on a power-of-two curve, so 75 gives 2^0.5, about
    // 1.41; the other three are plain fractions, so 75 gives 0.75.
    bike_set_fork_setup(bike, damping(setting_fork_compression_adjustment),
                        damping(setting_fork_rebound_adjustment),
                        percent(setting_fork_spring_rate_adjustment),
                        percent(setting_fork_preload_adjustment), percent(setting_fork_oil_level_adjustment));
    bike_set_shock_setup(
        bike, damping(setting_shock_compression_adjustment), damping(setting_shock_rebound_adjustment),
        percent(setting_shock_spring_rate_adjustment), percent(setting_shock_preload_adjustment));
    bike_set_rider_springs(bike, percent(setting_rider_yspring), percent(setting_rider_zspring));
    bike_set_rider_damping(bike, percent(setting_rider_ydamping), percent(setting_rider_zdamping));
    bike_set_rider_mass_split(bike, num(setting_rider_mass_distribution));
}

// The table itself belongs to the settings module, which owns the records it writes.
void bike_stability_preset(int stability) { settings_stability_preset(stability); }
