// Clamped setters, gear shifting, option bits, setup values and the defaults of a
// new bike. These need no physics bodies: a record holding a definition is enough.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "physics/bike.h"

namespace {

// Copies the definition into the bike, so a test may change it, as the gear test does with a
// ratio, without touching the shared table. The model must be in the table because the lookup
// result is dereferenced unchecked. Several tests rely on the new record starting in gear 0 with
// no shift input held and no crash running.
std::unique_ptr<Bike> plain_bike(const char *model)
{
    auto bike = std::make_unique<Bike>();
    bike->def = *bike_def_find(model);
    return bike;
}

// Pairs a setter with the field it should write, through a function pointer and a pointer to
// member, so that one loop can check them all.
struct SetterCase {
    const char *what;
    void (*set)(Bike *, float);
    float Bike::*field;
    float in, out;
};

TEST(BikeSetters, ClampEveryRangeAndMapNonFiniteToTheLowerBound)
{
    // Infinity goes to the lower bound like NaN, not to the nearest end: an infinite clutch input
    // gives 0, and an infinite full lock speed gives 1.
    const float inf = INFINITY, nan = NAN;
    // The lower bound is not always 0: steer falls to -1 and max dab speed to 7. The restricted
    // lock angle is a special case, since -2 is kept as given while NaN becomes 0.
    static const SetterCase cases[] = {
        { "throttle", bike_set_throttle, &Bike::throttle, 1.5f, 1.0f },
        { "throttle", bike_set_throttle, &Bike::throttle, -0.5f, 0.0f },
        { "throttle", bike_set_throttle, &Bike::throttle, nan, 0.0f },
        { "clutch", bike_set_clutch, &Bike::clutch, 0.25f, 0.25f },
        { "clutch", bike_set_clutch, &Bike::clutch, inf, 0.0f },
        { "front brake", bike_set_front_brake, &Bike::front_brake, 2.0f, 1.0f },
        { "rear brake", bike_set_rear_brake, &Bike::rear_brake, -inf, 0.0f },
        { "steer", bike_set_steer, &Bike::steer, -3.0f, -1.0f },
        { "steer", bike_set_steer, &Bike::steer, nan, -1.0f },
        { "lean", bike_set_lean, &Bike::lean, 0.5f, 0.5f },
        { "sit/dab", bike_set_sit_dab, &Bike::sit_dab, 7.0f, 1.0f },
        { "back up", bike_set_back_up, &Bike::back_up, 0.5f, 0.5f },
        { "max dab speed", bike_set_max_dab_speed, &Bike::max_dab_speed, 40.0f, 30.0f },
        { "max dab speed", bike_set_max_dab_speed, &Bike::max_dab_speed, 1.0f, 7.0f },
        { "max dab speed", bike_set_max_dab_speed, &Bike::max_dab_speed, nan, 7.0f },
        { "full lock speed", bike_set_full_lock_speed, &Bike::full_lock_speed, 0.0f, 1.0f },
        { "full lock speed", bike_set_full_lock_speed, &Bike::full_lock_speed, 500.0f, 500.0f },
        { "full lock speed", bike_set_full_lock_speed, &Bike::full_lock_speed, inf, 1.0f },
        { "restricted lock speed", bike_set_restricted_lock_speed, &Bike::restricted_lock_speed, -4.0f,
          1.0f },
        { "restricted lock angle", bike_set_restricted_lock_angle, &Bike::restricted_lock_angle, -2.0f,
          -2.0f },
        { "restricted lock angle", bike_set_restricted_lock_angle, &Bike::restricted_lock_angle, nan, 0.0f },
        { "direct steering", bike_set_direct_steering, &Bike::direct_steering, 1.5f, 1.0f },
        { "slow damping speed", bike_set_slow_damping_speed, &Bike::slow_damping_speed, 101.0f, 100.0f },
        { "slow damping factor", bike_set_slow_damping_factor, &Bike::slow_damping_factor, 0.0f, 1.0f },
        { "slow damping factor", bike_set_slow_damping_factor, &Bike::slow_damping_factor, 11.0f, 10.0f },
        { "landing falloff", bike_set_landing_damping_falloff, &Bike::landing_damping_falloff, 2.0f, 1.0f },
        { "landing factor", bike_set_landing_damping_factor, &Bike::landing_damping_factor, 0.5f, 1.0f },
        { "landing factor", bike_set_landing_damping_factor, &Bike::landing_damping_factor, 4.0f, 3.0f },
        { "auto clutch", bike_set_auto_clutch_rpm, &Bike::auto_clutch_rpm, 6000.0f, 5000.0f },
        { "front brake torque", bike_set_front_brake_torque, &Bike::front_brake_torque, 600.0f, 500.0f },
        { "rear brake torque", bike_set_rear_brake_torque, &Bike::rear_brake_torque, -1.0f, 0.0f },
        { "leveling", bike_set_leveling, &Bike::leveling, 250.0f, 200.0f },
        { "max steer force", bike_set_max_steer_force, &Bike::max_steer_force, 1200.0f, 1000.0f },
        { "roll damping", bike_set_roll_damping, &Bike::roll_damping, 201.0f, 200.0f },
        { "roll limit angle", bike_set_roll_limit_angle, &Bike::roll_limit_angle, 4.0f, (float)M_PI },
        { "roll limit factor", bike_set_roll_limit_factor, &Bike::roll_limit_factor, 65.0f, 64.0f },
        { "steering damping", bike_set_steering_damping, &Bike::steering_damping, 101.0f, 100.0f },
        { "steering strength", bike_set_steering_strength, &Bike::steering_strength, 300.0f, 200.0f },
        { "steering strength", bike_set_steering_strength, &Bike::steering_strength, nan, 0.0f },
    };
    auto bike = plain_bike("tcf450(2011)");
    for (const SetterCase &c : cases) {
        // 12345 is not an expected result of any case, so a setter that leaves its field alone is
        // caught. The get() is needed because unique_ptr has no ->* operator.
        bike.get()->*c.field = 12345.0f;
        c.set(bike.get(), c.in);
        EXPECT_EQ(bike.get()->*c.field, c.out) << c.what << " (" << c.in << ")";
    }
}

// A running crash timer forces these rider inputs to their neutral value whatever is asked for.
// The timer is looked at when a setter is called, so once it is back at 0 the next call works
// normally.
TEST(BikeSetters, CrashedRiderGetsNoThrottleDabBackUpOrLean)
{
    auto bike = plain_bike("tcf450(2011)");
    bike->crash_timer = 40;
    bike_set_throttle(bike.get(), 0.8f);
    bike_set_sit_dab(bike.get(), 1.0f);
    bike_set_back_up(bike.get(), 1.0f);
    bike_set_lean(bike.get(), -1.0f);
    bike_set_clutch(bike.get(), 0.7f);  // not affected by a crash
    EXPECT_EQ(bike->throttle, 0.0f);
    EXPECT_EQ(bike->sit_dab, 0.0f);
    EXPECT_EQ(bike->back_up, 0.0f);
    EXPECT_EQ(bike->lean, 0.0f);
    EXPECT_EQ(bike->clutch, 0.7f);
    bike->crash_timer = 0;
    bike_set_throttle(bike.get(), 0.8f);
    EXPECT_EQ(bike->throttle, 0.8f);
}

// last_shift remembers the previous input, and a shift happens only when a new press follows a
// release. Without it, a key held over several calls would run through the gears.
TEST(BikeSetters, ShiftOncePerPressAndNeverIntoAnAbsentGear)
{
    auto bike = plain_bike("tcf450(2011)");  // five speeds
    bike_shift_gear(bike.get(), 1);
    bike_shift_gear(bike.get(), 1);  // key still held
    EXPECT_EQ(bike->gear, 1);
    bike_shift_gear(bike.get(), 0);  // released: re-armed
    bike_shift_gear(bike.get(), 1);
    EXPECT_EQ(bike->gear, 2);
    // Inputs other than -1, 0 and 1 leave the gear alone.
    bike_shift_gear(bike.get(), 2);  // not a shift input
    bike_shift_gear(bike.get(), -5);
    EXPECT_EQ(bike->gear, 2);
    // Gears count from 0, so 4 is fifth, and the ratio at index 5 is -1 for this bike.
    bike->gear = 4;
    // Clearing the remembered input matters: otherwise the shift would be refused as a held key
    // and the absent gear would not be tested.
    bike->last_shift = 0;
    bike_shift_gear(bike.get(), 1);  // sixth is absent
    EXPECT_EQ(bike->gear, 4);
    bike->gear = 0;
    bike->last_shift = 0;
    bike_shift_gear(bike.get(), -1);
    EXPECT_EQ(bike->gear, 0);
    bike->crash_timer = 5;
    bike->last_shift = 0;
    bike_shift_gear(bike.get(), 1);
    EXPECT_EQ(bike->gear, 0);
    // A press during a crash is not remembered either, so it does not count as a key already held
    // once the crash is over.
    EXPECT_EQ(bike->last_shift, 0);

    // The same step from index 4 succeeds here because the sixth ratio of vk125 is 1, a real gear.
    auto six = plain_bike("vk125");
    six->gear = 4;
    bike_shift_gear(six.get(), 1);
    EXPECT_EQ(six->gear, 5);
}

// A gear put in without a shift (the robots at the grid): the highest present gear at or
// below the one asked for, crashed or not, and no shift input taken.
TEST(BikeSetters, SetGearTakesThePresentGearAtOrBelow)
{
    struct Row {
        const char *model;
        float second_ratio;  // 0: as defined
        int crash_timer, gear, want;
    };
    // The request is first brought into 0 to 5, so 9 becomes 5 and -2 becomes 0, and then moves
    // down past absent gears: with the second ratio at -1, a request for 1 ends at 0. Unlike a
    // shift, this also works while crashed.
    static const Row rows[] = {
        { "tcf450(2011)", 0.0f, 0, 1, 1 },   // second gear, as a robot starts
        { "tcf450(2011)", -1.0f, 0, 1, 0 },  // a bike without a second starts in first
        { "tcf450(2011)", 0.0f, 0, 5, 4 },   // five speeds: sixth is absent
        { "vk125", 0.0f, 0, 5, 5 },         { "vk125", 0.0f, 0, 9, 5 },
        { "vk125", 0.0f, 0, -2, 0 },        { "vk125", 0.0f, 40, 1, 1 },  // held at the grid while crashed
    };
    for (const Row &row : rows) {
        auto bike = plain_bike(row.model);
        if (row.second_ratio != 0.0f) bike->def.gear_ratios[1] = row.second_ratio;
        bike->crash_timer = row.crash_timer;
        // Gear 3 is not an expected result in any row, so the call has to write the gear, and the
        // nonzero last_shift shows whether the call touches it.
        bike->gear = 3;
        bike->last_shift = 1;
        bike_set_gear(bike.get(), row.gear);
        EXPECT_EQ(bike->gear, row.want) << row.model << " asked " << row.gear;
        EXPECT_EQ(bike->last_shift, 1) << "no shift input: a held shift key stays held";
    }
}

TEST(BikeSetters, OptionBits)
{
    auto bike = plain_bike("tcf450(2011)");
    bike->options = 0;
    struct C {
        int wheelies;
        uint8_t bits;
    };
    // The two low bits of the value land in bits 1 and 2 of the options: 3 becomes 0x06 and 2
    // becomes 0x04. 7 is cut to 3 first, so it cannot spill into the neighbouring bit. Going from
    // 3 to 2 on the same bike also shows that old bits are cleared.
    static const C wheelies[] = { { 0, 0 }, { 3, 0x06 }, { 2, 0x04 }, { 7, 0x06 } };
    for (const C &c : wheelies) {
        bike_set_stop_wheelies(bike.get(), c.wheelies);
        EXPECT_EQ(bike->options, c.bits) << c.wheelies;
    }
    bike->options = 0;
    bike_set_front_antilock(bike.get(), 1);
    bike_set_rear_antilock(bike.get(), 3);  // low bit only
    bike_set_auto_shift(bike.get(), 1);
    bike_set_dab_when_stopped(bike.get(), 1);
    bike_set_arcade(bike.get(), 1);
    // Five switches, one bit each, fill bits 3 to 7.
    EXPECT_EQ(bike->options, 0xF8);
    // Only the low bit of the argument counts, so 2 means off. With arcade off as well, two bits
    // go, 0x90 in all, and 0xF8 becomes 0x68 with the other three switches untouched.
    bike_set_rear_antilock(bike.get(), 2);
    bike_set_arcade(bike.get(), 0);
    EXPECT_EQ(bike->options, 0x68);
}

// The arguments are teeth added to the definition's front and rear sprockets, and the final drive
// is rear divided by front. The floor of three keeps the divisor from reaching zero and the ratio
// from turning negative.
TEST(BikeSetters, SprocketsKeepAtLeastThreeTeeth)
{
    auto bike = plain_bike("tcf450(2011)");  // 13/48
    bike_set_sprockets(bike.get(), 0, 0);
    EXPECT_FLOAT_EQ(bike->final_drive, 48.0f / 13.0f);
    bike_set_sprockets(bike.get(), 1, -2);
    EXPECT_FLOAT_EQ(bike->final_drive, 46.0f / 14.0f);
    bike_set_sprockets(bike.get(), -12, 0);  // a 1-tooth sprocket is 3 teeth
    EXPECT_FLOAT_EQ(bike->final_drive, 48.0f / 3.0f);
    // 48 - 60 would be -12 teeth, so the rear is held at 3 as well.
    bike_set_sprockets(bike.get(), 0, -60);
    EXPECT_FLOAT_EQ(bike->final_drive, 3.0f / 13.0f);
}

// Compression and rebound are factors from 0 to 2 on the definition's base value; spring, preload
// and oil level are positions from 0 to 1 within its range.
TEST(BikeSetters, SuspensionSetupScalesBasesAndSpansRanges)
{
    auto bike = plain_bike("tcf450(2011)");
    const BikeDef &d = bike->def;
    bike_set_fork_setup(bike.get(), 2.0f, 0.5f, 1.0f, 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(bike->fork_compression, 2 * 60.0f);
    EXPECT_FLOAT_EQ(bike->fork_rebound, 0.5f * 32.0f);
    EXPECT_FLOAT_EQ(bike->fork_spring, d.fork_spring_max);
    EXPECT_FLOAT_EQ(bike->fork_preload, 0.0f);
    EXPECT_FLOAT_EQ(bike->fork_oil_level, (0.416667f + 0.25f) / 2);
    // Each argument is clamped separately: 9 becomes factor 2 and gives 120, -1 becomes 0, and a
    // NaN spring position gives the softest spring.
    bike_set_fork_setup(bike.get(), 9.0f, -1.0f, NAN, 5.0f, -1.0f);
    EXPECT_FLOAT_EQ(bike->fork_compression, 120.0f);
    EXPECT_FLOAT_EQ(bike->fork_rebound, 0.0f);
    EXPECT_FLOAT_EQ(bike->fork_spring, d.fork_spring_min);
    EXPECT_FLOAT_EQ(bike->fork_preload, d.fork_preload_max);
    EXPECT_FLOAT_EQ(bike->fork_oil_level, d.fork_oil_min);
    bike_set_shock_setup(bike.get(), 1.0f, 1.0f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(bike->shock_compression, 800.0f);
    EXPECT_FLOAT_EQ(bike->shock_rebound, 650.0f);
    // Position 0.5 is the middle of the range, 3830.225.
    EXPECT_FLOAT_EQ(bike->shock_spring, (2486.29f + 5174.16f) / 2);
    EXPECT_FLOAT_EQ(bike->shock_preload, 0.0275f);
    bike_set_rider_springs(bike.get(), 2.0f, -1.0f);
    bike_set_rider_damping(bike.get(), 0.25f, NAN);
    EXPECT_EQ(bike->rider_yspring, 1.0f);
    EXPECT_EQ(bike->rider_zspring, 0.0f);
    EXPECT_EQ(bike->rider_ydamping, 0.25f);
    EXPECT_EQ(bike->rider_zdamping, 0.0f);
}

TEST(BikeSetters, SetupDefaults)
{
    auto bike = plain_bike("vk250f(2009)");  // 13/48
    // Starting with all bits set proves that the defaults replace the whole option byte and do not
    // merely add to it.
    bike->options = 0xFF;
    bike_setup_defaults(bike.get());
    const BikeDef &d = bike->def;
    EXPECT_FLOAT_EQ(bike->final_drive, 48.0f / 13.0f);
    // Damping defaults equal the base values, which is a factor of 1, while springs and preload
    // start halfway and the oil level starts at position 0.
    EXPECT_EQ(bike->fork_compression, d.fork_compression_base);
    EXPECT_EQ(bike->shock_rebound, d.shock_rebound_base);
    EXPECT_FLOAT_EQ(bike->fork_spring, (d.fork_spring_min + d.fork_spring_max) / 2);
    EXPECT_FLOAT_EQ(bike->shock_preload, d.shock_preload_max / 2);
    EXPECT_EQ(bike->fork_oil_level, d.fork_oil_min);
    EXPECT_EQ(bike->rider_zdamping, 0.5f);
    EXPECT_EQ(bike->roll_damping, 60.0f);
    EXPECT_FLOAT_EQ(bike->roll_limit_angle, (float)M_PI / 4);
    EXPECT_EQ(bike->max_steer_force, 400.0f);
    // This and the dab speed below it are the top of the ranges their setters allow.
    EXPECT_EQ(bike->auto_clutch_rpm, 5000.0f);
    EXPECT_EQ(bike->max_dab_speed, 30.0f);
    EXPECT_EQ(bike->restricted_lock_angle, 0.174533f);
    EXPECT_EQ(bike->options, BIKE_OPT_STOPPIE_RELEASE | BIKE_OPT_FRONT_ANTILOCK);
}

TEST(BikeGetters, ReadWithoutSideEffects)
{
    auto bike = plain_bike("sm125");
    // Engine speed is stored in radians per second: 1000 * 60 / (2 * pi) = 9549.2966 rpm. Model
    // name and class come from the definition held in the bike.
    bike->engine_speed = 1000.0f;
    EXPECT_NEAR(bike_get_rpm(bike.get()), 9549.2966f, 0.01f);
    EXPECT_STREQ(bike_get_model_name(bike.get()), "sm125");
    EXPECT_STREQ(bike_get_class(bike.get()), "125");
}

}  // namespace
