// engsnd_synth: one frame of a rider's engine sound — the cycle-by-cycle synthesis
// with the pipe echo into the ring, the conversion into the looping platform sound,
// and the doppler rate, distance volume and pan from the listener.
#include "sound/engsnd.h"
#include "physics/physics_body.h"
#include "physics/bike.h"
#include "physics/bike_engine.h"
#include "platform/tavi_audio.h"
#include "util/vec3.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

enum { RING_MASK = ENGSND_RING - 1 };
static constexpr float OUTPUT_CLAMP = 16.0f;
static constexpr float ATTENUATION_FEET = 48.0f;
static constexpr double DOPPLER_CAP = 8.0;
// The fastest cycle: one a sample, so that one sample starts at most one cycle.
static constexpr float MAX_CYCLE_HZ = (float)ENGSND_RATE;

static uint8_t s_scratch[ENGSND_RING];

// Phase units a sample for a cycle frequency.
static uint32_t phase_step(float f)
{
    return (uint32_t)std::lround((double)f / (double)ENGSND_RATE * (double)ENGSND_CYCLE);
}

// Index of the first of n values (every stride-th float from v) greater than x, or n.
static int32_t first_above(const SoundTableCell *cells, int32_t n, int32_t stride, bool rpm, float x)
{
    for (int32_t i = 0; i < n; i++) {
        const SoundTableCell &c = cells[i * stride];
        if ((rpm ? c.rpm : c.load) > x) return i;
    }
    return n;
}

static float fraction(float x, float lo, float hi)
{
    const float t = (x - lo) / (hi - lo);
    if (!(t > 0.0f)) return 0.0f;
    return t > 1.0f ? 1.0f : t;
}

static void start_voice(SampleVoice *v, const SoundTableCell &c, float weight, uint32_t counter, float f)
{
    uint32_t j = counter;
    if (c.remap) j = (uint32_t)c.remap[j % (uint32_t)c.remap_count];
    const uint32_t cycles = (uint32_t)c.cycles;
    const double per_cycle = (double)c.sample_count / (double)cycles;
    const uint32_t start = (uint32_t)((double)(j % cycles) * per_cycle);
    const double step = (double)f / (double)ENGSND_RATE * per_cycle * 1024.0;
    v->samples = c.samples;
    v->sample_count = c.sample_count;
    v->weight = weight;
    v->position = start << 10;
    v->step = step >= 4294967295.0 ? 0xFFFFFFFFu : (uint32_t)step;
}

// A new engine cycle at sample i of a fill of n: speed, cells, frequency and voices.
static uint32_t start_cycle(EngineSound *e, float rpm, float load, int32_t i, int32_t n)
{
    EngineParams &p = e->params;
    const SoundTable &t = *p.table;
    const uint32_t m = (uint32_t)e->cycle_counter;
    float r = (e->previous_rpm + (rpm - e->previous_rpm) * (float)i / (float)n +
               p.bias[m % (uint32_t)p.bias_count]) *
              p.scale[m % (uint32_t)p.scale_count];
    if (!(r > p.minrpm)) r = p.minrpm;
    const int32_t ri = first_above(t.cells, t.rows, t.columns, true, r);
    const int32_t lo = clampi(ri - 1, 0, t.rows - 1), hi = clampi(ri, 0, t.rows - 1);
    const int32_t ci = first_above(t.cells, t.columns, 1, false, load);
    const int32_t lc = clampi(ci - 1, 0, t.columns - 1), hc = clampi(ci, 0, t.columns - 1);

    e->phase -= ENGSND_CYCLE;
    e->cycle_counter = (int32_t)(m + 1);

    float f = r * p.firing_factor / 60.0f;
    if (!(f > 5.0f)) f = 5.0f;
    if (f > MAX_CYCLE_HZ) f = MAX_CYCLE_HZ;
    e->cycle_frequency = f;

    const SoundTableCell *cells = t.cells;
    const float tr = lo == hi ? 1.0f : fraction(r, cells[lo * t.columns].rpm, cells[hi * t.columns].rpm);
    const float tc = lc == hc ? 1.0f : fraction(load, cells[lc].load, cells[hc].load);
    const uint32_t counter = m + 1;
    start_voice(&e->voices[0], cells[lo * t.columns + lc], (1.0f - tr) * (1.0f - tc), counter, f);
    start_voice(&e->voices[1], cells[hi * t.columns + lc], tr * (1.0f - tc), counter, f);
    start_voice(&e->voices[2], cells[lo * t.columns + hc], (1.0f - tr) * tc, counter, f);
    start_voice(&e->voices[3], cells[hi * t.columns + hc], tr * tc, counter, f);
    return phase_step(f);
}

