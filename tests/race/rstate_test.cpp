// The rider state history ring and packed-state interpolation: which stored state a
// tick reads, and the field rules of rstate_lerp (wrap of the wheel angles, the
// quaternion hemisphere, the gear/dab/crash byte).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "race/race.h"
#include "race/rstate.h"

namespace {

RiderState state_with(uint8_t fill)
{
    RiderState s;
    memset(s.bytes, fill, sizeof s.bytes);
    return s;
}

uint32_t get16(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8; }
void put16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}
uint32_t get24(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16; }

// A unit quaternion written as the packed 16-bit components.
void put_quat(uint8_t *p, double w, double x, double y, double z)
{
    const double q[4] = { w, x, y, z };
    for (int i = 0; i < 4; i++) put16(p + 2 * i, (uint32_t)std::floor((q[i] + 1.0) * 0.5 * 65535.0));
}
double quat_component(const uint8_t *p, int i) { return get16(p + 2 * i) / 65535.0 * 2.0 - 1.0; }

class RiderStateHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rstate_clear_all();
        for (auto &b : race.bikes) b = nullptr;
    }
    void TearDown() override { rstate_clear_all(); }
};

TEST_F(RiderStateHistoryTest, ReadsTheStoredStateOrInterpolates)
{
    // Entries at ticks 10, 20, 30 holding 0x10, 0x20, 0x30 in every byte (the gear byte
    // 0x10 etc.: gear 0, throttle 1..3, never crashed).
    for (int k = 1; k <= 3; k++) {
        const RiderState s = state_with((uint8_t)(0x10 * k));
        rstate_store(4, 10 * k, s.bytes, 1);
    }
    EXPECT_EQ(rstate_history[4].last_update, 30);
    struct Row {
        int32_t t;
        uint8_t frame_x_low;  // byte 0
    } rows[] = {
        { 30, 0x30 },  // the newest tick exactly
        { 45, 0x30 },  // after the newest: unchanged, no extrapolation
        { 20, 0x20 },  // a stored tick
        { 10, 0x10 },  // the oldest stored tick
        { 15, 0x18 },  // half-way
        { 25, 0x28 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.t);
        uint8_t out[RIDER_STATE_SIZE];
        rstate_at_tick(4, out, r.t);
        EXPECT_EQ(out[0], r.frame_x_low);
        EXPECT_EQ(out[37], r.frame_x_low);  // engine speed, low byte
    }
    // A repeated tick is not stored twice; the own rider's state leaves last_update.
    const RiderState again = state_with(0x77);
    rstate_store(4, 30, again.bytes, 0);
    uint8_t out[RIDER_STATE_SIZE];
    rstate_at_tick(4, out, 30);
    EXPECT_EQ(out[0], 0x30);
    rstate_store(4, 31, again.bytes, 0);
    EXPECT_EQ(rstate_history[4].last_update, 30);
}

TEST_F(RiderStateHistoryTest, EmptyRingOrTooOldATickGivesTheLiveBikeOrZeros)
{
    uint8_t out[RIDER_STATE_SIZE];
    memset(out, 0xAA, sizeof out);
    rstate_at_tick(7, out, 100);
    for (uint8_t b : out) EXPECT_EQ(b, 0);
    // A full ring with every entry at or after t: no stored state applies.
    for (int k = 0; k < RSTATE_HISTORY + 5; k++) {
        const RiderState s = state_with((uint8_t)k);
        rstate_store(7, 1000 + k, s.bytes, 1);
    }
    memset(out, 0xAA, sizeof out);
    rstate_at_tick(7, out, 1004);
    for (uint8_t b : out) EXPECT_EQ(b, 0);
    // The oldest entry kept is tick 1005 (the first five were overwritten); it has no
    // entry before it, so only later ticks read the ring.
    rstate_at_tick(7, out, 1006);
    EXPECT_EQ(out[0], 6);
    rstate_at_tick(7, out, 5000);
    EXPECT_EQ(out[0], RSTATE_HISTORY + 4);
}

