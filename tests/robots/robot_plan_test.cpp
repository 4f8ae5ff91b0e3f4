// Line planning: personality names, line costs per planning mode, circles through
// three samples, which line may follow which, and the recommended chains over a lap of
// hand-made lines (arcs of one circle, so that each section's line starts where the
// one before it ends).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "data/vfs_test_env.h"
#include "physics/bike.h"
#include "robots/robot_rider.h"
#include "robots/lines.h"
#include "robots/robot_plan.h"
#include "terrain/gates.h"

namespace {

LineSlot slot_with(int32_t completions, int32_t failures, int32_t sum_a)
{
    LineSlot s = {};
    s.completions = completions;
    s.failures = failures;
    s.sum_a = sum_a;
    return s;
}

TEST(RobotPlan, LineCostByMode)
{
    struct Case {
        int32_t completions, failures, sum_a, mode, cost;
    } cases[] = {
        { 5, 0, 5000, 0, 1000 },                                     // proven: the average
        { 4, 0, 4000, 0, 1000000 },                                  // 4 completions are not proven
        { 6, 2, 6000, 0, 1000 + 160 },                               // a quarter failed: 640 / 4
        { 6, 2, 6000, 1, 1000 + 182 },                               // 8/7 of it
        { 4, 0, 4000, 1, 1000000 },    { 1, 1, 900, 2, 900 + 640 },  // risky: failure rate x 4, at most 1
        { 0, 3, 0, 2, 1000000 },       { 0, 0, 0, 3, 0 },            // never tried: the cheapest to explore
        { 1, 0, 0, 3, 5000 },                                        // x = 1: bit length 1 + 4
        { 1, 1, 0, 3, 7000 },                                        // x = 5: 3 + 4
        { 1, 5, 0, 3, 100000 },                                      // failed too often
        { 2, 5, 0, 3, 9000 },                                        // 5 <= 4 x 2: x = 22, bit length 5 + 4
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.completions << "/" << c.failures << " mode " << c.mode);
        const LineSlot s = slot_with(c.completions, c.failures, c.sum_a);
        EXPECT_EQ(robot_line_cost(&s, c.mode), c.cost);
    }
}

TEST(RobotPlan, CollinearSamplesGiveAFarCentre)
{
    const LineSample a = { 0, 1, 0, 10, 0 }, b = { 0, 1, -5, 10, 0 }, c = { 0, 1, -10, 10, 0 };
    float k[3];
    robot_circle_through_points(&a, &b, &c, k);
    EXPECT_NEAR(std::hypot(k[0] - 0.0f, k[2] + 2.5f), 1e6, 1.0);
    EXPECT_FLOAT_EQ(k[1], 1.0f);
    const LineSample p = { 100, 0, 0, 1, 0 }, q = { 0, 0, 100, 1, 0 }, r = { -100, 0, 0, 1, 0 };
    robot_circle_through_points(&p, &q, &r, k);
    EXPECT_NEAR(k[0], 0.0f, 1e-3);
    EXPECT_NEAR(k[2], 0.0f, 1e-3);
}

