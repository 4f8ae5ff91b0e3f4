// robot_plan: personalities, line costs, linking and the planning passes.
#include "terrain/gates_seq.h"
#include "util/vec3.h"
#include "robots/robot_plan.h"

#include <cmath>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <cstring>

#include "physics/bike.h"
#include "platform/tavi_log.h"
#include "robots/lines.h"
#include "robots/robot.h"
#include "robots/robot_rider.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "util/con.h"
#include "util/mem.h"

// Turns the stored riding lines into recommended chains, one line id per section, by dynamic
// programming. Each line slot gets a cost from its completions and failures, and two lines link
// when the second starts on the circle through the end of the first. robot_plan_costs builds the
// cheapest totals forwards and notes each predecessor, and walk_back then follows those notes
// backwards to write the ids. robot_best_lap_chain solves the normal lap first, because the first
// lap has to end on the line that the normal lap starts with. robot_analyze_lines repeats this for
// each stored planning mode.
const RobotPersonality robot_personalities[ROBOT_PERSONALITIES] = {
    { "empty", 0, 0, 0.0f, 0.0f, 0.0f },   { "kesp", 0, 0, 1.0f, 0.2f, 0.4f },
    { "dulvan", 2, 1, 10.0f, 0.2f, 0.4f }, { "torv", 1, 0, 10.0f, 0.0f, 0.1f },
    { "tester", 3, 3, 1.0f, 0.2f, 0.4f },
};

// FAIL_TICKS is the penalty for a failure rate of 1. NO_LINE_COST stays far below PLAN_IMPOSSIBLE,
// so a chain through a barely ridden line still beats one through a missing link.
enum { FAIL_TICKS = 640, NO_LINE_COST = 1000000, CELLS = LINE_SLOTS * LINE_SLOTS };

void robot_set_personality(Bike *bike, const char *name)
{
    // Row 0 is skipped, so "empty" cannot be chosen by name; it falls back to row 1 like a null
    // name.
    for (int32_t i = 1; i < ROBOT_PERSONALITIES; i++)
        if (name && strcmp(name, robot_personalities[i].name) == 0) {
            robot_rider(bike)->personality = i;
            return;
        }
    tavi_log("auto pilot personality '%s' not found\n", name ? name : "");
    robot_rider(bike)->personality = 1;
}

// Position of the highest set bit, counted from 1: 14 gives 4 and 0 gives 0. The unsigned shift
// brings in zeros, so the loop ends for negative input too.
static int32_t bit_length(int32_t x)
{
    int32_t n = 0;
    for (uint32_t u = (uint32_t)x; u; u >>= 1) n++;
    return n;
}

// Modes 0 to 2 add a failure penalty to the average of sum_a per completion; the default mode
// ranks by number of tries instead. With 6 completions, 2 failures and sum_a 6000, the average is
// 1000 and the rate 0.25, so mode 0 gives 1160, mode 1 gives 1182 and mode 2 gives 1640.
int32_t robot_line_cost(const LineSlot *s, int32_t mode)
{
    const int32_t c = s->completions, f = s->failures;
    const float rate = c + f > 0 ? (float)f / (float)(c + f) : 0.0f;
    const float average = c > 0 ? (float)s->sum_a / (float)c : 0.0f;
    switch (mode) {
    case 0:
        if (c > 4) return (int32_t)(average + (float)FAIL_TICKS * clampf(rate, 0.0f, 1.0f));
        return NO_LINE_COST;
    case 1:
        if (c > 4) return (int32_t)(average + (float)FAIL_TICKS * clampf(rate * 1.1428572f, 0.0f, 1.0f));
        return NO_LINE_COST;
    case 2:
        // One completion is enough here, but the penalty is already full at a failure rate of one
        // quarter.
        if (c > 0) return (int32_t)(average + (float)FAIL_TICKS * clampf(rate * 4.0f, 0.0f, 1.0f));
        return NO_LINE_COST;
    default: {
        // An untried line costs 0 and so wins over tried ones; the cost then grows with the bit
        // length of x. 6 completions and 2 failures give x = 14, hence 8000. From 6 tries on, more
        // than 4 failures per completion costs a flat 100000.
        if (c + f < 6 || f <= 4 * c) {
            const int32_t x = c + 4 * f;
            return 1000 * (x == 0 ? 0 : bit_length(x) + 4);
        }
        return 100000;
    }
    }
}

