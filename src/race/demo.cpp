// demo: recording, opening, frame reading and seeking of ".skdemo" files.
#include "race/demo.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "physics/bike.h"
#include "physics/snapshot.h"
#include "platform/tavi_log.h"
#include "race/race.h"
#include "race/race_gates.h"
#include "race/race_standings.h"
#include "race/rstate.h"
#include "robots/lines_learn.h"
#include "settings/cmdline.h"
#include "settings/settings.h"
#include "terrain/track.h"
#include "util/con.h"
#include "util/mem.h"
#include "util/str.h"
#include "util/sk_assert.h"

VFile *demo_record_file;
char demo_record_name[DEMO_NAME_MAX + 9];
VFile *demo_play_file;
const char *demo_play_name;
int32_t demo_version = DEMO_VERSION;
int32_t demo_rider_count;
int64_t demo_frames_offset;
const char *demo_track;
DemoRider demo_riders[MAX_RIDERS];

const char DEMO_DEFAULT_NAME[] = "@demos/default.skdemo";

enum {
    FLUSH_EVERY = 128,        // 1 s of race
    SEEK_SETTLE_FRAMES = 64,  // frames a seek applies before its tick
    MARK_EVERY = 1280,        // 10 s: ticks between two gate marks of a playback
};

// The frame the next read of the playback gives.
static int32_t s_next_frame;

// Gate marks of the playback being watched: every rider's gate progress as it stood at
// ticks 0, 10 s, 20 s ... (before that tick's gate passing), so that a seek back can
// start again from one and pass the gates up to its tick exactly as the race did. A
// playback is the same race however it is watched, so a mark stays true for the whole
// playback. Words, one mark after the other: tick, half-way lap, final lap, race_final,
// then per slot with a bike: slot, next_gate, finished, tick count, the ticks.
static GrowArray s_marks;
static GrowArray s_mark_starts;  // the word each mark starts at, in tick order

// Whether the open recording is the default demo (only that one is ever renamed).
static int s_record_is_default;
// The name the open recording is stored under when it stops, and the temporary file
// (vfs_replace_open) it is written into until then.
static char *s_record_target;
static VfsReplace s_record;
int32_t demo_record_failed;

// "@" + the track folder + "/" + file: a time trial's demos. Null without a track.
static char *track_demo_name(const char *file)
{
    if (!track_dir) return nullptr;
    return track_file(file);
}

// Offline the local and robot riders; online every rider with a bike but the local one
// while it warms up.
static int recorded(int32_t s)
{
    if (!race.bikes[s]) return 0;
    if (race_online) return !(s == race_net.own_slot && race_net.own_start_gate == RACE_NO_SLOT);
    return race.kinds[s] == RIDER_LOCAL || race.kinds[s] == RIDER_ROBOT;
}

static const char *text_or_empty(const char *t) { return t ? t : ""; }

// ---- Recording ---------------------------------------------------------------------

// The recording goes into a temporary file and replaces the old demo of its name only
// when it stops with every byte written: a full disk or a write error keeps the old
// demo (and the recording is given up, with one line saying so).
static void record_failed(void)
{
    const int e = errno;
    con_printf("Can't write '%s' (%s): demo recording stopped, the previous demo is kept", s_record_target,
               e ? strerror(e) : "write failed");
    vfs_replace_cancel(&s_record);
    demo_record_file = nullptr;
    demo_record_failed = 1;
    demo_record_name[0] = 0;
}

// Every write of a recording goes through here: a short write gives the recording up.
static void record_bytes(const void *bytes, size_t count)
{
    if (demo_record_file && vfs_write(demo_record_file, bytes, count) != count) record_failed();
}

static void record_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void record_text(const char *fmt, ...)
{
    if (!demo_record_file) return;
    va_list args;
    va_start(args, fmt);
    const int n = vfs_vprintf(demo_record_file, fmt, args);
    va_end(args);
    if (n < 0) record_failed();
}

static void record_flush(void)
{
    if (demo_record_file && (vfs_flush(demo_record_file) != 0 || ferror(demo_record_file->stream)))
        record_failed();
}

static void forget_record_names(void)
{
    free(s_record_target);
    s_record_target = nullptr;
}

