// gate_pass: gate passing, line learning and line credit.
#include "robots/gate_pass.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "physics/bike.h"
#include "physics/bike_control.h"
#include "physics/snapshot.h"
#include "platform/tavi_log.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "race/race_standings.h"
#include "robots/lines.h"
#include "robots/robot_follow.h"
#include "util/con.h"
#include "util/mem.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/gates_seq.h"

// At 128 ticks a second a rider leaves four samples a second, and a gate counts as recent for one
// second.
enum { SAMPLE_EVERY = 32, RECENT_GATE_TICKS = 128 };

static int debug_on(void) { return run_options.debug_level >= 1; }

void lines_take_sample(const Bike *bike, LineSample *out)
{
    dBodyID frame = bike->bodies[BIKE_FRAME];
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame);
    out->x = (float)p[0];
    out->y = (float)p[1];
    out->z = (float)p[2];
    const float vx = (float)v[0], vy = (float)v[1], vz = (float)v[2];
    float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
    // The sign bit marks a sample taken in the air, so readers that want the plain speed must take
    // fabs, as credit does. copysign marks a standstill too, as -0.0.
    if (!(bike->front_contact.depth > 0.0f) && !(bike->rear_contact.depth > 0.0f))
        speed = std::copysign(speed, -1.0f);
    out->speed = speed;
    out->lean = bike_lean_angle(frame);
}

// The front wheel that the gate test measures: where the rider's packed state puts it.
// A demo or a ghost carries nothing but packed states, so, measured so, a rider played
// back passes each gate at the very tick the race saw it pass. A rider driven by
// states (demo, ghost, network) has the point of the state last applied; a simulated
// one that of the state it would pack now, which is the one the demo records.
static void gate_wheel(const Bike *bike, double out[3])
{
    if (race_kind_of(bike) == RIDER_EXTERNAL) {
        for (int i = 0; i < 3; i++) out[i] = bike->state_front_wheel[i];
        return;
    }
    uint8_t state[RIDER_STATE_SIZE];
    bike_pack_state(bike, state);
    bike_state_front_wheel(bike, state, out);
}

static int wheel_through(const double w[3], int gate)
{
    if (gate < 0 || gate >= timing_gates.checkpoint_count) return 0;
    const Checkpoint *c = &timing_gates.checkpoints[gate];
    const float dx = (float)w[0] - c->position[0], dz = (float)w[2] - c->position[2];
    // The width is used as a radius. With width 5 and direction (0, 0, 1), a wheel 3 to the side
    // and 4 beyond the gate is through (9 + 16 <= 25); 4 short of it the dot product is negative
    // and it is not.
    return dx * dx + dz * dz <= c->width * c->width &&
           dx * c->direction[0] + dz * c->direction[2] >= 0.0f;
}

int lines_gate_passed(const Bike *bike, int gate)
{
    double w[3];
    gate_wheel(bike, w);
    return wheel_through(w, gate);
}

static int has_tick(const Bike *bike, int32_t p) { return race_gate_time(bike, p) != -1; }

// The slot of segment s's section carrying a line id, or null.
static LineSlot *slot_with_id(int32_t segment, int32_t id)
{
    // Empty slots carry id 0, so looking for 0 would find one of them instead of a line.
    if (id == 0) return nullptr;
    const int32_t section = gates_section_of_segment(segment);
    for (int32_t i = 0; i < LINE_SLOTS; i++) {
        LineSlot *s = lines_slot(section, i);
        if (s && s->line_id == id) return s;
    }
    return nullptr;
}

// The line the robot picked for a segment gets a failure; its ring entry is cleared.
static void fail_line(Bike *bike, int32_t segment)
{
    // The ring holds the picks of four segments, so segments 1 and 5 share entry 1. The second
    // modulo keeps a negative segment in range: -1 gives 3.
    int32_t *entry = &bike->credit_ring[((segment % 4) + 4) % 4];
    if (*entry == 0) return;
    LineSlot *s = slot_with_id(segment, *entry);
    *entry = 0;
    // A line replaced since it was picked leaves no slot with its id; the failure is then dropped
    // rather than charged to its successor.
    if (s) s->failures++;
}

static void clear_ring(Bike *bike) { memset(bike->credit_ring, 0, sizeof bike->credit_ring); }

// The previous unflagged position before p; negative past the start.
static int32_t previous_unflagged(int32_t p)
{
    int32_t q = p - 1;
    while (q >= 0 && gates_position_flagged(q)) q--;
    return q;
}

