// rstate: rider state history rings and packed-state interpolation.
#include "race/rstate.h"

#include <cmath>
#include <cstring>

#include "race/race.h"

// Packed states are kept per slot in a ring and read back at a chosen tick. rstate_store advances
// the ring and copies a state in; rstate_at_tick walks back to the pair of entries around the tick
// and hands them to rstate_lerp, which unpacks, blends and repacks each field. rstate_clear_all
// has to run before the first store or read, because zero-initialised ticks would count as filled
// entries for tick 0.
RiderStateHistory rstate_history[MAX_RIDERS];

namespace {

enum {
    GEAR_BYTE = 36,
    CRASH_GEAR = 7,
};

// Unsigned fixed-point fields of format 5: offset and width in bytes.
struct Field {
    int offset, bytes;
};
// Together with QUATERNIONS (eight bytes from each offset), WHEELS and GEAR_BYTE, these ranges
// cover bytes 0 to 38 with no gap or overlap.
const Field LINEAR_FIELDS[] = {
    { 0, 3 },  { 3, 3 },  { 6, 3 },   // frame position
    { 17, 1 }, { 18, 1 }, { 19, 1 },  // steering, swingarm, fork
    { 20, 2 }, { 22, 2 }, { 24, 2 },  // rider offset from the frame
    { 37, 2 },                        // engine speed
};
const int QUATERNIONS[] = { 9, 26 };
const int WHEELS[] = { 34, 35 };

uint32_t rstate_field_get(const uint8_t *p, int bytes)
{
    // Lowest byte first in the packed form, so the loop starts at the top byte: 0x34, 0x12 reads
    // as 0x1234.
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = v << 8 | p[i];
    return v;
}

void rstate_field_put(uint8_t *p, int bytes, uint32_t v)
{
    for (int i = 0; i < bytes; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// In raw units, so that f = 1 gives b exactly: the same as interpolating the
// fractions raw / max and scaling back.
uint32_t lerp_raw(uint32_t a, uint32_t b, double f, uint32_t max)
{
    // Subtracting as doubles matters: the unsigned difference would wrap whenever b is below a.
    double v = (double)a + f * ((double)b - (double)a);
    // Written as a negated test so that NaN also becomes 0 before the integer cast.
    if (!(v >= 0.0)) v = 0.0;
    if (v > (double)max) v = (double)max;
    return (uint32_t)std::floor(v);
}

void lerp_quaternion(uint8_t *out, const uint8_t *a, const uint8_t *b, double f)
{
    double qa[4], qb[4], dot = 0.0;
    for (int i = 0; i < 4; i++) {
        qa[i] = rstate_field_get(a + 2 * i, 2) / 65535.0 * 2.0 - 1.0;
        qb[i] = rstate_field_get(b + 2 * i, 2) / 65535.0 * 2.0 - 1.0;
        dot += qa[i] * qb[i];
    }
    double q[4], len = 0.0;
    for (int i = 0; i < 4; i++) {
        // The sign test needs the complete dot product, hence the separate loop above.
        if (dot < 0.0) qb[i] = -qb[i];
        q[i] = qa[i] + f * (qb[i] - qa[i]);
        len += q[i] * q[i];
    }
    len = std::sqrt(len);
    for (int i = 0; i < 4; i++) {
        // A blend of zero length has no direction, so a's own components are kept.
        double x = len > 0.0 ? q[i] / len : qa[i];
        if (!(x >= -1.0)) x = -1.0;
        if (x > 1.0) x = 1.0;
        rstate_field_put(out + 2 * i, 2, (uint32_t)std::floor((x + 1.0) * 0.5 * 65535.0));
    }
}

uint8_t lerp_wheel(uint8_t a, uint8_t b, double f)
{
    double va = a / 255.0, vb = b / 255.0;
    // From 5 to 250, vb becomes -5/255; at f = 0.75 the blend is -2.5/255, which wraps to
    // 252.5/255 and is stored as 252.
    if (vb < va - 0.125)
        va -= 1.0;
    else if (vb > va + 0.875)
        vb -= 1.0;
    double v = va + f * (vb - va);
    if (v < 0.0) v += 1.0;
    if (!(v >= 0.0)) v = 0.0;
    if (v > 1.0) v = 1.0;
    return (uint8_t)std::floor(255.0 * v);
}

bool crashed(uint8_t gear_byte) { return (gear_byte & 7) == CRASH_GEAR; }

void live_state(int32_t slot, uint8_t *out)
{
    const Bike *b = slot >= 0 && slot < MAX_RIDERS ? race.bikes[slot] : nullptr;
    if (b)
        bike_pack_state(b, out);
    else
        memset(out, 0, RIDER_STATE_SIZE);
}

}  // namespace

void rstate_clear_all(void)
{
    for (RiderStateHistory &h : rstate_history) {
        h.latest = 0;
        for (int32_t &t : h.ticks) t = -1;
        h.last_update = 0;
    }
}

void rstate_store(int32_t slot, int32_t t, const uint8_t state[RIDER_STATE_SIZE], int remote)
{
    if (slot < 0 || slot >= MAX_RIDERS) return;
    RiderStateHistory &h = rstate_history[slot];
    // For a repeated tick the first state stays, yet a remote repeat still sets last_update below.
    if (h.ticks[h.latest] != t) {
        h.latest = (h.latest + 1) % RSTATE_HISTORY;
        h.ticks[h.latest] = t;
        memcpy(h.states[h.latest].bytes, state, RIDER_STATE_SIZE);
    }
    if (remote) h.last_update = t;
}

void rstate_at_tick(int32_t slot, uint8_t out[RIDER_STATE_SIZE], int32_t t)
{
    if (slot < 0 || slot >= MAX_RIDERS) {
        memset(out, 0, RIDER_STATE_SIZE);
        return;
    }
    const RiderStateHistory &h = rstate_history[slot];
    // Walk back from the newest entry to the first one older than t.
    int32_t i = h.latest, k = 0;
    // k counts the entries passed at or after t, and its bound ends the walk when the whole ring
    // is. With ticks 10, 12, 14 and t = 13 it stops at 12 with k = 1, giving a fraction of 0.5.
    while (k < RSTATE_HISTORY && h.ticks[i] >= t) {
        i = (i + RSTATE_HISTORY - 1) % RSTATE_HISTORY;
        k++;
    }
    if (k == 0) {
        if (h.ticks[i] < 0)
            live_state(slot, out);
        else
            memcpy(out, h.states[i].bytes, RIDER_STATE_SIZE);
        return;
    }
    // The last entry passed, so the nearest one at or after t in a ring in order.
    const int32_t j = (i + 1) % RSTATE_HISTORY;
    const int32_t ti = h.ticks[i], tj = h.ticks[j];
    if (k == RSTATE_HISTORY || (ti < 0 && tj < 0)) {
        live_state(slot, out);
        return;
    }
    // An empty ti means j is the oldest stored entry, with nothing before it to blend from.
    if (ti < 0 || tj <= t)
        memcpy(out, h.states[j].bytes, RIDER_STATE_SIZE);
    else if (tj <= ti || t <= ti)
        memcpy(out, h.states[i].bytes, RIDER_STATE_SIZE);
    else
        rstate_lerp(out, h.states[i].bytes, h.states[j].bytes, (float)(t - ti) / (float)(tj - ti));
}

void rstate_lerp(uint8_t out[RIDER_STATE_SIZE], const uint8_t a[RIDER_STATE_SIZE],
                 const uint8_t b[RIDER_STATE_SIZE], float f)
{
    // Built in a local copy, so out may be the same buffer as a or b.
    uint8_t r[RIDER_STATE_SIZE];
    memcpy(r, a, RIDER_STATE_SIZE);
    if (f == 0.0f) {
        memcpy(out, r, RIDER_STATE_SIZE);
        return;
    }
    const double d = f;
    for (const Field &fd : LINEAR_FIELDS) {
        const uint32_t max = (uint32_t)((1ull << (8 * fd.bytes)) - 1);
        rstate_field_put(r + fd.offset, fd.bytes,
                         lerp_raw(rstate_field_get(a + fd.offset, fd.bytes),
                                  rstate_field_get(b + fd.offset, fd.bytes), d, max));
    }
    for (int q : QUATERNIONS) lerp_quaternion(r + q, a + q, b + q, d);
    for (int w : WHEELS) r[w] = lerp_wheel(a[w], b[w], d);

    const uint8_t ga = a[GEAR_BYTE], gb = b[GEAR_BYTE];
    uint8_t g = f < 0.5f ? ga : gb;
    if (!crashed(ga) && !crashed(gb)) {
        const int ha = ga >> 4, hb = gb >> 4;
        // Throttle 10 to 3 at d = 0.5 gives 6.5, cut to 6; the low nibble still comes whole from
        // the nearer state.
        int h = (int)std::trunc(ha + d * (hb - ha));
        if (h < 0) h = 0;
        if (h > 15) h = 15;
        g = (uint8_t)((g & 0x0f) | h << 4);
    }
    r[GEAR_BYTE] = g;
    memcpy(out, r, RIDER_STATE_SIZE);
}