// The shortest echo delay in samples (a delay of 0 reads the sample written a whole
// ring ago, so it does not count); the ring length when every tap has 0.
static int32_t shortest_delay(const EngineParams &p)
{
    int32_t shortest = ENGSND_RING;
    for (int k = 0; k < ENGSND_TAPS; k++) {
        const int32_t d = (ENGSND_RING - p.pipe_delays[k]) & RING_MASK;
        if (d > 0 && d < shortest) shortest = d;
    }
    return shortest;
}

// W floats or 32-bit integers operated on lane by lane (4: an SSE2 register, 8: an
// AVX one), and W floats read from or written to any float address.
template <int W> struct Lanes {
    typedef float F __attribute__((vector_size(4 * W)));
    typedef float FAny __attribute__((vector_size(4 * W), aligned(4), may_alias));
    typedef int32_t I __attribute__((vector_size(4 * W)));
    typedef uint32_t U __attribute__((vector_size(4 * W)));
};
static constexpr int32_t ECHO_LANES = 32;
static_assert(ENGSND_RING_MIRROR >= ENGSND_ECHO_BLOCK + ECHO_LANES, "echo reads past the mirror");

// The echo of `count` samples (at most ENGSND_ECHO_BLOCK) from ring position w on into
// out: for every sample the 16 taps summed in order from 0, as the sample loop would.
// Valid while count is at most the shortest delay, since then no tap reads a sample of
// this block. The taps are read through the mirror, so each is one contiguous run; a
// group of ECHO_LANES samples is summed in registers over all taps, in enough
// independent vectors to hide the latency of the additions (the lanes past count are
// not used). out holds count rounded up to ECHO_LANES.
template <int W>
[[gnu::always_inline]] static inline void echo_block(const EngineParams &p, const float *__restrict ring,
                                                     uint32_t w, int32_t count, float *__restrict out)
{
    const float *tap[ENGSND_TAPS];
    float gain[ENGSND_TAPS];
    for (int k = 0; k < ENGSND_TAPS; k++) {
        tap[k] = ring + (((uint32_t)p.pipe_delays[k] + w) & RING_MASK);
        gain[k] = p.pipe_gains[k];
    }
    typedef typename Lanes<W>::F F;
    typedef typename Lanes<W>::FAny FAny;
    constexpr int vectors = ECHO_LANES / W;
    for (int32_t j = 0; j < count; j += ECHO_LANES) {
        F acc[vectors] = {};
        // Kept as a loop: unrolled, the 16 gains and the sums no longer fit in registers.
#pragma GCC unroll 1
        for (int k = 0; k < ENGSND_TAPS; k++) {
            const float g = gain[k];
            const float *a = tap[k] + j;
            for (int v = 0; v < vectors; v++) acc[v] += g * *(const FAny *)(a + W * v);
        }
        for (int v = 0; v < vectors; v++) *(FAny *)(out + j + W * v) = acc[v];
    }
}

// What one sounding voice (weight not 0) needs over a run.
struct VoiceRun {
    const float *samples;
    float weight;
    uint32_t position, step, end;
};

// Adds N sounding voices to out over a run, in voice order for every sample as one
// sample at a time would. CLAMP: some voice may step past the end of its recording
// or wrap its position within the run, so every read is limited to the last sample.
template <int N, bool CLAMP>
[[gnu::always_inline]] static inline void add_voices(const VoiceRun *v, float *__restrict out, int32_t run)
{
    const float *samples[N];
    float weight[N];
    uint32_t pos[N], step[N], end[N];
    for (int a = 0; a < N; a++) {
        samples[a] = v[a].samples;
        weight[a] = v[a].weight;
        pos[a] = v[a].position;
        step[a] = v[a].step;
        end[a] = v[a].end;
    }
    for (int32_t r = 0; r < run; r++) {
        float s = out[r];
        for (int a = 0; a < N; a++) {
            uint32_t at = pos[a] >> 10;
            if (CLAMP) at = at > end[a] ? end[a] : at;
            s += weight[a] * samples[a][at];
            pos[a] += step[a];
        }
        out[r] = s;
    }
}

#if defined(__GNUC__) && !defined(__clang__)
// Lanes offset[i] of the 16 floats lo, hi: GCC's two-vector shuffle (clang has none
// with variable lanes, so its builds read every sample on its own).
#define ENGSND_WINDOW 1
#define WINDOW_LANES(lo, hi, offset) __builtin_shuffle(lo, hi, offset)
// The largest step for which eight successive reads lie within 16 samples.
static constexpr uint32_t WINDOW_STEP = (16 * 1024 - 1023) / 7;
#else
#define ENGSND_WINDOW 0
#endif