static int ticks_from(const Bike *bike, int32_t from, int32_t to)
{
    // Positions before the first gate have no tick to check, so a negative start is raised to 0.
    for (int32_t p = from < 0 ? 0 : from; p <= to; p++)
        if (!has_tick(bike, p)) return 0;
    return 1;
}

// The start stands in for a gate before the first one and counts as tick 0.
static int32_t tick_or_start(const Bike *bike, int32_t p) { return p < 0 ? 0 : race_gate_time(bike, p); }

static void empty_buffer(Bike *bike, int parity)
{
    bike->learn_buffers[parity].count = 0;
    // The cancel bit goes with the samples it condemns; left set, it would reject the next segment
    // recorded in this buffer.
    bike->learn_cancel &= ~(1 << parity);
}

static int same_line(const LineSlot *s, const GrowArray *buffer)
{
    if (s->count != buffer->count) return 0;
    for (int32_t k = 0; k < s->count; k++) {
        const LineSample *a = &s->samples[k], *b = grow_item<LineSample>(buffer, k);
        const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
        // The second limit is 0.0625 squared. Speeds are compared with their sign, so a sample at
        // 10 on the ground and one at 10 in the air differ by 20 and do not match. Lean is not
        // compared.
        if (std::fabs(a->speed - b->speed) > 0.0625f || dx * dx + dy * dy + dz * dz > 0.00390625f)
            return 0;
    }
    return 1;
}

// A human passed the unflagged gate at position i with k = 0: the section before the
// one just ridden may become a new line.
static void learn(Bike *bike, int32_t i)
{
    const int32_t R = gates_segment_of_position(i);
    // The same buffer that seg & 1 chose while segment R - 1 was being ridden; the samples of R
    // went into the other one.
    const int parity = ((R - 1) % 2 + 2) % 2;
    if (R >= 1 && lines_store.slots) {
        // Flagged gates do not bound a section. With i = 7 and only gate 6 flagged, p1 is 5 and p0
        // is 4.
        const int32_t p2 = i, p1 = previous_unflagged(p2), p0 = previous_unflagged(p1 < 0 ? 0 : p1);
        const int32_t q0 = p1 < 0 ? p1 - 1 : p0;
        if (ticks_from(bike, q0, p2)) {
            const int32_t t0 = tick_or_start(bike, q0), t1 = tick_or_start(bike, p1),
                          t2 = tick_or_start(bike, p2);
            // time_a covers segment R - 1 alone, time_b that segment and R together, which is why
            // learning waits one gate: a line is judged by what it leads into. Gate ticks 1000,
            // 1400 and 1900 give 400 and 900.
            const int32_t time_a = t1 - t0, time_b = t2 - t0;
            const int32_t section = gates_section_of_segment(R - 1);
            const GrowArray *buffer = &bike->learn_buffers[parity];
            if (buffer->count == 0 || (bike->learn_cancel & (1 << parity))) {
                if (debug_on()) tavi_log("auto pilot: %d canceled\n", section);
                goto done;
            }
            for (int32_t k = 0; k < LINE_SLOTS; k++)
                if (same_line(lines_slot(section, k), buffer)) {
                    if (debug_on()) tavi_log("auto pilot: %d rejected (duplicate)\n", section);
                    goto done;
                }
            int32_t choice = -1;
            for (int32_t k = 0; k < LINE_SLOTS && choice < 0; k++)
                if (lines_slot(section, k)->count == 0) choice = k;
            // Only a full section gives up a line. The choice stays negative when no line may be
            // evicted, and nothing is learned.
            if (choice < 0) choice = lines_choose_evict_slot(section);
            if (choice < 0) goto done;
            LineSlot *slot = lines_slot(section, choice);
            // For a slot expected to take 1000 ticks, a new time_b of 800 is the slowest accepted.
            // An untried line without failures is expected at 5/4 of its own time_b, so against it
            // the newcomer only has to be no slower.
            if (((int64_t)time_b * 5) / 4 > lines_expected_ticks(slot)) {
                if (debug_on()) tavi_log("auto pilot: %d rejected (too slow)\n", section);
                goto done;
            }
            if (debug_on()) {
                const double c = slot->completions;
                tavi_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n",
                         section, slot->time_a * TICK_SECONDS, slot->time_b * TICK_SECONDS,
                         slot->completions, slot->failures,
                         c > 0 ? slot->sum_a / c * TICK_SECONDS : 0.0,
                         c > 0 ? slot->sum_b / c * TICK_SECONDS : 0.0, time_a * TICK_SECONDS,
                         time_b * TICK_SECONDS);
            }
            free(slot->samples);
            // The slot owns its samples and needs its own copy, as the buffer is emptied below and
            // filled again.
            slot->samples = (LineSample *)mem_alloc_or_die((size_t)buffer->count * sizeof(LineSample));
            memcpy(slot->samples, buffer->items, (size_t)buffer->count * sizeof(LineSample));
            slot->count = buffer->count;
            slot->time_a = time_a;
            slot->time_b = time_b;
            slot->completions = 0;
            slot->best_a = slot->best_b = LINE_NO_TIME;
            slot->sum_a = slot->sum_b = 0;
            slot->failures = 0;
            // A fresh id makes credit-ring entries that name the replaced line stop matching.
            // Counting up before use keeps 0 free for "no line".
            slot->line_id = ++line_id_counter;
        }
    }
