// robot_plan: the robots' personalities and line planning. At each race start, after
// the riding lines are loaded and pruned, every learned line gets a cost in each
// planning mode, lines are linked when one can follow the other (the next starts on the
// previous one's final curve, heading along it, not much slower), and a dynamic
// programme finds the cheapest closed chain round the normal lap and the cheapest
// first-lap chain that joins it: the recommended line chains of the lines store.
// Line picking runs the same programme a few sections ahead. Costs in ticks; positions
// in feet. Game thread only.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

struct LineSlot;
struct LineSample;

enum { ROBOT_PERSONALITIES = 5, ROBOT_PLAN_MODES = 4 };
enum { PLAN_IMPOSSIBLE = 100000000, PLAN_NO_CHOICE = 45 };

struct RobotPersonality {
    const char *name;
    int32_t mode_close;                // planning mode when close to others
    int32_t mode_far;                  // planning mode when leading by more than the threshold
    float lead_threshold;              // seconds
    float reaction_min, reaction_max;  // seconds after the gate drop
};
// Rows 0 "empty", 1 kesp, 2 dulvan, 3 torv, 4 tester.
extern const RobotPersonality robot_personalities[ROBOT_PERSONALITIES];

// The personality row of the name (rows 1-4); an unknown name is logged and gives row 1.
void robot_set_personality(Bike *bike, const char *name);

// Cost in ticks of a line slot in planning mode 0-3.
int32_t robot_line_cost(const LineSlot *slot, int32_t mode);
// 1 when line j (of the next section) may follow line i.
int robot_lines_link(const LineSlot *i, const LineSlot *j);
// Centre of the circle through three points in the x-z plane (y = p1's); far along the
// perpendicular of p2 - p1 when the points are collinear.
void robot_circle_through_points(const LineSample *p1, const LineSample *p2, const LineSample *p3,
                                 float out[3]);

// One pass of the dynamic programme over the sections of segments s0 … s0 + n - 1
// (n >= 1): D[r * 45 + j] = the cheapest chain that starts with line r of s0's section
// and ends with line j of the section of segment s0 + n; choice[(k - s0 - 1) * 2025 +
// r * 45 + j] the line of segment k's section before j (PLAN_NO_CHOICE = none), for
// k = s0 + 1 … s0 + n - 1. choice holds (n - 1) * 2025 bytes.
void robot_plan_costs(uint8_t *choice, int32_t *D, int32_t s0, int32_t n, int32_t mode);
// Plans one mode into a chain row of lines_store.sections line ids.
void robot_best_lap_chain(int32_t *row, int32_t mode);
// Plans modes 0-2 into the lines store's chains (race start, after pruning); also forgets
// which robots were told that they had no line.
void robot_analyze_lines(void);