// The same for voices that all read the same positions (cells of one length and
// cycle count, as in the built-in tables) and none of which leaves its recording: the
// index is worked out once for all. In the AVX2 build, where eight successive reads
// lie within 16 samples inside every recording, they are two loads and a permutation.
template <int W, int N>
[[gnu::always_inline]] static inline void add_voices_shared(const VoiceRun *v, float *__restrict out,
                                                            int32_t run)
{
    const float *samples[N];
    float weight[N];
    uint32_t count = 0xFFFFFFFFu;
    for (int a = 0; a < N; a++) {
        samples[a] = v[a].samples;
        weight[a] = v[a].weight;
        count = v[a].end + 1 < count ? v[a].end + 1 : count;
    }
    uint32_t pos = v[0].position;
    const uint32_t step = v[0].step;
    int32_t r = 0;
#if ENGSND_WINDOW
    if constexpr (W == 8) {
        typedef typename Lanes<8>::F F;
        typedef typename Lanes<8>::FAny FAny;
        const uint32_t last_first = count >= 16 ? count - 16 : 0;
        typename Lanes<8>::U p = { 0, 1, 2, 3, 4, 5, 6, 7 };
        p = pos + p * step;
        for (; step <= WINDOW_STEP && count >= 16 && r + 8 <= run; r += 8) {
            const uint32_t first = p[0] >> 10;
            if (first > last_first) break;
            const typename Lanes<8>::I offset = (typename Lanes<8>::I)((p >> 10) - first);
            F s = *(const FAny *)(out + r);
            for (int a = 0; a < N; a++) {
                const F lo = *(const FAny *)(samples[a] + first);
                const F hi = *(const FAny *)(samples[a] + first + 8);
                s += weight[a] * WINDOW_LANES(lo, hi, offset);
            }
            *(FAny *)(out + r) = s;
            p += 8 * step;
        }
        pos += step * (uint32_t)r;
    }
#endif
    for (; r < run; r++) {
        const uint32_t at = pos >> 10;
        float s = out[r];
        for (int a = 0; a < N; a++) s += weight[a] * samples[a][at];
        out[r] = s;
        pos += step;
    }
}

template <int W, bool CLAMP>
[[gnu::always_inline]] static inline void add_voices_n(const VoiceRun *v, int n, float *out, int32_t run)
{
    bool shared = !CLAMP && n > 1;
    for (int a = 1; a < n && shared; a++) shared = v[a].position == v[0].position && v[a].step == v[0].step;
    if (shared) {
        switch (n) {
        case 2: add_voices_shared<W, 2>(v, out, run); break;
        case 3: add_voices_shared<W, 3>(v, out, run); break;
        case 4: add_voices_shared<W, 4>(v, out, run); break;
        default: break;
        }
        return;
    }
    switch (n) {
    case 1: add_voices<1, CLAMP>(v, out, run); break;
    case 2: add_voices<2, CLAMP>(v, out, run); break;
    case 3: add_voices<3, CLAMP>(v, out, run); break;
    case 4: add_voices<4, CLAMP>(v, out, run); break;
    default: break;
    }
}

// The four voices over a run up to the next cycle start, each moved on by the run. A
// voice of weight 0 adds nothing and only moves on.
template <int W>
[[gnu::always_inline]] static inline void voices_run(SampleVoice *voices, float *out, int32_t run)
{
    VoiceRun sounding[ENGSND_VOICES];
    int n = 0;
    bool clamp = false;
    for (int a = 0; a < ENGSND_VOICES; a++) {
        SampleVoice &v = voices[a];
        if (v.weight != 0.0f) {
            VoiceRun &s = sounding[n++];
            s.samples = v.samples;
            s.weight = v.weight;
            s.position = v.position;
            s.step = v.step;
            s.end = (uint32_t)v.sample_count - 1;
            // The last position read, without the 32-bit wrap.
            const uint64_t last = (uint64_t)v.position + (uint64_t)v.step * (uint64_t)(run - 1);
            if (last > 0xFFFFFFFFull || (last >> 10) > s.end) clamp = true;
        }
        v.position += v.step * (uint32_t)run;
    }
    if (clamp)
        add_voices_n<W, true>(sounding, n, out, run);
    else
        add_voices_n<W, false>(sounding, n, out, run);
}