TEST(RiderStateLerp, WheelAnglesWrapForwardThroughZero)
{
    RiderState a = state_with(0), b = state_with(0);
    struct Row {
        uint8_t from, to;
        float f;
        int expect;
    } rows[] = {
        { 250, 5, 0.5f, 0 },                               // forward across 0: 250 -> 255/0 -> 5
        { 250, 5, 0.25f, 252 },  { 5, 250, 0.5f, 0 },      // backward by 10/255, again through 0
        { 100, 120, 0.5f, 110 }, { 120, 100, 0.5f, 110 },  // a little backward
        { 10, 200, 0.5f, 105 },                            // forward by less than 7/8 of a turn
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << (int)r.from << " -> " << (int)r.to << " at " << r.f);
        a.bytes[34] = r.from;
        b.bytes[35] = a.bytes[35] = 0;
        b.bytes[34] = r.to;
        uint8_t out[RIDER_STATE_SIZE];
        rstate_lerp(out, a.bytes, b.bytes, r.f);
        // Distance round the turn: 255 and 0 are one step apart.
        const int d = std::abs((int)out[34] - r.expect);
        EXPECT_LE(d < 128 ? d : 256 - d, 1) << (int)out[34];
    }
}

TEST(RiderStateLerp, QuaternionOfTheOtherHemisphereKeepsTheOrientation)
{
    RiderState a = state_with(0), b = state_with(0);
    // A 60 degree turn about y as q and as -q.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    put_quat(a.bytes + 9, c, 0, s, 0);
    put_quat(b.bytes + 9, -c, 0, -s, 0);
    uint8_t out[RIDER_STATE_SIZE];
    rstate_lerp(out, a.bytes, b.bytes, 0.5f);
    EXPECT_NEAR(quat_component(out + 9, 0), c, 1e-3);
    EXPECT_NEAR(quat_component(out + 9, 2), s, 1e-3);
    // Half-way between identity and the 60 degree turn is a 30 degree turn, unit length.
    put_quat(b.bytes + 9, 1, 0, 0, 0);
    rstate_lerp(out, b.bytes, a.bytes, 0.5f);
    EXPECT_NEAR(quat_component(out + 9, 0), std::cos(M_PI / 12), 2e-3);
    EXPECT_NEAR(quat_component(out + 9, 2), std::sin(M_PI / 12), 2e-3);
}

TEST(RiderStateLerp, FixedPointFieldsAndTheEnds)
{
    RiderState a = state_with(0), b = state_with(0);
    a.bytes[0] = a.bytes[1] = a.bytes[2] = 0;     // frame x raw 0
    b.bytes[0] = b.bytes[1] = b.bytes[2] = 0xFF;  // raw 16777215
    a.bytes[17] = 10;
    b.bytes[17] = 30;
    uint8_t out[RIDER_STATE_SIZE];
    rstate_lerp(out, a.bytes, b.bytes, 0.25f);
    EXPECT_EQ(get24(out), (uint32_t)std::floor(16777215.0 * 0.25));
    EXPECT_EQ(out[17], 15);
    // f = 0 is a copy of a; f = 1 is b in every fixed-point field.
    rstate_lerp(out, a.bytes, b.bytes, 0.0f);
    EXPECT_EQ(memcmp(out, a.bytes, RIDER_STATE_SIZE), 0);
    rstate_lerp(out, a.bytes, b.bytes, 1.0f);
    EXPECT_EQ(get24(out), 16777215u);
    EXPECT_EQ(out[17], 30);
}

TEST(RiderStateLerp, GearByteNeverInventsACrash)
{
    RiderState a = state_with(0), b = state_with(0);
    struct Row {
        uint8_t ga, gb;
        float f;
        uint8_t expect;
    } rows[] = {
        // gear 6 to gear 0 with the foot down: the low nibbles 6 and 8 must not average
        // to 7 (the crash code); the nearer state's gear and dab, throttle interpolated.
        { 0x06 | 0x40, 0x08 | 0xC0, 0.5f, 0x08 | 0x80 },
        { 0x06 | 0x40, 0x08 | 0xC0, 0.25f, 0x06 | 0x60 },
        // Into a crash: the byte whole from the nearer state.
        { 0x03 | 0xF0, 0xF7, 0.4f, 0xF3 },
        { 0x03 | 0xF0, 0x37, 0.6f, 0x37 },
        // Out of a crash.
        { 0x77, 0x02, 0.6f, 0x02 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << (int)r.ga << " " << (int)r.gb << " " << r.f);
        a.bytes[36] = r.ga;
        b.bytes[36] = r.gb;
        uint8_t out[RIDER_STATE_SIZE];
        rstate_lerp(out, a.bytes, b.bytes, r.f);
        EXPECT_EQ(out[36], r.expect);
    }
}

}  // namespace
