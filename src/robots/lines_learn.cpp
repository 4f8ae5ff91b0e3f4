// lines_learn: learning new lines from human riders, credit and failure of robots' lines.
#include "robots/lines_learn.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "physics/physics_body.h"
#include "physics/bike.h"
#include "physics/bike_control.h"
#include "platform/tavi_log.h"
#include "robots/lines.h"
#include "robots/robot_follow.h"
#include "robots/robot_rider.h"
#include "robots/robots_race.h"
#include "settings/settings.h"
#include "terrain/gates_seq.h"
#include "util/con.h"
#include "util/mem.h"
#include "util/pool.h"
#include "util/sk_assert.h"
#include "util/vec3.h"

// Turns human gate passes into new riding lines and counts completions and failures for the lines
// robots ride. Human samples go into two buffers by segment parity, so the section before the one
// just ridden is still whole when the next section ends and both of its times are known. Robots'
// picked line ids sit in a ring indexed by segment modulo 4, through which a gate pass or a fall
// finds the slot to credit or fail. Gate passes and falls write the shared store, so they must run
// outside the pool's runs.
enum { SAMPLE_EVERY = 32, RECENT_GATE_TICKS = 128 };

static int debug_on(void) { return run_options.debug_level >= 1; }

void lines_learn_take_sample(const Bike *bike, LineSample *out)
{
    dBodyID frame = bike->bodies[BIKE_FRAME];
    const dReal *p = physics_body_position(frame);
    out->x = (float)p[0];
    out->y = (float)p[1];
    out->z = (float)p[2];
    float speed = bike_frame_speed_f32(bike);
    // The magnitude stays the true speed, so followers take fabs for their target speed and read
    // two negative samples in a row as a jump.
    if (!(bike->front_contact.depth > 0.0f) && !(bike->rear_contact.depth > 0.0f))
        speed = std::copysign(speed, -1.0f);
    out->speed = speed;
    out->lean = bike_lean_angle(frame);
}

static int has_tick(const Bike *bike, int32_t p) { return robots_race_gate_tick(bike, p) != -1; }

// The slot of segment s's section carrying a line id, or null.
static LineSlot *slot_with_id(int32_t segment, int32_t id)
{
    // Empty slots also carry id 0, so a search for 0 would return one of them.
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
    // The double modulo keeps a negative segment in range: -1 gives entry 3, 5 gives entry 1.
    int32_t *entry = &robot_credit_ring(bike)[((segment % 4) + 4) % 4];
    if (*entry == 0) return;
    // A slot refilled since the pick has a new id, so the failure is dropped and not charged to
    // the new line.
    LineSlot *s = slot_with_id(segment, *entry);
    *entry = 0;
    if (s) s->failures++;
}

static void clear_ring(Bike *bike)
{
    memset(robot_credit_ring(bike), 0, sizeof robot_rider(bike)->credit_ring);
}

// The previous unflagged position before p; negative past the start.
static int32_t previous_unflagged(int32_t p)
{
    // With positions 6 and 7 flagged and 5 not, 8 gives 5; 0 gives -1.
    int32_t q = p - 1;
    while (q >= 0 && gates_position_flagged(q)) q--;
    return q;
}

static int ticks_from(const Bike *bike, int32_t from, int32_t to)
{
    // Positions before 0 stand for the race start and have no stored tick, so they are not asked
    // for.
    for (int32_t p = from < 0 ? 0 : from; p <= to; p++)
        if (!has_tick(bike, p)) return 0;
    return 1;
}

static int32_t tick_or_start(const Bike *bike, int32_t p)
{
    // Sections that begin at the start are timed from tick 0.
    return p < 0 ? 0 : robots_race_gate_tick(bike, p);
}

static void empty_buffer(Bike *bike, int parity)
{
    // The cancel bit goes with the samples, so a spoilt trail does not bar the next segment of the
    // same parity.
    robot_rider(bike)->learn_buffers[parity].count = 0;
    robot_rider(bike)->learn_cancel &= ~(1 << parity);
}

static int same_line(const LineSlot *s, const GrowArray *buffer)
{
    // An empty slot never matches, as the caller has already turned away an empty buffer.
    if (s->count != buffer->count) return 0;
    for (int32_t k = 0; k < s->count; k++) {
        const LineSample *a = &s->samples[k], *b = grow_item<LineSample>(buffer, k);
        const float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
        // Samples match within 1/16 ft/s and 1/16 ft (1/256 squared). Speeds keep their airborne
        // sign, so 30 against -30 differs by 60 and the lines count as different.
        if (std::fabs(a->speed - b->speed) > 0.0625f || dx * dx + dy * dy + dz * dz > 0.00390625f) return 0;
    }
    return 1;
}

