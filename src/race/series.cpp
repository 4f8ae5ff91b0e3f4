// series: reading series and standings files, meeting ranks, recording an event's
// result and the lineup of the next event.
#include "race/series.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "physics/bike.h"
#include "platform/tavi_log.h"
#include "race/race_standings.h"
#include "race/race_gates.h"
#include "settings/settings.h"
#include "util/mem.h"
#include "util/str.h"

PointsSeries *series_list;
int32_t series_count;
int32_t series_in_progress = -1, series_event_in_progress = -1;

const int32_t series_gates_small[SERIES_SMALL_GATES] = {
    6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 0,
};
const int32_t series_gates_large[SERIES_LARGE_GATES] = {
    10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,  17, 2,  18, 1,  19, 0,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
};

// ---- Reading ------------------------------------------------------------------------------

// A double-quoted text (up to the closing quote) or one whitespace-delimited word.
static int read_text(VFile *f, char out[SERIES_TEXT_MAX + 1])
{
    vfs_skip_comments(f);
    char quote[2];
    if (vfs_scanf(f, " %1[\"]", quote) == 1) {
        out[0] = 0;
        vfs_scanf(f, "%1023[^\"]", out);  // an empty text reads nothing
        return vfs_scanf(f, "%1[\"]", quote) == 1;
    }
    return vfs_scanf(f, " %1023s", out) == 1;
}

static int read_int(VFile *f, int32_t *v)
{
    vfs_skip_comments(f);
    return vfs_scanf(f, "%d", v) == 1;
}

static int32_t skill_of(const char *word)
{
    if (strcmp(word, "Novice") == 0) return SKILL_NOVICE;
    if (strcmp(word, "Amateur") == 0) return SKILL_AMATEUR;
    return SKILL_EXPERT;
}

static int32_t track_index(const char *folder)
{
    for (int32_t i = 0; track_dirs && i < setting_track.count; i++)
        if (track_dirs[i] && strcmp(track_dirs[i], folder) == 0) return i;
    return -1;
}

void series_release(PointsSeries *s)
{
    free(s->events);
    free(s->standings_name);
    memset(s, 0, sizeof *s);
}

static int refuse(PointsSeries *s, const char *file_name, const char *why)
{
    if (run_options.debug_level > 0) tavi_log("series %s refused: %s\n", file_name, why);
    series_release(s);
    return 0;
}