done:
    // The buffer just consulted (parity of segment i + 1); the other holds the section
    // that ends at i and is learned at the next gate.
    empty_buffer(bike, parity);
}

// A robot passed the unflagged gate at position i: credit or fail its lines.
static void credit(Bike *bike, int32_t i)
{
    const int32_t R = gates_segment_of_position(i);
    if (R < 1 || !lines_store.slots) return;
    bool ok = false;
    const int32_t n = bike->follow_line.count;
    if (n > 0) {
        const int32_t j = (int32_t)std::trunc(robot_line_progress(bike));
        // Progress 4.7 picks samples 3 and 4. At either end both indices can clamp to the same
        // sample; d is then zero, u stays 0 and the distance is measured to that point.
        const int32_t ja = j - 1 < 0 ? 0 : j - 1 >= n ? n - 1 : j - 1;
        const int32_t jb = j < 0 ? 0 : j >= n ? n - 1 : j;
        const LineSample *a = grow_item<LineSample>(&bike->follow_line, ja);
        const LineSample *b = grow_item<LineSample>(&bike->follow_line, jb);
        dBodyID frame = bike->bodies[BIKE_FRAME];
        const dReal *pp = dBodyGetPosition(frame), *vv = dBodyGetLinearVel(frame);
        const float P[3] = { (float)pp[0], (float)pp[1], (float)pp[2] };
        const float d[3] = { b->x - a->x, b->y - a->y, b->z - a->z };
        const float w[3] = { P[0] - a->x, P[1] - a->y, P[2] - a->z };
        const float dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const float u = dd > 0.0f ? (w[0] * d[0] + w[1] * d[1] + w[2] * d[2]) / dd : 0.0f;
        const float e[3] = { w[0] - u * d[0], w[1] - u * d[1], w[2] - u * d[2] };
        // The robot must be within 4 units of the straight line through the two samples; u is not
        // clamped, so it may be ahead of or behind them.
        if (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] <= 16.0f) {
            const float vx = (float)vv[0], vy = (float)vv[1], vz = (float)vv[2];
            // The robot may be slightly faster than its line: at speed 16, one of the two samples
            // must show at least 15. Being slower is no failure here.
            const float v = 0.9375f * std::sqrt(vx * vx + vy * vy + vz * vz);
            ok = std::fabs(b->speed) >= v || std::fabs(a->speed) >= v;
        }
    }
    if (!ok) {
        // The line being followed now, that of R, takes the failure. Clearing the ring also drops
        // the pick for R - 1, which gets neither credit nor failure.
        fail_line(bike, R);
        clear_ring(bike);
        return;
    }
    const int32_t p2 = i, p1 = previous_unflagged(p2), p0 = previous_unflagged(p1 < 0 ? 0 : p1);
    const int32_t q0 = p1 < 0 ? p1 - 1 : p0;
    // A gate missed after q0 and up to p1, flagged ones included, belongs to segment R - 1 and
    // fails its line. A tick missing at q0 or after p1 only withholds the credit below.
    for (int32_t p = q0 + 1; p <= p1; p++)
        if (p >= 0 && !has_tick(bike, p)) {
            fail_line(bike, R - 1);
            clear_ring(bike);
            return;
        }
    if (!ticks_from(bike, q0, p2)) return;
    LineSlot *s = slot_with_id(R - 1, bike->credit_ring[((R - 1) % 4 + 4) % 4]);
    if (!s) return;
    const int32_t t0 = tick_or_start(bike, q0), t1 = tick_or_start(bike, p1), t2 = tick_or_start(bike, p2);
    const int32_t time_a = t1 - t0, time_b = t2 - t0;
    // The count and the sums must grow together, since lines_expected_ticks divides sum_b by
    // completions.
    s->completions++;
    if (time_a < s->best_a) s->best_a = time_a;
    if (time_b < s->best_b) s->best_b = time_b;
    s->sum_a += time_a;
    s->sum_b += time_b;
}

