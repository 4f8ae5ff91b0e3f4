// bike: getters, clamped setters and the setup defaults of a Bike.
#include "physics/bike.h"

#include <cmath>

#include "physics/bike_local.h"
#include "util/vec3.h"

// Every setter maps a value that is not a finite number to its lower bound, so a
// NaN from a broken axis or setting can never reach the control laws.
float bike_clamp(float v, float lo, float hi)
{
    // Both comparisons on the next line are false for a NaN, so without this test it would be
    // returned unchanged. Infinities stop here too, which means positive infinity gives lo and not
    // hi.
    if (!std::isfinite(v)) return lo;
    return v < lo ? lo : (v > hi ? hi : v);
}

// One-sided version of bike_clamp for settings that have a floor but no ceiling. Positive infinity
// also falls back to lo, so the result is finite as long as lo is.
static float at_least(float v, float lo)
{
    if (!std::isfinite(v)) return lo;
    return v < lo ? lo : v;
}

// Gates throttle, sit_dab, back_up, lean and bike_shift_gear. Clutch, brakes, steer and
// bike_set_gear do not ask it and keep working while the timer runs.
static int crashed(const Bike *bike) { return bike->crash_timer > 0; }

// --- getters -------------------------------------------------------------------

int bike_take_saw_finish(Bike *bike)
{
    // Reading consumes the flag: a second call returns 0 until saw_finish is set again, so only
    // one caller can act on each finish.
    const int saw = bike->saw_finish;
    bike->saw_finish = 0;
    return saw;
}
void bike_clear_fell(Bike *bike) { bike->fell = 0; }
void bike_clear_dab_blend(Bike *bike) { bike->dab_blend = 0.0f; }
float bike_get_clutch(const Bike *bike) { return bike->clutch; }
float bike_get_throttle(const Bike *bike) { return bike->throttle; }
int bike_get_gear(const Bike *bike) { return bike->gear; }
// The product is formed first and only the result is narrowed to float.
float bike_get_rpm(const Bike *bike) { return (float)(bike->engine_speed * BIKE_RPM_PER_RAD_S); }
dBodyID bike_get_frame_body(const Bike *bike) { return bike->bodies[BIKE_FRAME]; }
dBodyID bike_get_rider_body(const Bike *bike) { return bike->bodies[BIKE_RIDER]; }
const char *bike_get_model_name(const Bike *bike) { return bike->def.name; }
const char *bike_get_class(const Bike *bike) { return bike->def.bike_class; }
const char *bike_get_number(const Bike *bike) { return bike->number; }
const char *bike_get_bike_texture_name(const Bike *bike) { return bike->texture_names[BIKE_TEXTURE_BIKE]; }
const char *bike_get_wheel_texture_name(const Bike *bike) { return bike->texture_names[BIKE_TEXTURE_WHEELS]; }
const char *bike_get_gear_texture_name(const Bike *bike) { return bike->texture_names[BIKE_TEXTURE_GEAR]; }
const char *bike_get_helmet_texture_name(const Bike *bike)
{
    return bike->texture_names[BIKE_TEXTURE_HELMET];
}

// --- control inputs --------------------------------------------------------------

void bike_set_throttle(Bike *bike, float v)
{
    // During a crash the requested value is dropped, not kept for later, so the caller has to set
    // the throttle again once crash_timer has run out. The zero is written by this call; a crash
    // alone does not change the field here.
    bike->throttle = crashed(bike) ? 0.0f : bike_clamp(v, 0.0f, 1.0f);
}

void bike_set_clutch(Bike *bike, float v) { bike->clutch = bike_clamp(v, 0.0f, 1.0f); }
void bike_set_front_brake(Bike *bike, float v) { bike->front_brake = bike_clamp(v, 0.0f, 1.0f); }
void bike_set_rear_brake(Bike *bike, float v) { bike->rear_brake = bike_clamp(v, 0.0f, 1.0f); }
void bike_set_steer(Bike *bike, float v) { bike->steer = bike_clamp(v, -1.0f, 1.0f); }

void bike_set_sit_dab(Bike *bike, float v)
{
    bike->sit_dab = crashed(bike) ? 0.0f : bike_clamp(v, 0.0f, 1.0f);
}

void bike_set_back_up(Bike *bike, float v)
{
    bike->back_up = crashed(bike) ? 0.0f : bike_clamp(v, 0.0f, 1.0f);
}