int demo_record_start(void)
{
    if (demo_record_file) demo_record_stop();
    demo_record_failed = 0;
    char *tt_name = time_trial ? track_demo_name("lastlap.skdemo") : nullptr;
    if (time_trial && !tt_name) return 0;
    const char *name = tt_name ? tt_name : DEMO_DEFAULT_NAME;
    s_record_target = mem_strdup_or_die(name);
    free(tt_name);
    demo_record_file = vfs_replace_open(&s_record, s_record_target);
    if (!demo_record_file) {
        forget_record_names();
        return 0;
    }
    s_record_is_default = !time_trial;

    int32_t riders = 0;
    for (int32_t s = 0; s < MAX_RIDERS; s++) riders += recorded(s);
    record_text("SK%02d %d %d %d %d\n", DEMO_VERSION, riders, race.time_limit, race.laps, race.drop_tick);
    record_text("%s\n", track_dir ? track_dir : "");
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        if (!recorded(s)) continue;
        auto text = text_or_empty;
        if (race_online) {
            // Online riders are written as the server describes them.
            const RemoteRiderInfo &r = race_net.riders[s];
            record_text("%s|%s|%s|%s|%s\n%s\n", text(r.bike), text(r.riding_gear), text(r.bike_graphics),
                        text(r.wheel_graphics), text(r.helmet), r.number);
            continue;
        }
        const Bike *b = race.bikes[s];
        record_text("%s|%s|%s|%s|%s\n%s\n", text(bike_get_model_name(b)), text(bike_get_gear_texture_name(b)),
                    text(bike_get_bike_texture_name(b)), text(bike_get_wheel_texture_name(b)),
                    text(bike_get_helmet_texture_name(b)), text(bike_get_number(b)));
    }
    if (!demo_record_file) {
        forget_record_names();
        return 0;
    }
    return 1;
}

void demo_record_frame(void)
{
    if (!demo_record_file || race_online) return;
    uint8_t state[RIDER_STATE_SIZE];
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        if (!recorded(s)) continue;
        bike_pack_state(race.bikes[s], state);
        record_bytes(state, sizeof state);
    }
    if (race.tick % FLUSH_EVERY == 0) record_flush();
}

void demo_record_frame_online(void)
{
    if (!demo_record_file || !race_online || race.tick < RSTATE_DELAY_TICKS) return;
    const int32_t t = race.tick - RSTATE_DELAY_TICKS;
    uint8_t state[RIDER_STATE_SIZE];
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        if (!recorded(s)) continue;
        rstate_at_tick(s, state, t);
        // A remote rider silent for a second shows no position and no engine.
        if (s != race_net.own_slot && (race.tick - race_net.last_update_tick[s]) * TICK_SECONDS >= 1.0) {
            memset(state, 0, 9);
            state[37] = state[38] = 0;
        }
        record_bytes(state, sizeof state);
    }
    if (race.tick % FLUSH_EVERY == 0) record_flush();
}

void demo_record_stop(void)
{
    const int was_default = demo_record_file && s_record_is_default;
    if (demo_record_file) {
        // On the disk before it replaces the old demo.
        record_flush();
        if (demo_record_file && !vfs_replace_close(&s_record)) record_failed();
    }
    if (demo_record_file) {
        demo_record_file = nullptr;
        if (!vfs_replace_commit(&s_record)) {
            con_printf("Can't store the demo as '%s', the previous demo is kept", s_record_target);
            demo_record_failed = 1;
        }
    }
    forget_record_names();
    s_record_is_default = 0;
    if (demo_record_name[0] && was_default && !demo_record_failed) {
        const size_t n = strlen(demo_record_name) + 8;
        char *target = (char *)mem_alloc_or_die(n);
        snprintf(target, n, "@demos/%s", demo_record_name);
        // Refused (a link put in the name's way since it was given, say): the demo
        // stays the default one, said on the screen as well.
        if (!vfs_rename(DEMO_DEFAULT_NAME, target))
            con_printf("Can't name the demo '%s' (%s): it is kept as '%s'", target + 1,
                       vfs_refusal_text(errno), DEMO_DEFAULT_NAME + 1);
        free(target);
    }
    demo_record_name[0] = 0;
}