void robot_circle_through_points(const LineSample *p1, const LineSample *p2, const LineSample *p3,
                                 float out[3])
{
    const double ax = p1->x, az = p1->z, bx = p2->x, bz = p2->z, cx = p3->x, cz = p3->z;
    // Four times the signed area of the triangle, so it nears 0 when the points are collinear or
    // coincide. It is the divisor below. For (0, 0), (1, 1), (2, 0) it is -4 and the centre comes
    // out at (1, 0).
    const double d = 2.0 * (ax * (bz - cz) + bx * (cz - az) + cx * (az - bz));
    out[1] = p1->y;
    if (std::fabs(d) <= 1e-6) {
        // A straight: a centre so far away that the circle is the straight continuation.
        const double mx = 0.5 * (ax + bx), mz = 0.5 * (az + bz);
        double px = -(bz - az), pz = bx - ax;
        const double len = std::sqrt(px * px + pz * pz);
        if (len > 0) {
            px /= len;
            pz /= len;
        } else {
            // The first two points coincide and give no direction, so the x axis is used to avoid
            // dividing by zero.
            px = 1.0;
            pz = 0.0;
        }
        out[0] = (float)(mx + 1000000.0 * px);
        out[2] = (float)(mz + 1000000.0 * pz);
        return;
    }
    const double a2 = ax * ax + az * az, b2 = bx * bx + bz * bz, c2 = cx * cx + cz * cz;
    out[0] = (float)((a2 * (bz - cz) + b2 * (cz - az) + c2 * (az - bz)) / d);
    out[2] = (float)((a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d);
}

static float dist_xz(const float k[3], const LineSample *s)
{
    const float dx = s->x - k[0], dz = s->z - k[2];
    return std::sqrt(dx * dx + dz * dz);
}

// The final curve of a line: centre and radius (x-z) through its last three samples.
struct Curve {
    float centre[3];
    float radius;
    float speed;  // |speed| of the last sample
    // False when the line has fewer than 3 samples; link_curve then refuses every successor.
    bool valid;
};

static Curve final_curve(const LineSlot *s)
{
    Curve c = {};
    if (!s || s->count < 3 || !s->samples) return c;
    const LineSample *p = s->samples + s->count - 3;
    robot_circle_through_points(p, p + 1, p + 2, c.centre);
    c.radius = dist_xz(c.centre, p + 2);
    // The sign of a sample's speed marks airborne, so only the magnitude is compared.
    c.speed = std::fabs(p[2].speed);
    c.valid = true;
    return c;
}

static int link_curve(const Curve &c, const LineSlot *j)
{
    if (!c.valid || !j || j->count < 2 || !j->samples) return 0;
    // The next line may start at most 15 ft/s slower than this one ends; a faster start is not
    // limited.
    if (c.speed > std::fabs(j->samples[0].speed) + 15.0f) return 0;
    const float dx = j->samples[0].x - c.centre[0], dz = j->samples[0].z - c.centre[2];
    const float d2 = dx * dx + dz * dz;
    // The start must lie within 2.5 ft of the circle: a radius of 40 accepts distances from 37.5
    // to 42.5. Without the floor at 0, a radius under 2.5 would give a negative bound whose square
    // wrongly rejects points near the centre.
    const float lo = std::fmax(0.0f, c.radius - 2.5f), hi = c.radius + 2.5f;
    if (!(d2 >= lo * lo && d2 <= hi * hi)) return 0;
    // The first two samples may differ by at most 2 ft in distance from the centre, so a line that
    // cuts across the curve is refused.
    return std::fabs(dist_xz(c.centre, &j->samples[1]) - dist_xz(c.centre, &j->samples[0])) <= 2.0f;
}

int robot_lines_link(const LineSlot *i, const LineSlot *j) { return link_curve(final_curve(i), j); }

// link[i * 45 + j]: line j of segment k + 1's section may follow line i of segment k's.
static void link_table(uint8_t *link, int32_t k)
{
    const int32_t a = gates_section_of_segment(k), b = gates_section_of_segment(k + 1);
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        // Computed once per line i, as it does not depend on j.
        const Curve c = final_curve(lines_slot(a, i));
        for (int32_t j = 0; j < LINE_SLOTS; j++)
            link[i * LINE_SLOTS + j] = (uint8_t)link_curve(c, lines_slot(b, j));
    }
}

static void section_costs(int32_t *cost, int32_t k, int32_t mode)
{
    const int32_t sec = gates_section_of_segment(k);
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        const LineSlot *s = lines_slot(sec, i);
        cost[i] = s ? robot_line_cost(s, mode) : PLAN_IMPOSSIBLE;
    }
}