// Limits count samples to the output clamp in place (a value that is not a number
// would stay in the echo for ever: silence), stores them into the ring at w and into
// its mirror, and when bytes is not null converts them for the platform sound:
// s * 127 + 127 limited to 0 .. 255 and rounded to the nearest (halves up). Rounding
// first and limiting the integer gives the same bytes, since every value below 0
// rounds to 0 or less and every one above 255 to 255 or more.
[[gnu::always_inline]] static inline void store_block(float *__restrict ring, uint32_t w,
                                                      float *__restrict out, int32_t count,
                                                      uint8_t *__restrict bytes)
{
    for (int32_t j = 0; j < count; j++) {
        float s = out[j];
        s = s == s ? s : 0.0f;
        s = s > -OUTPUT_CLAMP ? s : -OUTPUT_CLAMP;
        s = s < OUTPUT_CLAMP ? s : OUTPUT_CLAMP;
        out[j] = s;
    }
    if (bytes) {
        for (int32_t j = 0; j < count; j++) {
            int32_t b = (int32_t)(out[j] * 127.0f + 127.0f + 0.5f);
            b = b > 0 ? b : 0;
            b = b < 255 ? b : 255;
            bytes[j] = (uint8_t)b;
        }
    }
    const int32_t first = count < (int32_t)(ENGSND_RING - w) ? count : (int32_t)(ENGSND_RING - w);
    memcpy(ring + w, out, sizeof(float) * (size_t)first);
    memcpy(ring, out + first, sizeof(float) * (size_t)(count - first));
    // Entries of the mirrored start: from w on, or from 0 after the wrap.
    const uint32_t m = first < count ? 0 : w;
    const int32_t end = first < count ? count - first : (int32_t)w + count;
    if (m < (uint32_t)ENGSND_RING_MIRROR) {
        const int32_t to = end < ENGSND_RING_MIRROR ? end : ENGSND_RING_MIRROR;
        memcpy(ring + ENGSND_RING + m, ring + m, sizeof(float) * (size_t)(to - (int32_t)m));
    }
}

// Synthesises n samples at the write index, a block of echo at a time, and converts
// them into bytes when bytes is not null. W: the vector width it is built for.
template <int W>
[[gnu::always_inline]] static inline void fill_lanes(EngineSound *e, float rpm, float torque, int32_t n,
                                                     uint8_t *bytes)
{
    const EngineParams &p = e->params;
    const float span = p.hightorque - p.lowtorque;
    float load = span != 0.0f ? (torque - p.lowtorque) / span : 0.0f;
    if (!(load > 0.0f)) load = 0.0f;  // also a load that is not a number
    if (load > 1.0f) load = 1.0f;
    uint32_t d = phase_step(e->cycle_frequency);
    uint32_t w = (uint32_t)e->write_index & RING_MASK;
    float *ring = e->ring;
    // Blocks are whole groups of echo lanes where the pipe allows it.
    const int32_t shortest = shortest_delay(p);
    const int32_t block = shortest < ECHO_LANES          ? shortest
                          : shortest < ENGSND_ECHO_BLOCK ? shortest / ECHO_LANES * ECHO_LANES
                                                         : ENGSND_ECHO_BLOCK;
    alignas(64) static float out[ENGSND_ECHO_BLOCK + ECHO_LANES];
    uint32_t phase = e->phase;
    for (int32_t i = 0; i < n;) {
        const int32_t count = n - i < block ? n - i : block;
        echo_block<W>(p, ring, w, count, out);
        for (int32_t j = 0; j < count;) {
            // Up to and including the sample at which the next cycle starts: the voices
            // stay as they are over the run.
            const uint32_t to_cycle = ((uint32_t)ENGSND_CYCLE - phase + d - 1) / d;
            const int32_t run = (int64_t)to_cycle < (int64_t)(count - j) ? (int32_t)to_cycle : count - j;
            voices_run<W>(e->voices, out + j, run);
            phase += d * (uint32_t)run;
            j += run;
            i += run;
            if (phase >= (uint32_t)ENGSND_CYCLE) {
                e->phase = phase;
                d = start_cycle(e, rpm, load, i - 1, n);
                phase = e->phase;
            }
        }
        store_block(ring, w, out, count, bytes ? bytes + i - count : nullptr);
        w = (w + (uint32_t)count) & RING_MASK;
    }
    e->phase = phase;
    e->write_index = (int32_t)w;
}