const char *demo_set_record_name(const char *name)
{
    if (time_trial || !demo_record_file) return "Not currently recording a demo";
    while (*name == ' ' || *name == '\t') name++;
    size_t n = 0;
    while (name[n] && name[n] != ' ' && name[n] != '\t' && name[n] != '\n' && name[n] != '\r') n++;
    if (n > DEMO_NAME_MAX) return "Name too long";
    char given[sizeof demo_record_name];
    memcpy(given, name, n);
    given[n] = 0;
    static const char EXT[] = ".skdemo";
    const size_t e = sizeof EXT - 1;
    if (n < e || strcmp(given + n - e, EXT) != 0) memcpy(given + n, EXT, e + 1);
    // The name is looked at now, as the writers look at theirs, so that one the demo
    // cannot take (a folder, a link in its place or on its way) is said while the
    // player can still give another; the name given before stays.
    static char s_refused[sizeof given + 160];
    char data_name[sizeof given + 8];
    snprintf(data_name, sizeof data_name, "@demos/%s", given);
    if (!vfs_name_is_safe(data_name)) {
        snprintf(s_refused, sizeof s_refused,
                 "Can't use '%s' as the demo's name: it leads out of the demo folder", given);
        return s_refused;
    }
    if (!vfs_check_write_name(data_name)) {
        snprintf(s_refused, sizeof s_refused, "Can't use '%s' as the demo's name (%s)", given,
                 vfs_refusal_text(errno));
        return s_refused;
    }
    memcpy(demo_record_name, given, sizeof given);
    return "Demo name updated";
}

// ---- Opening -----------------------------------------------------------------------

static void empty_table(void)
{
    memset(demo_riders, 0, sizeof demo_riders);
    demo_track = nullptr;
}

// One header line into buf without its "\n"; 0 when the line is missing, longer than
// DEMO_LINE_MAX or not ended by "\n".
static int header_line(VFile *f, char *buf)
{
    if (!vfs_gets(f, buf, DEMO_LINE_MAX + 1)) return 0;
    const size_t n = strlen(buf);
    if (n == 0 || buf[n - 1] != '\n') return 0;
    buf[n - 1] = 0;
    return 1;
}

// The numbers after "SK" in a demo's first line, as "SK%d %d %d %d %d" reads them, into
// out: how many were read before the first that is not a number. A number outside 32
// bits ends the reading with -1 (the runtime's "%d" would leave it undefined).
static int header_numbers(const char *line, int32_t out[5])
{
    if (strncmp(line, "SK", 2) != 0) return 0;
    const char *p = line + 2;
    int got = 0;
    for (; got < 5; got++) {
        const int read = str_parse_int32_next(&p, &out[got]);
        if (read == 0) break;
        if (read < 0) return -1;
    }
    return got;
}

static const char *field(char *text) { return text && text[0] ? str_intern(text) : nullptr; }