// A robot that has just finished rides out the rest of its line ever slower.
static void slow_line_end(Bike *bike)
{
    const int32_t n = bike->follow_line.count, j0 = (int32_t)std::trunc(robot_line_progress(bike));
    // The factor falls from 1 towards 0.25. With n = 10 and j0 = 6, sample 6 keeps its speed,
    // sample 8 gets 0.625 and sample 9 gets 0.4375. Scaling keeps the sign bit of samples in the
    // air.
    for (int32_t j = j0; j < n; j++)
        grow_item<LineSample>(&bike->follow_line, j)->speed *= 0.25f + 0.75f * (float)(n - j) / (float)(n - j0);
}

static void accept(Bike *bike, int32_t i, int32_t k, int robot)
{
    // Must come before next_gate moves, because it marks the segment in which the rider fell.
    // learn reads the bit one gate later, when that segment's buffer is consulted.
    if (bike->down != 0) bike->learn_cancel |= 1 << (gates_segment_of_position(bike->next_gate) & 1);
    bike->next_gate = i;
    // Recorded before credit and learn, which both need the tick of gate i itself.
    race_set_gate_time(bike, i, race.tick);
    if (!gates_position_flagged(i)) {
        if (robot) credit(bike, i);
        if (!robot && k == 0) {
            learn(bike, i);
        } else {
            // After a skipped or retaken gate the samples no longer cover exactly one segment, so
            // both buffers start afresh. A flagged gate leaves them alone, as its segment goes on.
            empty_buffer(bike, 0);
            empty_buffer(bike, 1);
        }
    }
    // Taking back a skipped gate moves the rider back: with next_gate 10, accepting gate 8 makes
    // gate 9 the next.
    bike->next_gate = i + 1;
    if (gates_is_lap_line(i) && !bike->finished)
        if (race_finish_at_lap_line(bike) && robot) slow_line_end(bike);
    race_update_standings();
    bike->down = 0;
}

void lines_gate_and_learn_step(Bike *bike)
{
    if (!gates_have_laps() || bike->finished) return;
    const int robot = race_kind_of(bike) == RIDER_ROBOT;
    const int32_t seg = gates_segment_of_position(bike->next_gate);

    if (race.tick % SAMPLE_EVERY == 0 && !robot) {
        LineSample s;
        lines_take_sample(bike, &s);
        // Done before the gate test, so a sample taken on the passing tick still belongs to the
        // segment that ends there.
        grow_append(&bike->learn_buffers[seg & 1], &s);
    }

    if (bike->down == 1) {
        // State 2 marks a fall already charged, so the lines fail once per fall; accept resets it
        // to 0 at the next gate.
        bike->down = 2;
        if (robot) {
            fail_line(bike, seg);
            const int32_t t = race_gate_time(bike, bike->next_gate - 1);
            // A fall soon after a gate is also blamed on the line that led to it. With the gate at
            // tick 5000, a fall at 5100 fails both lines, one at 5128 only the current one.
            if (t >= 0 && race.tick - t < RECENT_GATE_TICKS)
                fail_line(bike, gates_segment_of_position(bike->next_gate - 1));
            clear_ring(bike);
        }
    }

    // Offsets from next_gate, tried in this order: with next_gate 10, gates 7, 8, 10, 11 and 12.
    // Up to two gates ahead can therefore be skipped.
    static const int32_t CANDIDATES[5] = { -3, -2, 0, 1, 2 };
    double wheel[3];
    gate_wheel(bike, wheel);
    bool missing_seen = false;
    for (int32_t k : CANDIDATES) {
        const int32_t i = bike->next_gate + k;
        if (i < 0) continue;
        const int ticked = has_tick(bike, i);
        // Set before the pass test, so a missed gate can itself be taken back. If 7 was missed, 8
        // counts again as well, even though it already has a tick.
        if (!ticked) missing_seen = true;
        if (!wheel_through(wheel, gates_gate_of_position(i))) {
            // A lap line ahead cannot be skipped.
            if (gates_is_lap_line(i) && !ticked) return;
            continue;
        }
        // A gate behind counts only to take back a skipped one.
        if (k < 0 && !missing_seen) continue;
        accept(bike, i, k, robot);
        return;
    }
}
