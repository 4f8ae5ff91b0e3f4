// race_standings: running order, end of race, final order, penalties and results.
#include "race/race_standings.h"
#include "race/series.h"

#include <cstring>
#include <ctime>

#include "data/vfs.h"
#include "physics/bike.h"
#include "race/race.h"
#include "util/pool.h"
#include "race/race_gates.h"
#include "util/con.h"
#include "util/sort.h"
#include "util/sk_assert.h"
#include "terrain/gates.h"
#include "terrain/gates_seq.h"
#include "terrain/track.h"

Standing race_order[160];
int32_t race_order_count;
Standing race_final_order[160];
int32_t race_final;

enum { CUT_REFERENCE_NONE = 7680, CUT_MARGIN = 128 };  // 60 s, 1 s

int32_t race_compare_standing(const void *pa, const void *pb)
{
    const Standing *a = (const Standing *)pa, *b = (const Standing *)pb;
    if (a->gates != b->gates) return a->gates > b->gates ? -1 : 1;
    if (a->tick != b->tick) return a->tick < b->tick ? -1 : 1;
    if (a->slot != b->slot) return a->slot < b->slot ? -1 : 1;
    return 0;
}

// One entry per slot with a bike, in slot order, sorted.
static int32_t build_order(Standing *out)
{
    int32_t n = 0;
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        const Bike *b = race.bikes[s];
        if (!b) continue;
        const int32_t t = race_gate_time(b, race_progress(b)->next_gate - 1);
        out[n++] = { s, race_progress(b)->next_gate, t < 0 ? 0 : t };
    }
    sort_heap(out, (size_t)n, sizeof(Standing), race_compare_standing);
    return n;
}

static const Bike *order_bike(int32_t i) { return race.bikes[race_order[i].slot]; }

// A rider's time over the stretch s..j (s may be -1, the race start): 1 with *time set
// when it has ticks at s (or s < 0), j and every position between.
static int stretch_time(const Bike *b, int32_t s, int32_t j, int32_t *time)
{
    if (j >= race_progress(b)->next_gate) return 0;
    const int32_t ts = s < 0 ? 0 : race_gate_time(b, s);
    const int32_t tj = race_gate_time(b, j);
    if (ts < 0 || tj < 0) return 0;
    for (int32_t k = s + 1; k < j; k++)
        if (race_gate_time(b, k) < 0) return 0;
    *time = tj - ts;
    return 1;
}

// The field's reference time for the stretch s..j (without the 1 s margin).
static int32_t reference_time(int32_t s, int32_t j)
{
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    int64_t sum = 0;
    int32_t riders = 0;
    for (int32_t i = 0; i < race_order_count; i++) {
        const Bike *b = order_bike(i);
        if (!b) continue;
        if (race_online && race_order[i].slot == race_net.own_slot && race_net.own_start_gate == RACE_NO_SLOT)
            continue;
        int32_t t;
        if (s < F) {
            if (stretch_time(b, s, j, &t)) {
                sum += t;
                riders++;
            }
            continue;
        }
        // The same stretch in every normal lap the rider has ridden past.
        const int32_t s0 = F + (s - F) % N, len = j - s;
        int64_t lap_sum = 0;
        int32_t laps = 0;
        for (int32_t sk = s0; sk + len < race_progress(b)->next_gate; sk += N)
            if (stretch_time(b, sk, sk + len, &t)) {
                lap_sum += t;
                laps++;
            }
        if (laps) {
            sum += lap_sum / laps;
            riders++;
        }
    }
    return riders ? (int32_t)(sum / riders) : CUT_REFERENCE_NONE;
}

int32_t race_cut_penalty(const Bike *bike)
{
    if (!gates_have_laps()) return 0;
    int64_t penalty = 0;
    int32_t last_tick = 0, run = 0;
    for (int32_t j = 0; j < race_progress(bike)->next_gate; j++) {
        const int32_t t = race_gate_time(bike, j);
        if (t < 0) {
            run++;
            continue;
        }
        if (run > 0) {
            const int32_t s = j - run - 1;
            const int32_t R = reference_time(s, j) + CUT_MARGIN;
            const int32_t own = t - last_tick;
            if (own < R) penalty += R - own;
        }
        run = 0;
        last_tick = t;
    }
    return penalty > INT32_MAX ? INT32_MAX : (int32_t)penalty;
}