// series_read with room for at most events_room events: a series of more (but not
// past its own bound) is left out unsaid, and *over_room is set for the caller to say.
static int read_series(VFile *f, const char *file_name, PointsSeries *s, int32_t events_room, bool *over_room)
{
    memset(s, 0, sizeof *s);
    static char text[SERIES_TEXT_MAX + 1];
    if (!read_text(f, text)) return refuse(s, file_name, "no name");
    s->name = str_intern(text);
    vfs_skip_comments(f);
    if (vfs_scanf(f, "%d %1023s", &s->robot_count, text) != 2) return refuse(s, file_name, "no robots");
    // The count decides how many numbers follow and which robot rows they name: a
    // count outside the robot lineup is refused before any of them is read.
    if (s->robot_count < 0 || s->robot_count > ROBOT_LINEUP_ROWS)
        return refuse(s, file_name, "robot count outside 0..80");
    s->robot_skill = skill_of(text);
    // A race number becomes the lineup entry 1000 + n: outside 0 .. 999999 it would
    // name another kind of rider (or overflow).
    for (int32_t i = 0; i < s->robot_count; i++)
        if (!read_int(f, &s->race_numbers[i]) || s->race_numbers[i] < 0 || s->race_numbers[i] > 999999)
            return refuse(s, file_name, "race numbers");
    if (!read_int(f, &s->event_count) || s->event_count < 0) return refuse(s, file_name, "event count");
    // Refused before any event is read, and said at every debug level: a series
    // missing from the menu for its size has a reason the player can find.
    if (s->event_count > SERIES_EVENTS_MAX) {
        tavi_log("Series '%.300s' left out: %d events, at most %d\n", file_name, (int)s->event_count,
                 (int)SERIES_EVENTS_MAX);
        return refuse(s, file_name, "too many events");
    }
    if (s->event_count > events_room) {
        if (over_room) *over_room = true;
        return refuse(s, file_name, "past the events of all series");
    }
    if (s->robot_count + 1 > SERIES_RIDERS_MAX) return refuse(s, file_name, "too many riders");
    if (run_options.debug_level > 0) tavi_log("series %s (%s)\n", file_name, s->name);

    const size_t n = strlen(file_name);
    s->standings_name = (char *)mem_alloc_or_die(n + 12);
    snprintf(s->standings_name, n + 12, "@%s_standings", file_name);
    // The array grows with the events actually read, so a huge count in a damaged
    // file costs nothing before the file runs out.
    int32_t capacity = 0;
    for (int32_t e = 0; e < s->event_count; e++) {
        if (e == capacity) {
            capacity = capacity ? capacity * 2 : 4;
            if (capacity > s->event_count) capacity = s->event_count;
            s->events = (SeriesEvent *)realloc(s->events, (size_t)capacity * sizeof(SeriesEvent));
            if (!s->events) mem_out_of_memory_exit();
        }
        SeriesEvent *ev = &s->events[e];
        memset(ev, 0, sizeof *ev);
        if (!read_text(f, text)) return refuse(s, file_name, "event name");
        ev->name = str_intern(text);
        if (!read_text(f, text)) return refuse(s, file_name, "event track");
        ev->track = track_index(text);
        if (ev->track < 0) return refuse(s, file_name, "track not installed");
        if (run_options.debug_level > 0) tavi_log("  event %s (%s)\n", text, ev->name);
        vfs_skip_comments(f);
        if (vfs_scanf(f, "%d %d", &ev->minutes, &ev->laps) != 2) return refuse(s, file_name, "length");
        // A race of at most INT32_MAX ticks and of laps race start can count.
        if (ev->minutes < 0 || ev->minutes > SERIES_MINUTES_MAX || ev->laps < 0 || ev->laps > RACE_LAPS_MAX)
            return refuse(s, file_name, "length out of range");
        for (int32_t i = 0; i < SERIES_TABLE_VALUES; i++)
            if (!read_int(f, &ev->moto_points[i])) return refuse(s, file_name, "moto points");
        for (int32_t i = 0; i < SERIES_TABLE_VALUES; i++)
            if (!read_int(f, &ev->meeting_points[i])) return refuse(s, file_name, "meeting points");
    }
    return 1;
}

int series_read(VFile *f, const char *file_name, PointsSeries *s)
{
    return read_series(f, file_name, s, SERIES_EVENTS_MAX, nullptr);
}

int32_t series_read_standings(VFile *f, PointsSeries *s)
{
    const int32_t riders = s->robot_count + 1;
    s->completed_events = 0;
    for (int32_t e = 0; f && e < s->event_count; e++) {
        int32_t line[SERIES_RIDERS_MAX];
        int32_t i = 0;
        for (; i < riders; i++) {
            // A place outside the field would index past the points tables.
            if (vfs_scanf(f, "%d", &line[i]) != 1 || line[i] < 1 || line[i] > riders) break;
        }
        if (i < riders) break;
        for (i = 0; i < riders; i++) s->events[e].finish_position[i] = line[i] - 1;
        s->completed_events = e + 1;
    }
    // A gzip file refused as broken (its line named it) stands for no event run.
    if (f && vfs_broken(f)) s->completed_events = 0;
    series_compute_meeting_ranks(s);
    return s->completed_events;
}

void series_compute_meeting_ranks(PointsSeries *s)
{
    const int32_t riders = s->robot_count + 1;
    // 64-bit totals: point tables come from the file and may hold any int32.
    int64_t total[SERIES_RIDERS_MAX] = {};
    for (int32_t e = 0; e < s->completed_events; e++) {
        SeriesEvent *ev = &s->events[e];
        for (int32_t r = 0; r < riders; r++) total[r] += ev->moto_points[ev->finish_position[r]];
        if (ev->meeting_points[0] == 0) continue;
        bool ranked[SERIES_RIDERS_MAX] = {};
        for (int32_t rank = 0; rank < riders; rank++) {
            int32_t best = -1;
            for (int32_t r = 0; r < riders; r++) {
                if (ranked[r]) continue;
                if (best < 0 || total[r] > total[best] ||
                    (total[r] == total[best] && ev->finish_position[r] < ev->finish_position[best]))
                    best = r;
            }
            if (best < 0) break;
            ev->meeting_rank[best] = rank;
            ranked[best] = true;
            total[best] = -1000000;
        }
        // Every rider now stands at the same total: the next meeting starts level.
    }
}