static int parse(VFile *f, const char *name)
{
    char line[DEMO_LINE_MAX + 1];
    if (!header_line(f, line)) {
        tavi_log("Demo '%.200s': bad header\n", name);
        return 0;
    }
    // "SK" and up to five numbers: version, riders, time limit, laps, gate-drop tick.
    int32_t n[5] = { 0, 0, 0, 0, DEMO_DEFAULT_DROP_TICK };
    const int got = header_numbers(line, n);
    const int32_t version = n[0], riders = n[1], time_limit = n[2], laps = n[3], drop = n[4];
    if (got < 3 || bike_state_size(version) == 0) {
        tavi_log("Demo '%.200s': bad header or version\n", name);
        return 0;
    }
    if (riders < 0 || riders > MAX_RIDERS) {
        tavi_log("Demo '%.200s': %d riders\n", name, riders);
        return 0;
    }
    // Without laps in the header the race keeps its own, which race start checks.
    if (!race_clock_in_range(time_limit, got >= 4 ? laps : 0, drop)) {
        tavi_log("Demo '%.200s': time limit %d, laps %d or gate drop %d out of range\n", name, time_limit,
                 laps, drop);
        return 0;
    }
    if (!header_line(f, line)) {
        tavi_log("Demo '%.200s': bad track line\n", name);
        return 0;
    }
    const char *track = race_installed_track(line);
    if (!track) return 0;
    for (int32_t i = 0; i < riders; i++) {
        if (!header_line(f, line)) {
            tavi_log("Demo '%.200s': bad rider line %d\n", name, i);
            return 0;
        }
        char *fields[5] = {};
        char *p = line;
        for (int k = 0; k < 5 && p; k++) {
            fields[k] = p;
            p = strchr(p, '|');
            if (p) *p++ = 0;
        }
        DemoRider *r = &demo_riders[i];
        r->bike = field(fields[0]);
        r->gear_texture = field(fields[1]);
        r->bike_texture = field(fields[2]);
        r->wheel_texture = field(fields[3]);
        r->helmet_texture = field(fields[4]);
        if (!header_line(f, line)) {
            tavi_log("Demo '%.200s': bad number line %d\n", name, i);
            return 0;
        }
        size_t k = 0;
        for (; k < DEMO_NUMBER_MAX && line[k]; k++) r->number[k] = line[k];
        r->number[k] = 0;
    }
    demo_track = track;
    demo_version = version;
    demo_rider_count = riders;
    demo_frames_offset = vfs_tell(f);
    race.drop_tick = drop;
    race.time_limit = time_limit;
    // A header without the laps leaves those of the race being started.
    if (got >= 4) race.laps = laps;
    return 1;
}

int demo_play_open(void)
{
    demo_play_close();
    empty_table();
    demo_rider_count = 0;
    char *tt_name = nullptr;
    const char *name = demo_play_name;
    if (!name) {
        tt_name = time_trial ? track_demo_name("fastlap.skdemo") : nullptr;
        name = tt_name ? tt_name : DEMO_DEFAULT_NAME;
    }
    // Playback reads the frames as it goes: a gzip demo refused as broken is not played.
    VFile *f = vfs_gzip_intact(name, VFS_NO_LIMIT) ? vfs_open(name, "rb") : nullptr;
    if (!f) {
        free(tt_name);
        return 0;
    }
    if (!parse(f, name)) {
        vfs_close(f);
        empty_table();
        demo_rider_count = 0;
        free(tt_name);
        return 0;
    }
    free(tt_name);
    demo_play_file = f;
    s_next_frame = 0;
    return 1;
}

static void forget_marks(void)
{
    grow_free(&s_marks);
    grow_free(&s_mark_starts);
}

void demo_play_close(void)
{
    vfs_close(demo_play_file);
    demo_play_file = nullptr;
    forget_marks();
}

// ---- Playback ----------------------------------------------------------------------

static void engine_level(int32_t slot, float level)
{
    if (race_hooks.engine_sound_level) race_hooks.engine_sound_level(slot, level);
}

// Reads the next frame. In full, each record is applied to its rider as a state;
// otherwise (frames a seek goes through on its way) only the point its gate passing
// measures, the record's front wheel, is taken.
static void read_frame(int full)
{
    const int size = bike_state_size(demo_version);
    // The whole frame in one read; at the end of the file the records it did not
    // reach are missing.
    uint8_t frame[(size_t)MAX_RIDERS * (size_t)RIDER_STATE_SIZE];
    const size_t got = vfs_read(demo_play_file, frame, (size_t)demo_rider_count * (size_t)size);
    // Velocities come from the frame before; the first frame of the file has none.
    const int n = s_next_frame > 0 ? 1 : 0;
    int32_t r = 0;
    for (int32_t s = 0; s < MAX_RIDERS && r < demo_rider_count; s++) {
        Bike *b = race.bikes[s];
        if (!b || race.kinds[s] != RIDER_EXTERNAL) continue;
        const uint8_t *state = frame + (size_t)r * (size_t)size;
        const int whole = (size_t)(r + 1) * (size_t)size <= got;
        if (full) {
            if (whole) bike_unpack_state(b, state, demo_version, n);
            engine_level(s, whole ? 1.0f : 0.0f);
        } else if (whole) {
            bike_keep_state_front_wheel(b, state);
        }
        r++;
    }
    // Records of demo riders that got no bike were read with the frame: it stays in step.
    s_next_frame++;
}