// The fill built for SSE2 (every x86-64) and for AVX2, the one for this processor
// chosen once: the same operations on every sample in the same order, only wider, so
// the output is the same bit for bit.
typedef void FillFunction(EngineSound *e, float rpm, float torque, int32_t n, uint8_t *bytes);
static void fill_sse2(EngineSound *e, float rpm, float torque, int32_t n, uint8_t *bytes)
{
    fill_lanes<4>(e, rpm, torque, n, bytes);
}
__attribute__((target("avx2"))) static void fill_avx2(EngineSound *e, float rpm, float torque, int32_t n,
                                                      uint8_t *bytes)
{
    fill_lanes<8>(e, rpm, torque, n, bytes);
}
static FillFunction *fill_for_this_processor()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? fill_avx2 : fill_sse2;
}
static FillFunction *const fill = fill_for_this_processor();

EnginePlacement engsnd_placement(const EngineSound *e, const EngineInputs *in, const SoundListener *listener,
                                 float volume)
{
    double dv[3], d2 = 0.0;
    for (int k = 0; k < 3; k++) {
        dv[k] = (double)listener->position[k] - (double)in->position[k];
        d2 += dv[k] * dv[k];
    }
    const double dist = std::sqrt(d2);
    const bool apart = d2 >= 0.0009765625;
    double factor = 1.0, pan = 0.0;
    if (apart) {
        double u[3], vl = 0.0, vb = 0.0, right = 0.0;
        for (int k = 0; k < 3; k++) {
            u[k] = dv[k] / dist;
            vl += (double)listener->velocity[k] * u[k];
            vb += (double)in->velocity[k] * u[k];
            right += u[k] * (double)listener->rotation[3 * k];
        }
        const double l = 1.0 - vl / (double)ENGSND_SPEED_OF_SOUND;
        const double q = 1.0 - vb / (double)ENGSND_SPEED_OF_SOUND;
        // Capped at 8 both ways; an engine at or above the speed of sound toward the
        // listener (q <= 0) takes the upper cap rather than a jump to the lower one.
        if (l >= DOPPLER_CAP * q)
            factor = l > 0.0 ? DOPPLER_CAP : 1.0 / DOPPLER_CAP;
        else if (l * DOPPLER_CAP <= q)
            factor = 1.0 / DOPPLER_CAP;
        else
            factor = l / q;
        if (!std::isfinite(factor)) factor = 1.0;
        pan = -right;
    }
    EnginePlacement out;
    double rate = (double)ENGSND_RATE * factor;
    rate = rate < 100.0 ? 100.0 : rate > 1000000.0 ? 1000000.0 : rate;
    out.rate = (int32_t)rate;
    double a = 1.0 + (dist - 1.0) / (double)ATTENUATION_FEET;
    if (!(a > 1.0)) a = 1.0;
    double v = (double)volume * (double)e->level * 32767.0 / a;
    if (!(v > 0.0)) v = 0.0;
    if (v > 32767.0) v = 32767.0;
    out.volume = (int32_t)v;
    if (!(pan > -1.0)) pan = pan != pan ? 0.0 : -1.0;
    if (pan > 1.0) pan = 1.0;
    out.pan = (int32_t)(pan * 32767.0);
    return out;
}

void engsnd_update_inputs(EngineSound *e, const EngineInputs *in, const SoundListener *listener, float volume)
{
    const int32_t played = e->sound ? tavi_sound_position(e->sound) : 0;
    int32_t n = (int32_t)(((uint32_t)played + ENGSND_FILL_AHEAD - (uint32_t)e->write_index) & RING_MASK);
    if (n > 0) {
        if (n > ENGSND_MAX_FILL) n = ENGSND_MAX_FILL;
        fill(e, in->rpm, in->torque, n, e->sound ? s_scratch : nullptr);
        e->previous_rpm = in->rpm;
        if (e->sound) {
            const uint32_t from = ((uint32_t)e->write_index - (uint32_t)n) & RING_MASK;
            tavi_sound_write(e->sound, n, s_scratch, (int32_t)from);
        }
    }
    if (!e->sound) return;
    const EnginePlacement pl = engsnd_placement(e, in, listener, volume);
    tavi_sound_set_rate(e->sound, pl.rate);
    tavi_sound_set_volume(e->sound, pl.volume);
    tavi_sound_set_pan(e->sound, pl.pan);
}

void engsnd_update(const Bike *bike, EngineSound *e, float volume)
{
    EngineInputs in;
    in.rpm = bike_get_rpm(bike);
    in.torque = bike_engine_torque(bike);
    dBodyID body = bike_get_frame_body(bike);
    const dReal *p = physics_body_position(body);
    const dReal *v = physics_body_velocity(body);
    for (int k = 0; k < 3; k++) {
        in.position[k] = (float)p[k];
        in.velocity[k] = (float)v[k];
    }
    engsnd_update_inputs(e, &in, &sound_listener, volume);
}