static bool is_series_file(const char *name)
{
    const size_t len = strlen(name);
    return len >= 7 && strcmp(name + len - 7, ".series") == 0;
}

// What the series load has read, against its bounds.
struct SeriesLoad {
    int64_t left;   // bytes all files may still give
    int32_t large;  // files cut at SERIES_FILE_BYTES_MAX
    char first_large[VFS_NAME_MAX + 2];
    bool spent;  // the bytes of all files ran out: read no more
};

// A series or standings file opened for reading, its reading held to what one file and
// what all files may still give; null when it does not open.
static VFile *open_bounded(const char *name, SeriesLoad *load)
{
    VFile *f = vfs_open(name, "rb");
    if (!f) return nullptr;
    // One byte past the file's bound, so that a file of exactly the bound is read whole
    // and a read refused at the end always means more was there.
    int64_t end = (int64_t)SERIES_FILE_BYTES_MAX + 1;
    if (load->left < end) end = load->left;
    vfs_set_read_end(f, end);
    return f;
}

// Closes a file opened by open_bounded and counts what it gave; true when it was cut
// short at a bound (noted for the messages).
static bool close_bounded(VFile *f, const char *name, SeriesLoad *load)
{
    bool cut = false;
    if (f) {
        load->left -= f->position;
        cut = vfs_read_end_reached(f);
        if (cut && load->left <= 0) {
            load->spent = true;
        } else if (cut && load->large++ == 0) {
            snprintf(load->first_large, sizeof load->first_large, "%s", name);
        }
    }
    vfs_close(f);
    return cut;
}

void series_load_all(void)
{
    series_free_all();
    const char *const *files = vfs_list_data_files();
    int32_t n = 0;
    for (int32_t i = 0; files && files[i]; i++) n += is_series_file(files[i]);
    const int32_t read_max = n < SERIES_FILES_MAX ? n : SERIES_FILES_MAX;
    if (read_max > 0) series_list = (PointsSeries *)mem_alloc_or_die((size_t)read_max * sizeof(PointsSeries));
    int32_t tried = 0, events = 0, over_events = 0, unread = 0;
    SeriesLoad load = {};
    load.left = SERIES_LOAD_BYTES_MAX;
    for (int32_t i = 0; files && files[i] && tried < read_max && !vfs_quit_requested(); i++) {
        if (!is_series_file(files[i])) continue;
        tried++;
        if (load.spent) {
            unread++;
            continue;
        }
        char name[VFS_NAME_MAX + 2];
        if (snprintf(name, sizeof name, "@%s", files[i]) >= (int)sizeof name) continue;
        VFile *f = open_bounded(name, &load);
        if (!f) continue;
        PointsSeries *s = &series_list[series_count];
        bool over = false;
        int ok = read_series(f, files[i], s, SERIES_ALL_EVENTS_MAX - events, &over);
        // A gzip file refused as broken is left out like a malformed one; its line named it.
        if (ok && vfs_broken(f)) {
            series_release(s);
            ok = 0;
        }
        if (close_bounded(f, name, &load)) {
            // A series cut short is not the file: what was read of it may even parse.
            if (ok) series_release(s);
            ok = 0;
            unread += load.spent;
        }
        over_events += over;
        if (!ok) continue;
        events += s->event_count;
        VFile *st = open_bounded(s->standings_name, &load);
        series_read_standings(st, s);
        close_bounded(st, s->standings_name, &load);
        series_count++;
    }
    if (tried == read_max && n > read_max)
        tavi_log("Series: %d of %d series files left out (at most %d are read)\n", (int)(n - read_max),
                 (int)n, (int)SERIES_FILES_MAX);
    if (over_events > 0)
        tavi_log("Series: %d series left out (all series together hold at most %d events)\n",
                 (int)over_events, (int)SERIES_ALL_EVENTS_MAX);
    if (load.large > 0)
        tavi_log(
            "Series: %d files larger than %d bytes read only that far (the first '%.300s'): a series "
            "file cut short is left out\n",
            (int)load.large, (int)SERIES_FILE_BYTES_MAX, load.first_large);
    if (load.spent)
        tavi_log(
            "Series: the series files read at start-up reached %d bytes in all: %d series files left out\n",
            (int)SERIES_LOAD_BYTES_MAX, (int)unread);
    if (series_count == 0) {
        free(series_list);
        series_list = nullptr;
    }
    series_in_progress = series_event_in_progress = -1;
}