void demo_play_frame(void)
{
    if (demo_play_file) read_frame(1);
}

// Seeking and the gate marks only while a demo is watched: played, not recorded, and
// every rider one of its riders.
static int seekable(void)
{
    if (!demo_play_file || demo_record_file) return 0;
    for (int32_t s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s] && race.kinds[s] != RIDER_EXTERNAL) return 0;
    return 1;
}

static const int32_t *mark_word(int32_t i) { return grow_item<int32_t>(&s_marks, i); }

static int32_t mark_tick(int32_t m) { return *mark_word(*grow_item<int32_t>(&s_mark_starts, m)); }

static void mark_put(int32_t word)
{
    if (!grow_append(&s_marks, &word)) mem_out_of_memory_exit();
}

// The gate progress before this tick's gate passing, at every MARK_EVERY ticks.
static void note_mark(void)
{
    if (race.tick % MARK_EVERY != 0 || !seekable()) return;
    if (!s_marks.element_size &&
        !(grow_init(&s_marks, sizeof(int32_t)) && grow_init(&s_mark_starts, sizeof(int32_t))))
        mem_out_of_memory_exit();
    const int32_t marks = s_mark_starts.count;
    if (marks > 0 && mark_tick(marks - 1) >= race.tick) return;
    const int32_t start = s_marks.count;
    if (!grow_append(&s_mark_starts, &start)) mem_out_of_memory_exit();
    mark_put(race.tick);
    mark_put(race.halfway_lap);
    mark_put(race.final_lap);
    mark_put(race_final);
    for (int32_t s = 0; s < MAX_RIDERS; s++) {
        const Bike *b = race.bikes[s];
        if (!b) continue;
        mark_put(s);
        mark_put(race_progress(b)->next_gate);
        mark_put(race_progress(b)->finished);
        mark_put(race_progress(b)->gate_ticks.count);
        for (int32_t p = 0; p < race_progress(b)->gate_ticks.count; p++)
            mark_put(*grow_item<int32_t>(&race_progress(b)->gate_ticks, p));
    }
}

// Every rider's gate progress as it stood at the last mark at or before tick b; the
// mark's tick, or 0 when there is none (no gate passing has run yet: nothing to undo).
static int32_t restore_mark(int32_t b)
{
    int32_t m = s_mark_starts.count - 1;
    while (m >= 0 && mark_tick(m) > b) m--;
    if (m < 0) return 0;
    const int32_t end = m + 1 < s_mark_starts.count ? *grow_item<int32_t>(&s_mark_starts, m + 1)
                                                    : s_marks.count;
    int32_t w = *grow_item<int32_t>(&s_mark_starts, m);
    const int32_t tick = *mark_word(w++);
    race.halfway_lap = *mark_word(w++);
    race.final_lap = *mark_word(w++);
    race_final = *mark_word(w++);
    while (w < end) {
        Bike *b = race.bikes[*mark_word(w++)];
        const int32_t next = *mark_word(w++), finished = *mark_word(w++), count = *mark_word(w++);
        SK_ASSERT(b);
        race_rewind_progress(b, 0);
        for (int32_t p = 0; p < count; p++) race_set_gate_time(b, p, *mark_word(w++));
        race_restore_progress(b, next, finished);
        // The samples of the sections being ridden are from another moment: no line
        // is learned from them.
        lines_learn_spoil_trails(b);
    }
    return tick;
}

void demo_play_step(void)
{
    if (!demo_play_file) return;
    note_mark();
    demo_play_frame();
}

// The tick of the playback's last whole frame: -1 when the file holds none, or when its
// length is unknown (a gzip stream, which cannot be seeked anyway).
static int64_t last_frame(void)
{
    const int64_t size = vfs_size(demo_play_file);
    const int64_t frame_bytes = (int64_t)demo_rider_count * bike_state_size(demo_version);
    if (size < 0 || frame_bytes <= 0) return -1;
    return (size - demo_frames_offset) / frame_bytes - 1;
}