void bike_set_lean(Bike *bike, float v) { bike->lean = crashed(bike) ? 0.0f : bike_clamp(v, -1.0f, 1.0f); }

// Clamps the request to the table, then steps down past gears whose ratio is zero or negative. If
// gears 1 to 5 have positive ratios and gear 6 has 0, a request for 6 gives 5. Gear 0 is accepted
// without looking at its ratio, which is also what ends the loop.
int bike_highest_gear_at_most(const BikeDef *def, int gear)
{
    // Both limits must be applied before the loop, because gear indexes gear_ratios there.
    if (gear < 0) gear = 0;
    if (gear > BIKE_GEARS - 1) gear = BIKE_GEARS - 1;
    while (gear > 0 && def->gear_ratios[gear] <= 0.0f) gear--;
    return gear;
}

// A held shift key gives the same input every step: only a change of input shifts,
// and an input of 0 in between re-arms the next shift.
void bike_shift_gear(Bike *bike, int input)
{
    // Returning here leaves last_shift alone, so an input first pressed during a crash and still
    // held afterwards counts as a change and shifts then.
    if (crashed(bike) || input < -1 || input > 1 || input == bike->last_shift) return;
    bike->last_shift = input;
    // From gear 2, with all ratios positive and higher gears available, the inputs 1, 1, 0, 1 give
    // gears 3, 3, 3, 4. Going straight from 1 to -1 is also a change and shifts down. An input of
    // -1 in gear 0 stays in 0, and an upshift into a gear without a positive ratio falls back to a
    // lower one.
    bike->gear = bike_highest_gear_at_most(&bike->def, bike->gear + input);
}

// Works during a crash and leaves last_shift untouched, so it neither uses up nor re-arms a held
// shift input.
void bike_set_gear(Bike *bike, int gear) { bike->gear = bike_highest_gear_at_most(&bike->def, gear); }

// --- handling ------------------------------------------------------------------

void bike_set_max_dab_speed(Bike *bike, float v) { bike->max_dab_speed = bike_clamp(v, 7.0f, 30.0f); }
// The floor of 1 keeps this speed above zero; there is no upper limit.
void bike_set_full_lock_speed(Bike *bike, float v) { bike->full_lock_speed = at_least(v, 1.0f); }
void bike_set_restricted_lock_speed(Bike *bike, float v) { bike->restricted_lock_speed = at_least(v, 1.0f); }

// No range of its own; a non-finite angle becomes 0 like the other angles' floor.
void bike_set_restricted_lock_angle(Bike *bike, float v)
{
    bike->restricted_lock_angle = std::isfinite(v) ? v : 0.0f;
}

void bike_set_direct_steering(Bike *bike, float v) { bike->direct_steering = bike_clamp(v, 0.0f, 1.0f); }
void bike_set_slow_damping_speed(Bike *bike, float v)
{
    bike->slow_damping_speed = bike_clamp(v, 0.0f, 100.0f);
}
void bike_set_slow_damping_factor(Bike *bike, float v)
{
    // The floor is 1, so a non-finite factor becomes 1 and not 0.
    bike->slow_damping_factor = bike_clamp(v, 1.0f, 10.0f);
}
void bike_set_landing_damping_falloff(Bike *bike, float v)
{
    bike->landing_damping_falloff = bike_clamp(v, 0.0f, 1.0f);
}
void bike_set_landing_damping_factor(Bike *bike, float v)
{
    bike->landing_damping_factor = bike_clamp(v, 1.0f, 3.0f);
}
void bike_set_auto_clutch_rpm(Bike *bike, float v) { bike->auto_clutch_rpm = bike_clamp(v, 0.0f, 5000.0f); }
void bike_set_front_brake_torque(Bike *bike, float v)
{
    bike->front_brake_torque = bike_clamp(v, 0.0f, 500.0f);
}
void bike_set_rear_brake_torque(Bike *bike, float v)
{
    bike->rear_brake_torque = bike_clamp(v, 0.0f, 500.0f);
}
void bike_set_leveling(Bike *bike, float v) { bike->leveling = bike_clamp(v, 0.0f, 200.0f); }
void bike_set_max_steer_force(Bike *bike, float v) { bike->max_steer_force = bike_clamp(v, 0.0f, 1000.0f); }
void bike_set_roll_damping(Bike *bike, float v) { bike->roll_damping = bike_clamp(v, 0.0f, 200.0f); }
void bike_set_roll_limit_angle(Bike *bike, float v) { bike->roll_limit_angle = bike_clamp(v, 0.0f, PI_F); }
void bike_set_roll_limit_factor(Bike *bike, float v) { bike->roll_limit_factor = bike_clamp(v, 0.0f, 64.0f); }
void bike_set_steering_damping(Bike *bike, float v) { bike->steering_damping = bike_clamp(v, 0.0f, 100.0f); }
void bike_set_steering_strength(Bike *bike, float v)
{
    bike->steering_strength = bike_clamp(v, 0.0f, 200.0f);
}