int32_t race_best_lap(const Bike *bike, int32_t *ticks)
{
    const int32_t L = race_lap_number(bike);
    int32_t best = 0, best_ticks = 0;
    if (L >= 2) {
        best = 2;
        best_ticks = race_lap_ticks(bike, 2);
        for (int32_t n = 3; n <= L; n++) {
            const int32_t t = race_lap_ticks(bike, n);
            if (best_ticks == 0 || (t != 0 && t < best_ticks)) {
                best = n;
                best_ticks = t;
            }
        }
    }
    if (ticks) *ticks = best_ticks;
    return best;
}

// Half-way lap and final lap of a timed race.
static void settle_laps(void)
{
    if (race_order_count <= 0) return;
    int32_t leader_laps = gates_laps_at(race_order[0].gates);
    if (race.halfway_lap == RACE_LAP_UNKNOWN && race.tick >= race.time_limit / 2)
        race.halfway_lap = leader_laps + 1;
    if (race.tick < race.time_limit) return;
    if (race.final_lap == RACE_LAP_UNKNOWN) {
        // The lap the leader was on when the time ran out: laps whose line it passed
        // since then (its pass and this update in the same step) do not count.
        const Bike *leader = order_bike(0);
        while (leader && leader_laps > 0 &&
               race_gate_time(leader, gates_end_of_lap(leader_laps)) >= race.time_limit)
            leader_laps--;
        // In 64 bits: race start keeps the laps in range, but the lap count stays a
        // real lap (below "not yet known") whatever they are.
        const int64_t final_lap = (int64_t)leader_laps + race.laps + 1;
        race.final_lap = final_lap < RACE_LAP_UNKNOWN ? (int32_t)final_lap : RACE_LAP_UNKNOWN - 1;
        return;
    }
    // A lap still "in progress" at the end of the time may in fact have been completed
    // before it ran out: then one lap more is ridden.
    const int32_t lap = race.final_lap - race.laps;
    const int32_t P = lap == 0 ? 0 : gates_end_of_lap(lap);
    for (int32_t i = 0; i < race_order_count; i++) {
        const Bike *b = order_bike(i);
        const int32_t t = b ? race_gate_time(b, P) : -1;
        if (t > 0 && t < race.time_limit) {
            race.final_lap++;
            return;
        }
    }
}

static int race_goes_on(void)
{
    for (int32_t i = 0; i < race_order_count; i++) {
        const int32_t slot = race_order[i].slot;
        const Bike *b = race.bikes[slot];
        if (race_progress(b)->finished) continue;
        if (race_online) {
            if (slot != race_net.own_slot && race.kinds[slot] == RIDER_EXTERNAL &&
                (race.tick - race_net.last_update_tick[slot]) * TICK_SECONDS >= 1.0)
                continue;
            if (slot == race_net.own_slot && race_net.own_start_gate == RACE_NO_SLOT) continue;
        }
        return 1;
    }
    return 0;
}

static void build_final_order(void)
{
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    const int32_t n = build_order(race_final_order);
    for (int32_t i = 0; i < n; i++) {
        Standing *e = &race_final_order[i];
        const Bike *b = race.bikes[e->slot];
        int64_t p = race_cut_penalty(b);
        int32_t T = 0;
        // A penalty longer than the rider's best lap costs whole laps. A best lap of
        // 0 ticks (every lap line from lap 2 on skipped) removes nothing.
        if (race_best_lap(b, &T) && T > 0)
            while (p > T && e->gates > F) {
                p -= T;
                e->gates -= N;
            }
        const int64_t tick = e->tick + p;
        e->tick = tick > INT32_MAX ? INT32_MAX : (int32_t)tick;
    }
    sort_heap(race_final_order, (size_t)n, sizeof(Standing), race_compare_standing);
}