// A line of samples along -z from (x0, z0), 2.5 ft apart, at a speed.
struct Line {
    std::vector<LineSample> samples;
    LineSlot slot()
    {
        return LineSlot{ samples.data(), (int32_t)samples.size(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 };
    }
};
Line straight(float x0, float z0, int n, float speed, float dx = 0.0f)
{
    Line l;
    for (int i = 0; i < n; i++)
        l.samples.push_back({ x0 + dx * (float)i, 0.0f, z0 - 2.5f * (float)i, speed, 0.0f });
    return l;
}

TEST(RobotPlan, WhichLineMayFollow)
{
    Line first = straight(0, 0, 5, 40.0f);  // ends at z = -10
    struct Case {
        const char *what;
        Line next;
        int link;
    } cases[] = {
        { "straight on at 25 ft/s", straight(0, -12.5f, 4, 25.0f), 1 },
        { "straight on at 20 ft/s: 40 arrives too fast", straight(0, -12.5f, 4, 20.0f), 0 },
        { "airborne start counts its speed", straight(0, -12.5f, 4, -30.0f), 1 },
        { "2 ft to the side", straight(2.0f, -12.5f, 4, 30.0f), 1 },
        { "3 ft to the side", straight(3.0f, -12.5f, 4, 30.0f), 0 },
        { "heading across", straight(0, -12.5f, 4, 30.0f, 2.5f), 0 },
        { "a single sample", straight(0, -12.5f, 1, 30.0f), 0 },
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        LineSlot a = first.slot(), b = c.next.slot();
        EXPECT_EQ(robot_lines_link(&a, &b), c.link);
    }
    Line two = straight(0, 0, 2, 40.0f), next = straight(0, -5.0f, 4, 40.0f);
    LineSlot a = two.slot(), b = next.slot();
    EXPECT_EQ(robot_lines_link(&a, &b), 0);  // a line needs 3 samples to be followed
}

class Personality : public VfsEnv {};

TEST_F(Personality, UnknownNameIsLoggedAndGivesKesp)
{
    struct Case {
        const char *name;
        int32_t row;
    } cases[] = { { "kesp", 1 },   { "dulvan", 2 }, { "torv", 3 },
                  { "tester", 4 }, { "empty", 1 },  { "Torv", 1 } };
    for (const Case &c : cases) {
        Bike b = {};
        robot_set_personality(&b, c.name);
        EXPECT_EQ(robot_rider(&b)->personality, c.row) << c.name;
    }
    const std::string text = read_file(log);
    EXPECT_NE(text.find("auto pilot personality 'empty' not found"), std::string::npos) << text;
    EXPECT_NE(text.find("auto pilot personality 'Torv' not found"), std::string::npos) << text;
    EXPECT_EQ(text.find("'kesp' not found"), std::string::npos) << text;
    EXPECT_EQ(robot_personalities[2].mode_far, 1);
    EXPECT_FLOAT_EQ(robot_personalities[3].reaction_max, 0.1f);
}

// FA first-lap sections, then NB normal-lap sections, on a circle of radius 100.
template <int FA, int NB> class PlanSections : public VfsEnv {
protected:
    enum { A = FA, B = NB };
    std::vector<std::vector<LineSample>> keep;

    void SetUp() override
    {
        VfsEnv::SetUp();
        memset(&timing_gates, 0, sizeof timing_gates);
        timing_gates.first_lap_segments = A;
        timing_gates.normal_lap_segments = B;
        lines_alloc(A + B);
    }
    void TearDown() override
    {
        for (int32_t s = 0; s < A + B; s++)
            for (int i = 0; i < LINE_SLOTS; i++) lines_slot(s, i)->samples = nullptr;
        lines_free();
        memset(&timing_gates, 0, sizeof timing_gates);
        VfsEnv::TearDown();
    }
    // Section `section`'s slot i: the quarter arc from angle q·90° (anticlockwise seen
    // from above), with its statistics.
    // The first two samples may start `start_off` feet outside the circle.
    void arc(int32_t section, int i, int quarter, int32_t completions, int32_t sum_a, int32_t id,
             double start_off = 0)
    {
        std::vector<LineSample> s;
        for (int k = 0; k <= 18; k++) {
            const double a = (quarter * 90.0 + k * 5.0) * M_PI / 180.0;
            const double radius = 100 + (k < 2 ? start_off : 0);
            s.push_back({ (float)(radius * std::cos(a)), 0.0f, (float)(-radius * std::sin(a)), 30.0f, 0.0f });
        }
        keep.push_back(s);
        LineSlot *l = lines_slot(section, i);
        l->samples = keep.back().data();
        l->count = (int32_t)s.size();
        l->completions = completions;
        l->sum_a = sum_a;
        l->line_id = id;
    }
    int32_t chain(int mode, int32_t section) { return lines_store.chains[mode * (A + B) + section]; }
};

// One first-lap section and four normal-lap quarters.
class PlanLap : public PlanSections<1, 4> {};
// Three first-lap quarters (1, 2, 3) leading into the four normal-lap quarters.
class PlanLongFirstLap : public PlanSections<3, 4> {};

TEST_F(PlanLap, ChainsTakeTheCheapestLinesAndSkipUnprovenOnes)
{
    arc(0, 0, 3, 5, 5000, 10);  // first lap: ends where quarter 0 starts
    arc(1, 0, 0, 5, 5000, 11);
    arc(1, 1, 0, 5, 4000, 12);  // cheaper
    arc(2, 3, 1, 4, 4000, 13);  // only 4 completions
    arc(3, 0, 2, 5, 5000, 14);
    arc(4, 0, 3, 9, 9000, 15);
    arc(4, 2, 3, 9, 9900, 16);
    robot_analyze_lines();
    for (int mode = 0; mode < 3; mode++) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(chain(mode, 0), 10);
        EXPECT_EQ(chain(mode, 1), 12);
        EXPECT_EQ(chain(mode, 2), 0);  // ridden through, not recommended
        EXPECT_EQ(chain(mode, 3), 14);
        EXPECT_EQ(chain(mode, 4), 15);
    }
    // A lap that cannot close (quarter 3 missing) recommends nothing, but the first lap
    // still leads onto it.
    lines_slot(4, 0)->count = 0;
    lines_slot(4, 2)->count = 0;
    robot_analyze_lines();
    EXPECT_EQ(chain(0, 0), 10);
    for (int32_t s = 1; s < A + B; s++) EXPECT_EQ(chain(0, s), 0) << s;
}