// Replaces only the bits in mask and keeps the others. Bits outside mask are discarded, so a
// setter whose shift did not match its flag would clear the flag and never set it.
static void set_option_bits(Bike *bike, uint8_t mask, uint8_t bits)
{
    bike->options = (uint8_t)((bike->options & ~mask) | (bits & mask));
}

void bike_set_stop_wheelies(Bike *bike, int v)
{
    // The low two bits of v switch the two flags separately: the shift puts them in bits 1 and 2,
    // so v = 2 gives 4 and v = 3 gives 6. Higher bits are ignored, so v = 4 turns both off.
    set_option_bits(bike, BIKE_OPT_WHEELIE_CUT | BIKE_OPT_STOPPIE_RELEASE, (uint8_t)((v & 3) << 1));
}

void bike_set_front_antilock(Bike *bike, int v)
{
    // Only the lowest bit of v counts, here and in the single-flag setters below: 1 turns the
    // option on, but 2 turns it off.
    set_option_bits(bike, BIKE_OPT_FRONT_ANTILOCK, (uint8_t)((v & 1) << 3));
}
void bike_set_rear_antilock(Bike *bike, int v)
{
    set_option_bits(bike, BIKE_OPT_REAR_ANTILOCK, (uint8_t)((v & 1) << 4));
}
void bike_set_auto_shift(Bike *bike, int v)
{
    set_option_bits(bike, BIKE_OPT_AUTO_SHIFT, (uint8_t)((v & 1) << 5));
}
void bike_set_dab_when_stopped(Bike *bike, int v)
{
    set_option_bits(bike, BIKE_OPT_DAB_WHEN_STOPPED, (uint8_t)((v & 1) << 6));
}
void bike_set_arcade(Bike *bike, int v) { set_option_bits(bike, BIKE_OPT_ARCADE, (uint8_t)((v & 1) << 7)); }

// --- setup -----------------------------------------------------------------------

static float teeth(float count) { return count < 3.0f ? 3.0f : count; }

void bike_set_sprockets(Bike *bike, int front_adj, int rear_adj)
{
    // The adjustments are added to the def's tooth counts, not to the previous result, so repeated
    // calls do not accumulate. With 50 rear and 13 front teeth, adjustments of 0 and +2 give 52 /
    // 13 = 4. The minimum of 3 teeth keeps the divisor from reaching zero.
    bike->final_drive = teeth(bike->def.rear_sprocket + (float)rear_adj) /
                        teeth(bike->def.front_sprocket + (float)front_adj);
}

void bike_set_fork_setup(Bike *bike, float compression, float rebound, float spring, float preload, float oil)
{
    const BikeDef *d = &bike->def;
    // Compression and rebound are multipliers of the def's base, where 1 means the base itself and
    // a request of 3 is held to 2. Spring, preload and oil are instead positions from 0 to 1
    // between the def's minimum and maximum.
    bike->fork_compression = bike_clamp(compression, 0.0f, 2.0f) * d->fork_compression_base;
    bike->fork_rebound = bike_clamp(rebound, 0.0f, 2.0f) * d->fork_rebound_base;
    bike->fork_spring = bike_lerp(d->fork_spring_min, d->fork_spring_max, bike_clamp(spring, 0.0f, 1.0f));
    bike->fork_preload = bike_lerp(d->fork_preload_min, d->fork_preload_max, bike_clamp(preload, 0.0f, 1.0f));
    bike->fork_oil_level = bike_lerp(d->fork_oil_min, d->fork_oil_max, bike_clamp(oil, 0.0f, 1.0f));
}