// m:ss.mmm of a time in seconds, as the results file prints it. 1 when written.
static int print_time(VFile *f, float seconds)
{
    const int32_t ms = (int32_t)(seconds * 1000.0f);
    return vfs_printf(f, "%3d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000) > 0;
}

// The results text; 1 when every write reached the file.
static int write_results(VFile *f)
{
    int ok = vfs_printf(f, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race.time_limit * TICK_SECONDS,
                        race.laps, track_dir ? track_dir : "", (long)time(nullptr)) > 0;
    // The bike column is 12 wide, or as wide as the longest listed name: a longer one
    // ("gy250f_se(2006)") would push its row's later columns out of line.
    int bike_width = 12;
    for (int32_t i = 0; i < race_order_count; i++) {
        const Bike *b = race.bikes[race_final_order[i].slot];
        const int n = race_progress(b)->finished && b->def.name ? (int)strlen(b->def.name) : 0;
        if (n > bike_width) bike_width = n;
    }
    ok = ok && vfs_printf(f, "%4s | %*s | %4s | %10s | %4s | %10s\r\n", "No.", bike_width, "Bike", "Laps",
                          "Total Time", "BLap", "Best Time") > 0;
    for (int32_t i = 0; ok && i < race_order_count; i++) {
        const Standing *e = &race_final_order[i];
        const Bike *b = race.bikes[e->slot];
        if (!race_progress(b)->finished) continue;
        ok = vfs_printf(f, "%4s | %*s | %4d | ", b->number, bike_width, b->def.name,
                        gates_laps_at(e->gates)) > 0;
        ok = ok && print_time(f, (float)(((double)e->tick - race.drop_tick) * TICK_SECONDS));
        int32_t best_ticks = 0;
        const int32_t best = race_best_lap(b, &best_ticks);
        ok = ok && vfs_printf(f, " | %4d | ", best) > 0;
        ok = ok && print_time(f, best ? race_lap_time(b, best) : 0.0f);
        ok = ok && vfs_printf(f, "\r\n") > 0;
    }
    for (int32_t i = 0; ok && i < race_order_count; i++) {
        const Standing *e = &race_final_order[i];
        const Bike *b = race.bikes[e->slot];
        if (!race_progress(b)->finished) continue;
        ok = vfs_printf(f, "\r\n%d\r\n", e->gates) > 0;
        for (int32_t p = 0; ok && p < e->gates; p++) {
            const int32_t t = race_gate_time(b, p);
            if (t < 0)
                ok = vfs_printf(f, "%8d", -1) > 0;
            else
                ok = vfs_printf(f, "%8.3f", ((double)t - race.drop_tick) * TICK_SECONDS) > 0;
            ok = ok && vfs_printf(f, gates_is_lap_line(p) || p == e->gates - 1 ? "\r\n" : " ") > 0;
        }
    }
    return ok && vfs_flush(f) == 0 && !ferror(f->stream);
}

int race_write_results(void)
{
    // The results are replaced whole or not at all: the new text goes to a temporary
    // file and is renamed over the old one only when every byte was written, so a full
    // disk keeps the last race's results.
    VfsReplace r;
    VFile *f = vfs_replace_open(&r, "@results.txt");
    if (!f) {
        con_print("Can't open '@results.txt'\n");
        return 0;
    }
    if (vfs_replace_finish(&r, write_results(f))) return 1;
    con_print("Can't write '@results.txt', previous results kept\n");
    return 0;
}

void race_update_standings(void)
{
    SK_ASSERT(!pool_in_run() && "the running order is rebuilt between the runs");
    if (race_final) return;
    race_order_count = build_order(race_order);
    settle_laps();
    race_sync_records();
    if (race_goes_on()) return;
    build_final_order();
    if (race_order_count > 0 && race_progress(race.bikes[race_final_order[0].slot])->finished)
        race_write_results();
    race_final = 1;
    series_save_event_result();
}