TEST_F(PlanLap, PlanCostsSumTheChainAndRecordTheChoice)
{
    arc(1, 0, 0, 5, 5000, 11);
    arc(2, 0, 1, 5, 6000, 12);
    arc(2, 1, 1, 5, 3000, 13);
    arc(3, 0, 2, 5, 7000, 14);
    std::vector<uint8_t> choice(2 * LINE_SLOTS * LINE_SLOTS);
    std::vector<int32_t> D(LINE_SLOTS * LINE_SLOTS);
    robot_plan_costs(choice.data(), D.data(), 1, 3, 0);  // sections 1, 2, 3 ending in 4 (empty)
    EXPECT_EQ(D[0], PLAN_IMPOSSIBLE);                    // nothing to end in
    arc(4, 5, 3, 5, 1000, 15);
    robot_plan_costs(choice.data(), D.data(), 1, 3, 0);
    EXPECT_EQ(D[0 * LINE_SLOTS + 5], 1000 + 600 + 1400);
    EXPECT_EQ(choice[1 * LINE_SLOTS * LINE_SLOTS + 0 * LINE_SLOTS + 5], 0);  // section 3's line
    EXPECT_EQ(choice[0 * LINE_SLOTS * LINE_SLOTS + 0 * LINE_SLOTS + 0], 1);  // section 2's cheaper line
    // Slot 1 of section 1 is empty, so it leads nowhere: the chains from it carry the
    // impossible cost plus the lines after it.
    EXPECT_EQ(D[1 * LINE_SLOTS + 5], PLAN_IMPOSSIBLE + 600 + 1400);
}

// A first lap whose lines do not join after its first section: the chain through the
// break carries the impossible cost on, and the walk back still gives the sections after
// the break their lines (the first section's line sits in slot 3, not the tie's slot 0).
TEST_F(PlanLongFirstLap, ABrokenLinkStillChainsTheSectionsAfterIt)
{
    struct Case {
        const char *what;
        double start_off1;  // section 1's line starts on the circle, or beside it
        int32_t want[A + B];
    };
    const Case cases[] = {
        { "joined first lap", 0, { 10, 11, 12, 20, 21, 22, 23 } },
        { "section 1 starts 10 ft off section 0's end", 10, { 0, 11, 12, 20, 21, 22, 23 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        arc(0, 3, 1, 5, 5000, 10);
        arc(1, 0, 2, 5, 5000, 11, c.start_off1);
        arc(2, 0, 3, 5, 5000, 12);
        for (int q = 0; q < 4; q++) arc(A + q, 0, q, 5, 5000, 20 + q);
        robot_analyze_lines();
        for (int mode = 0; mode < 3; mode++)
            for (int32_t s = 0; s < A + B; s++) EXPECT_EQ(chain(mode, s), c.want[s]) << mode << " " << s;
    }
}

}  // namespace