void bike_set_shock_setup(Bike *bike, float compression, float rebound, float spring, float preload)
{
    const BikeDef *d = &bike->def;
    // Uses the same scales as the fork: multipliers up to 2 for damping, positions from 0 to 1 for
    // spring and preload.
    bike->shock_compression = bike_clamp(compression, 0.0f, 2.0f) * d->shock_compression_base;
    bike->shock_rebound = bike_clamp(rebound, 0.0f, 2.0f) * d->shock_rebound_base;
    bike->shock_spring = bike_lerp(d->shock_spring_min, d->shock_spring_max, bike_clamp(spring, 0.0f, 1.0f));
    bike->shock_preload = bike_lerp(d->shock_preload_min, d->shock_preload_max,
                                    bike_clamp(preload, 0.0f, 1.0f));
}

void bike_set_rider_springs(Bike *bike, float y, float z)
{
    bike->rider_yspring = bike_clamp(y, 0.0f, 1.0f);
    bike->rider_zspring = bike_clamp(z, 0.0f, 1.0f);
}

void bike_set_rider_damping(Bike *bike, float y, float z)
{
    bike->rider_ydamping = bike_clamp(y, 0.0f, 1.0f);
    bike->rider_zdamping = bike_clamp(z, 0.0f, 1.0f);
}

void bike_set_rider_mass_split(Bike *bike, float s)
{
    // Clamping first keeps both shares within 0 to 1 and adding up to 1; s = 0.25 passes 0.75 and
    // 0.25.
    s = bike_clamp(s, 0.0f, 1.0f);
    bike_set_frame_and_rider_mass(bike, 1.0 - s, s);
}

// Needs bike->def filled in beforehand, since the suspension and gearing values are derived from
// it. It writes the fields directly and overwrites earlier setup, so individual settings have to
// be applied after it. Control inputs, gear and the mass split are left as they are.
void bike_setup_defaults(Bike *bike)
{
    const BikeDef *d = &bike->def;
    // Same result as bike_set_sprockets with both adjustments 0.
    bike->final_drive = teeth(d->rear_sprocket) / teeth(d->front_sprocket);
    bike->fork_compression = d->fork_compression_base;
    bike->fork_rebound = d->fork_rebound_base;
    bike->shock_compression = d->shock_compression_base;
    bike->shock_rebound = d->shock_rebound_base;
    bike->fork_spring = bike_lerp(d->fork_spring_min, d->fork_spring_max, 0.5f);
    bike->fork_preload = bike_lerp(d->fork_preload_min, d->fork_preload_max, 0.5f);
    bike->shock_spring = bike_lerp(d->shock_spring_min, d->shock_spring_max, 0.5f);
    bike->shock_preload = bike_lerp(d->shock_preload_min, d->shock_preload_max, 0.5f);
    // Oil starts at the def's minimum, the equivalent of passing 0 to bike_set_fork_setup, while
    // springs and preloads start midway.
    bike->fork_oil_level = d->fork_oil_min;
    bike->rider_yspring = bike->rider_ydamping = 0.5f;
    bike->rider_zspring = bike->rider_zdamping = 0.5f;

    bike->roll_damping = 60.0f;
    bike->leveling = 20.0f;
    bike->roll_limit_factor = 10.0f;
    bike->roll_limit_angle = (float)(PI / 4);
    bike->steering_damping = 45.0f;
    bike->steering_strength = 75.0f;
    bike->max_steer_force = 400.0f;
    bike->direct_steering = 1.0f;
    bike->slow_damping_speed = 0.0f;
    bike->slow_damping_factor = 1.0f;
    bike->landing_damping_falloff = 0.25f;
    bike->landing_damping_factor = 2.0f;
    bike->auto_clutch_rpm = 5000.0f;
    bike->front_brake_torque = 250.0f;
    bike->rear_brake_torque = 250.0f;
    bike->max_dab_speed = 30.0f;
    bike->full_lock_speed = 20.0f;
    bike->restricted_lock_speed = 40.0f;
    // Ten degrees in radians.
    bike->restricted_lock_angle = 0.174533f;
    // Assigns the whole byte, so every option not named here is switched off, including any set
    // earlier through the option setters.
    bike->options = BIKE_OPT_STOPPIE_RELEASE | BIKE_OPT_FRONT_ANTILOCK;
}