// Gate passing of one tick for every rider, in slot order, as the race step does it.
static void gate_step(int32_t tick)
{
    race_set_clock(tick);
    note_mark();
    for (int32_t s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s]) race_gates_step(race.bikes[s]);
}

void demo_seek(float seconds)
{
    if (!seekable()) return;

    // Playback runs past the last frame with the riders standing where it left them,
    // while the race clock goes on. A seek counts from what is shown, the last frame,
    // and one past the end stops there.
    const int64_t last = last_frame();
    double from = (double)race.tick;
    if (last >= 0 && from > (double)last) from = (double)last;
    double want = std::trunc(from + seconds / TICK_SECONDS);
    if (last >= 0 && want > (double)last) want = (double)last;
    const int32_t b = want < 0.0 ? 0 : want > (double)INT32_MAX ? INT32_MAX : (int32_t)want;
    if (b == race.tick) return;

    if (command_line.accurate_skip && seconds > 0.0f) {
        const int32_t roost = run_options.roost_count;
        run_options.roost_count = 0;
        while (race.tick < b) race_tick();
        run_options.roost_count = roost;
        return;
    }

    // Frame u is the state of tick u, and the gate passing of tick u - 1 measured it
    // (the race step reads it before its gate passing). So the gates are passed over
    // every frame a seek goes through, as continuous playback passes them: forward from
    // where playback is; back from the last gate mark at or before b, every gate
    // passed after it taken back first.
    int32_t gates_from, first;
    if (b > race.tick) {
        gates_from = race.tick;
        first = race.tick + 1;
    } else {
        gates_from = restore_mark(b);
        race_update_standings();
        // Continuous playback at tick b has applied frame b with the velocities
        // estimated from frame b - 1, and the dab blend of each rider follows the dab
        // bits of the frames before (it rises by 1/16 and falls by 1/32 a tick,
        // clamped to 0..1). So at least the SEEK_SETTLE_FRAMES frames before b are
        // applied in turn: the blend then meets its continuous value for any ordinary
        // riding (a foot held down for 16 ticks or lifted for 32 within the window).
        // Seeking near the start replays from frame 0 with the blend a fresh bike
        // starts with.
        first = b > SEEK_SETTLE_FRAMES ? b - SEEK_SETTLE_FRAMES : 0;
        if (gates_from + 1 < first) first = gates_from + 1;
    }
    const int64_t frame_bytes = (int64_t)demo_rider_count * bike_state_size(demo_version);
    if (!vfs_seek(demo_play_file, demo_frames_offset + (int64_t)first * frame_bytes)) return;
    s_next_frame = first;
    if (first == 0)
        for (int32_t s = 0; s < MAX_RIDERS; s++)
            if (race.bikes[s]) bike_clear_dab_blend(race.bikes[s]);
    // Only the last SEEK_SETTLE_FRAMES frames are applied in full; before them the gate
    // passing needs nothing but each record's front wheel. The riders' bodies stand
    // still meanwhile, so the line samples taken there are not of the ride: the
    // sections they fall in learn no line.
    const int32_t settle = b > SEEK_SETTLE_FRAMES ? b - SEEK_SETTLE_FRAMES : 0;
    auto learn_nothing = [] {
        for (int32_t s = 0; s < MAX_RIDERS; s++)
            if (race.bikes[s]) lines_learn_spoil_trails(race.bikes[s]);
    };
    // The frames read need no clock; the gate passing of each tick sets it (gate_step),
    // and the clock is left at the frame sought.
    for (int32_t u = first; u <= b; u++) {
        read_frame(u >= settle);
        if (u < settle) learn_nothing();
        if (u - 1 >= gates_from) gate_step(u - 1);
        if (u < settle) learn_nothing();
    }
    race_set_clock(b);
}

void demo_reset_for_test(void)
{
    vfs_replace_cancel(&s_record);
    demo_record_file = nullptr;
    forget_record_names();
    demo_record_failed = 0;
    demo_play_close();
    s_next_frame = 0;
    demo_record_name[0] = 0;
    demo_play_name = nullptr;
    demo_version = DEMO_VERSION;
    demo_rider_count = 0;
    demo_frames_offset = 0;
    s_record_is_default = 0;
    empty_table();
}