// A human passed the unflagged gate at position i with k = 0: the section before the
// one just ridden may become a new line.
static void learn_new_line(Bike *bike, int32_t i)
{
    const int32_t R = gates_segment_of_position(i);
    const int parity = ((R - 1) % 2 + 2) % 2;
    if (R >= 1 && lines_store.slots) {
        // Section R - 1 runs from q0 to p1 and section R from p1 to p2. Gate ticks 1000, 1400 and
        // 1900 give time_a 400 and time_b 900.
        const int32_t p2 = i, p1 = previous_unflagged(p2), p0 = previous_unflagged(p1 < 0 ? 0 : p1);
        const int32_t q0 = p1 < 0 ? p1 - 1 : p0;
        if (ticks_from(bike, q0, p2)) {
            const int32_t t0 = tick_or_start(bike, q0), t1 = tick_or_start(bike, p1),
                          t2 = tick_or_start(bike, p2);
            const int32_t time_a = t1 - t0, time_b = t2 - t0;
            const int32_t section = gates_section_of_segment(R - 1);
            const GrowArray *buffer = &robot_rider(bike)->learn_buffers[parity];
            if (buffer->count == 0 || (robot_rider(bike)->learn_cancel & (1 << parity))) {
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
            if (choice < 0) choice = lines_choose_evict_slot(section);
            if (choice < 0) goto done;
            LineSlot *slot = lines_slot(section, choice);
            // The new line must beat the slot's expected time by a clear margin: a time_b of 1000
            // needs an expected time of at least 1250. The product is 64-bit so that it cannot
            // overflow.
            if (((int64_t)time_b * 5) / 4 > lines_expected_ticks(slot)) {
                if (debug_on()) tavi_log("auto pilot: %d rejected (too slow)\n", section);
                goto done;
            }
            if (debug_on()) {
                const double c = slot->completions;
                tavi_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n",
                         section, slot->time_a * TICK_SECONDS, slot->time_b * TICK_SECONDS, slot->completions,
                         slot->failures, c > 0 ? slot->sum_a / c * TICK_SECONDS : 0.0,
                         c > 0 ? slot->sum_b / c * TICK_SECONDS : 0.0, time_a * TICK_SECONDS,
                         time_b * TICK_SECONDS);
            }
            free(slot->samples);
            slot->samples = (LineSample *)mem_alloc_or_die((size_t)buffer->count * sizeof(LineSample));
            memcpy(slot->samples, buffer->items, (size_t)buffer->count * sizeof(LineSample));
            slot->count = buffer->count;
            slot->time_a = time_a;
            slot->time_b = time_b;
            slot->completions = 0;
            slot->best_a = slot->best_b = LINE_NO_TIME;
            slot->sum_a = slot->sum_b = 0;
            slot->failures = 0;
            // A fresh id cuts off robots still holding the replaced line's id; their results no
            // longer reach this slot.
            slot->line_id = ++line_id_counter;
        }
    }
done:
    // The buffer just consulted (parity of segment i + 1); the other holds the section
    // that ends at i and is learned at the next gate.
    empty_buffer(bike, parity);
}