void series_free_all(void)
{
    for (int32_t i = 0; i < series_count; i++) series_release(&series_list[i]);
    free(series_list);
    series_list = nullptr;
    series_count = 0;
    series_in_progress = series_event_in_progress = -1;
}

// ---- Writing ------------------------------------------------------------------------------

int series_write_standings(const PointsSeries *s)
{
    if (!s->standings_name) return 0;
    VfsReplace rep;
    VFile *f = vfs_replace_open(&rep, s->standings_name);
    if (!f) return 0;
    int ok = 1;
    for (int32_t e = 0; e < s->completed_events && ok; e++) {
        for (int32_t r = 0; r <= s->robot_count && ok; r++)
            ok = vfs_printf(f, "%d ", s->events[e].finish_position[r] + 1) > 0;
        if (ok) ok = vfs_printf(f, "\n") > 0;
    }
    return vfs_replace_finish(&rep, ok);
}

static void clear_markers(void) { series_in_progress = series_event_in_progress = -1; }

void series_save_event_result(void)
{
    if (series_in_progress < 0) return;
    if (series_in_progress >= series_count) {
        clear_markers();
        return;
    }
    PointsSeries *s = &series_list[series_in_progress];
    if (s->completed_events != series_event_in_progress || s->completed_events >= s->event_count) {
        clear_markers();
        return;
    }
    SeriesEvent *ev = &s->events[s->completed_events];
    const Standing *order = race_final ? race_final_order : race_order;
    for (int32_t r = 0; r <= s->robot_count; r++) ev->finish_position[r] = s->robot_count;
    int32_t next = 0;
    for (int32_t i = 0; i < race_order_count; i++) {
        const int32_t slot = order[i].slot;
        if (slot < 0 || slot >= MAX_RIDERS) continue;
        const Bike *b = race.bikes[slot];
        if (!b) continue;
        if (race.kinds[slot] == RIDER_LOCAL) {
            if (race_final || (race_progress(b)->finished && race_cut_penalty(b) == 0))
                ev->finish_position[s->robot_count] = next++;
            continue;
        }
        for (int32_t r = 0; r < s->robot_count; r++) {
            char number[16];
            snprintf(number, sizeof number, "%d", s->race_numbers[r]);
            if (strcmp(bike_get_number(b), number) == 0) {
                ev->finish_position[r] = next++;
                break;
            }
        }
    }
    s->completed_events++;
    series_compute_meeting_ranks(s);
    clear_markers();
    series_write_standings(s);
}

// ---- The next event's lineup ------------------------------------------------------------

int series_event_lineup(const PointsSeries *s, LineupKind lineup[MAX_RIDERS])
{
    if (s->completed_events >= s->event_count) return 0;
    for (int32_t i = 0; i < MAX_RIDERS; i++) lineup[i] = LINEUP_EMPTY;
    const int32_t robots = s->robot_count;
    if (s->completed_events == 0) {
        for (int32_t r = 0; r < robots; r++) lineup[r] = LINEUP_ROBOT_NUMBER + s->race_numbers[r];
        lineup[robots] = LINEUP_PLAYER;
        return 1;
    }
    const SeriesEvent *prev = &s->events[s->completed_events - 1];
    const int32_t riders = robots + 1;
    const int32_t *table = riders <= SERIES_SMALL_FIELD ? series_gates_small : series_gates_large;
    const int32_t table_size = riders <= SERIES_SMALL_FIELD ? SERIES_SMALL_GATES : SERIES_LARGE_GATES;
    int32_t next = 0;
    auto take = [&](LineupKind kind) {
        // Beyond the table the riders line up in the slots after its 40 gates.
        const int32_t slot = next < table_size ? table[next] : SERIES_LARGE_GATES + (next - table_size);
        next++;
        if (slot < MAX_RIDERS) lineup[slot] = kind;
    };
    for (int32_t p = robots; p >= 0; p--) {
        for (int32_t r = 0; r < robots; r++) {
            int32_t pos = prev->finish_position[r];
            if (pos > robots) pos = robots;
            if (pos == p) take(LINEUP_ROBOT_NUMBER + s->race_numbers[r]);
        }
        int32_t pos = prev->finish_position[robots];
        if (pos > robots) pos = robots;
        if (pos == p) take(LINEUP_PLAYER);
    }
    return 1;
}