// D[r, j] leaves out the cost of line j itself, so in a closed chain the shared start and end line
// is counted once. Each pass extends the chains by one segment. With n = 1 only the seeding runs
// and choice is not touched.
void robot_plan_costs(uint8_t *choice, int32_t *D, int32_t s0, int32_t n, int32_t mode)
{
    uint8_t link[CELLS];
    int32_t cost[LINE_SLOTS];
    section_costs(cost, s0, mode);
    link_table(link, s0);
    for (int32_t r = 0; r < LINE_SLOTS; r++)
        for (int32_t j = 0; j < LINE_SLOTS; j++)
            D[r * LINE_SLOTS + j] = link[r * LINE_SLOTS + j] ? cost[r] : PLAN_IMPOSSIBLE;
    int32_t next[CELLS];
    for (int32_t k = s0 + 1; k < s0 + n; k++) {
        section_costs(cost, k, mode);
        link_table(link, k);
        uint8_t *ch = choice + (size_t)(k - s0 - 1) * CELLS;
        for (int32_t r = 0; r < LINE_SLOTS; r++) {
            const int32_t *row = D + r * LINE_SLOTS;
            for (int32_t j = 0; j < LINE_SLOTS; j++) {
                // A chain that went through an impossible link earlier carries that
                // cost on, so the sections after a break are still chained; only a
                // line that no line of this section leads to has no choice.
                int64_t best = INT64_MAX;
                int32_t at = PLAN_NO_CHOICE;
                for (int32_t i = 0; i < LINE_SLOTS; i++) {
                    if (!link[i * LINE_SLOTS + j]) continue;
                    // Summed in 64 bits because row[i] may already be saturated at INT32_MAX; the
                    // total is clamped again when stored.
                    const int64_t c = (int64_t)cost[i] + row[i];
                    // The strict comparison keeps the lowest line index on a tie.
                    if (c < best) {
                        best = c;
                        at = i;
                    }
                }
                if (at == PLAN_NO_CHOICE) best = PLAN_IMPOSSIBLE;
                next[r * LINE_SLOTS + j] = best > INT32_MAX ? INT32_MAX : (int32_t)best;
                ch[r * LINE_SLOTS + j] = (uint8_t)at;
            }
        }
        // Row r is read for every j while its successors are computed, so the new totals go to
        // next and replace D only after the whole pass.
        memcpy(D, next, sizeof next);
    }
}

// Walks the choice table back from line `last` (of segment s0 + n's section) to the
// line r of s0, writing each section's line id into the row (0 once a predecessor is
// missing, and for lines with 4 or fewer completions).
static void walk_back(int32_t *row, const uint8_t *choice, int32_t s0, int32_t n, int32_t r, int32_t last)
{
    int32_t cur = last;
    for (int32_t k = s0 + n - 1; k >= s0; k--) {
        const int32_t sec = gates_section_of_segment(k);
        int32_t line = PLAN_NO_CHOICE;
        if (cur != PLAN_NO_CHOICE)
            line = k == s0 ? r : choice[(size_t)(k - s0 - 1) * CELLS + r * LINE_SLOTS + cur];
        const LineSlot *s = line != PLAN_NO_CHOICE ? lines_slot(sec, line) : nullptr;
        // A line with too few completions is written as 0, but the walk continues through it, so
        // earlier sections still get their ids.
        row[sec] = s && s->completions > 4 ? s->line_id : 0;
        cur = line;
    }
}

void robot_best_lap_chain(int32_t *row, int32_t mode)
{
    const int32_t A = timing_gates.first_lap_segments, B = timing_gates.normal_lap_segments;
    for (int32_t s = 0; s < lines_store.sections; s++) row[s] = 0;
    // The row is already zeroed, so returning here leaves a chain without recommendations.
    if (B < 1 || !lines_store.slots || A + B != lines_store.sections) return;
    const int32_t most = A > B ? A : B;
    uint8_t *choice = (uint8_t *)mem_calloc_or_die((size_t)most * CELLS, 1);
    int32_t D[CELLS];

    robot_plan_costs(choice, D, A, B, mode);
    // The diagonal holds the chains that end on the line they started with, which is what a
    // repeating lap needs.
    int32_t jstar = 0;
    for (int32_t j = 1; j < LINE_SLOTS; j++)
        if (D[j * LINE_SLOTS + j] < D[jstar * LINE_SLOTS + jstar]) jstar = j;
    // Even the cheapest chain may pass an impossible link: the walk back still gives
    // the sections up to the break their lines.
    const int32_t normal_cost = D[jstar * LINE_SLOTS + jstar];
    // Must run before the first-lap pass, which overwrites both choice and D.
    walk_back(row, choice, A, B, jstar, jstar);

    int32_t first_cost = PLAN_IMPOSSIBLE;
    if (A > 0) {
        robot_plan_costs(choice, D, 0, A, mode);
        // The end column is fixed to jstar, so only the starting line is free and the first lap
        // leads into the normal lap's chain.
        int32_t istar = 0;
        for (int32_t i = 1; i < LINE_SLOTS; i++)
            if (D[i * LINE_SLOTS + jstar] < D[istar * LINE_SLOTS + jstar]) istar = i;
        first_cost = D[istar * LINE_SLOTS + jstar];
        walk_back(row, choice, 0, A, istar, jstar);
    }
    free(choice);
    if (run_options.debug_level >= 1) {
        tavi_log("First lap: %f\n", first_cost * TICK_SECONDS);
        tavi_log("Normal lap: %f\n", normal_cost * TICK_SECONDS);
    }
}

void robot_analyze_lines(void)
{
    // Runs before the check below, so it happens even when there are no lines to plan.
    robot_forget_missing_lines();
    if (!lines_store.slots || !lines_store.chains || lines_store.sections < 1) return;
    for (int32_t mode = 0; mode < LINE_PLAN_MODES; mode++)
        robot_best_lap_chain(lines_store.chains + (size_t)mode * lines_store.sections, mode);
}