// A robot passed the unflagged gate at position i: credit or fail its lines.
static void credit_robot_lines(Bike *bike, int32_t i)
{
    const int32_t R = gates_segment_of_position(i);
    if (R < 1 || !lines_store.slots) return;
    bool ok = false;
    const int32_t n = robot_rider(bike)->follow_line.count;
    if (n > 0) {
        const int32_t j = (int32_t)std::trunc(robot_line_progress(bike));
        // Both indices are clamped, so at either end a and b can be the same sample; dd is then 0
        // and the distance is taken to that point.
        const int32_t ja = j - 1 < 0 ? 0 : j - 1 >= n ? n - 1 : j - 1;
        const int32_t jb = j < 0 ? 0 : j >= n ? n - 1 : j;
        const LineSample *a = grow_item<LineSample>(&robot_rider(bike)->follow_line, ja);
        const LineSample *b = grow_item<LineSample>(&robot_rider(bike)->follow_line, jb);
        dBodyID frame = bike->bodies[BIKE_FRAME];
        const dReal *pp = physics_body_position(frame);
        const float P[3] = { (float)pp[0], (float)pp[1], (float)pp[2] };
        const float d[3] = { b->x - a->x, b->y - a->y, b->z - a->z };
        const float w[3] = { P[0] - a->x, P[1] - a->y, P[2] - a->z };
        const float dd = dot3(d, d);
        const float u = dd > 0.0f ? (dot3(w, d)) / dd : 0.0f;
        const float e[3] = { w[0] - u * d[0], w[1] - u * d[1], w[2] - u * d[2] };
        // Within 4 ft of the endless line through a and b, since u is not clamped to the segment.
        if (dot3(e, e) <= 16.0f) {
            // A robot may outrun the line slightly: at 32 ft/s one of the two samples must show at
            // least 30. Riding slower than the line does not fail it.
            const float v = 0.9375f * bike_frame_speed_f32(bike);
            ok = std::fabs(b->speed) >= v || std::fabs(a->speed) >= v;
        }
    }
    if (!ok) {
        fail_line(bike, R);
        clear_ring(bike);
        return;
    }
    const int32_t p2 = i, p1 = previous_unflagged(p2), p0 = previous_unflagged(p1 < 0 ? 0 : p1);
    const int32_t q0 = p1 < 0 ? p1 - 1 : p0;
    // A position without a tick up to p1 means section R - 1 was not ridden whole, so its line
    // fails. A gap after p1 only withholds the credit below.
    for (int32_t p = q0 + 1; p <= p1; p++)
        if (p >= 0 && !has_tick(bike, p)) {
            fail_line(bike, R - 1);
            clear_ring(bike);
            return;
        }
    if (!ticks_from(bike, q0, p2)) return;
    LineSlot *s = slot_with_id(R - 1, robot_credit_ring(bike)[((R - 1) % 4 + 4) % 4]);
    if (!s) return;
    const int32_t t0 = tick_or_start(bike, q0), t1 = tick_or_start(bike, p1), t2 = tick_or_start(bike, p2);
    const int32_t time_a = t1 - t0, time_b = t2 - t0;
    // The count and both sums grow together, because averages are taken as sum over completions.
    s->completions++;
    if (time_a < s->best_a) s->best_a = time_a;
    if (time_b < s->best_b) s->best_b = time_b;
    s->sum_a += time_a;
    s->sum_b += time_b;
}

void lines_learn_robot_finished(Bike *bike)
{
    const int32_t n = robot_rider(bike)->follow_line.count,
                  j0 = (int32_t)std::trunc(robot_line_progress(bike));
    // Scales the robot's own copy of the line, not the store. With ten samples left the factor
    // falls from 1 to 0.325; it stays positive, so airborne signs survive. With none left the loop
    // does not run and nothing is divided by 0.
    for (int32_t j = j0; j < n; j++)
        grow_item<LineSample>(&robot_rider(bike)->follow_line, j)->speed *= 0.25f + 0.75f * (float)(n - j) /
                                                                                        (float)(n - j0);
}

void lines_learn_trail_step(Bike *bike, int32_t tick)
{
    // The follower counts 0.25 s per sample when timing jumps, so this spacing must change
    // together with it.
    if (tick % SAMPLE_EVERY != 0) return;
    const int32_t seg = gates_segment_of_position(robots_race_next_gate(bike));
    LineSample s;
    lines_learn_take_sample(bike, &s);
    grow_append(&robot_rider(bike)->learn_buffers[seg & 1], &s);
}

void lines_learn_robot_fell(Bike *bike, int32_t tick)
{
    SK_ASSERT(!pool_in_run() && "the lines store is written between the runs");
    fail_line(bike, gates_segment_of_position(robots_race_next_gate(bike)));
    const int32_t t = robots_race_gate_tick(bike, robots_race_next_gate(bike) - 1);
    // A gate passed at tick 1000 still blames the earlier line for a fall at 1127, but not at
    // 1128. If both positions share a segment, the entry is already cleared and the line fails
    // once.
    if (t >= 0 && tick - t < RECENT_GATE_TICKS)
        fail_line(bike, gates_segment_of_position(robots_race_next_gate(bike) - 1));
    clear_ring(bike);
}

void lines_learn_spoil_trail(Bike *bike)
{
    // The bit uses the same parity as the sample buffers and lasts until that buffer is emptied.
    robot_rider(bike)->learn_cancel |= 1 << (gates_segment_of_position(robots_race_next_gate(bike)) & 1);
}

void lines_learn_spoil_trails(Bike *bike) { robot_rider(bike)->learn_cancel = 3; }

void lines_learn_gate_reached(Bike *bike, int32_t i, int32_t k, int robot)
{
    SK_ASSERT(!pool_in_run() && "the lines store is written between the runs");
    if (robot) credit_robot_lines(bike, i);
    if (!robot && k == 0) {
        // Empties just one buffer; the other holds the section that ended here and is needed at
        // the next gate.
        learn_new_line(bike, i);
    } else {
        empty_buffer(bike, 0);
        empty_buffer(bike, 1);
    }
}
