// engsnd: the built-in waveforms, tables and parameter sets, the pipe echo table,
// ".braap" definitions and building a rider's engine sound.
#include "sound/engsnd.h"
#include "data/vfs.h"
#include "physics/bike.h"
#include "platform/tavi_audio.h"
#include "race/race.h"
#include "util/con.h"
#include "util/mem.h"
#include "util/vec3.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

EngineSound engine_sounds[ENGSND_RIDER_SLOTS];
SoundListener sound_listener;
TaviAudioDevice *engsnd_device;

// ---- Built-in waveforms, tables and sets ---------------------------------------------

static float s_four_full[ENGSND_WAVE], s_four_quiet[ENGSND_WAVE];
static float s_two_full[ENGSND_WAVE], s_two_quiet[ENGSND_WAVE];
static SoundTableCell s_four_cells[2], s_two_cells[2];
static SoundTable s_four_table = { nullptr, "default_four_stroke", s_four_cells, 1, 2 };
static SoundTable s_two_table = { nullptr, "default_two_stroke", s_two_cells, 1, 2 };
static EngineParams s_sets[3];
static bool s_built;

static void builtin_cells(SoundTableCell *cells, const float *quiet, const float *full)
{
    cells[0] = { quiet, ENGSND_WAVE, 1, nullptr, 0, 0.0f, 0.0f };
    cells[1] = { full, ENGSND_WAVE, 1, nullptr, 0, 0.0f, 1.0f };
}

static void builtin_set(EngineParams *p, SoundTable *table, float firing, float low, float high, float a,
                        float b, float gain)
{
    memset(p, 0, sizeof *p);
    p->table = table;
    p->firing_factor = firing;
    p->lowtorque = low;
    p->hightorque = high;
    p->minrpm = 1000.0f;
    engsnd_set_pipe(p, a, b, gain, 0, 15);
    p->bias[0] = 0.0f;
    p->scale[0] = 1.0f;
    p->bias_count = 1;
    p->scale_count = 1;
}

static void build_builtins(void)
{
    if (s_built) return;
    s_built = true;
    for (int j = 0; j < ENGSND_WAVE; j++) {
        const float x = (float)j / 1023.0f;
        float four = 0.5f * (std::fabs(std::sin(3.0f * PI_F * x + 0.5246f)) - 0.5f);
        float two = 0.0f;
        if (x < 0.25f) {
            four += std::sin(16.0f * PI_F * x) * (1.0f - 4.0f * x);
            two = std::sin(8.0f * PI_F * x) * (1.0f - 4.0f * x);
        }
        s_four_full[j] = four;
        s_four_quiet[j] = 0.25f * four;
        s_two_full[j] = two;
        s_two_quiet[j] = 0.25f * two;
    }
    builtin_cells(s_four_cells, s_four_quiet, s_four_full);
    builtin_cells(s_two_cells, s_two_quiet, s_two_full);
    builtin_set(&s_sets[ENGSND_FOUR_STROKE], &s_four_table, 0.5f, -2.5f, 2.5f, 5.0f, 0.9182072f, -0.85f);
    builtin_set(&s_sets[ENGSND_TWO_STROKE], &s_two_table, 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f);
    builtin_set(&s_sets[ENGSND_50CC], &s_two_table, 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f);
}

const EngineParams *engsnd_builtin_params(int which)
{
    build_builtins();
    if (which < 0 || which > 2) return nullptr;
    return &s_sets[which];
}

const SoundTable *engsnd_builtin_table(int two_stroke)
{
    build_builtins();
    return two_stroke ? &s_two_table : &s_four_table;
}

// ---- Pipe echo -----------------------------------------------------------------------

// The delay word of a tap: the ring length minus the samples sound takes to travel
// `length` feet and back. Negative lengths give no delay; a delay is never longer
// than the ring minus one sample, so a tap always reads inside the ring.
static int32_t delay_word(float length)
{
    double samples = 2.0 * (double)length * (double)ENGSND_RATE / (double)ENGSND_SPEED_OF_SOUND;
    int32_t d;
    if (!(samples > 0.0))
        d = 0;
    else if (samples >= ENGSND_RING - 1)
        d = ENGSND_RING - 1;
    else
        d = (int32_t)samples;
    return ENGSND_RING - d;
}

int engsnd_set_pipe(EngineParams *p, float a, float b, float gain, int32_t first, int32_t last)
{
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(gain)) {
        con_print("Bad pipe: lengths and gain must be numbers\n");
        return 0;
    }
    const int32_t f = clampi(first, 0, 15);
    const int32_t e = clampi(last, f, 15);
    const int32_t count = e - f + 1;
    if (f == e) {
        p->pipe_delays[f] = delay_word(a);
        p->pipe_gains[f] = gain;
        return 1;
    }
    const float m = a < b ? a : b;
    const float n = (float)(e - f);
    for (int32_t i = f; i <= e; i++) {
        const float k = (float)(i - f);
        const float length = a - m * (k + k * k / (n * n)) / (float)count;
        p->pipe_delays[i] = delay_word(length);
        p->pipe_gains[i] = gain / (float)count;
    }
    return 1;
}

// ---- ".braap" definitions ------------------------------------------------------------

// The keyword at the start of the line after white space, followed by white space or
// the end: the text after it, else null.
static const char *keyword(const char *line, const char *word)
{
    while (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n' || *line == '\f' || *line == '\v')
        line++;
    const size_t n = strlen(word);
    if (strncmp(line, word, n) != 0) return nullptr;
    const char c = line[n];
    if (c != '\0' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v')
        return nullptr;
    return line + n;
}

// Numbers one after another until one fails, at most ENGSND_LIST; the count read.
static int32_t read_list(const char *text, float *out)
{
    int32_t count = 0;
    while (count < ENGSND_LIST) {
        char *end;
        const float v = strtof(text, &end);
        if (end == text) break;
        out[count++] = v;
        text = end;
    }
    return count;
}

static void def_line(EngineParams *p, char *line)
{
    if (char *hash = strchr(line, '#')) *hash = '\0';
    float a = 5.0f, b = 0.9182072f, gain = -0.85f, v;
    int32_t first = 0, last = 15;
    if (sscanf(line, "pipe %f %f %f %d %d", &a, &b, &gain, &first, &last) >= 1) {
        engsnd_set_pipe(p, a, b, gain, first, last);
        return;
    }
    if (sscanf(line, "minrpm %f", &v) == 1) {
        p->minrpm = v;
        return;
    }
    if (sscanf(line, "lowtorque %f", &v) == 1) {
        p->lowtorque = v;
        return;
    }
    if (sscanf(line, "hightorque %f", &v) == 1) {
        p->hightorque = v;
        return;
    }
    if (const char *rest = keyword(line, "bias")) {
        p->bias_count = read_list(rest, p->bias);
        return;
    }
    if (const char *rest = keyword(line, "scale")) {
        p->scale_count = read_list(rest, p->scale);
        return;
    }
    if (const char *rest = keyword(line, "soundtable")) {
        while (*rest == ' ' || *rest == '\t') rest++;
        std::string name(rest);
        while (!name.empty() &&
               (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' || name.back() == '\n'))
            name.pop_back();
        SoundTable *t = engsnd_load_table(name.c_str());
        if (t)
            p->table = t;
        else
            con_printf("Error reading '%.512s'\n", name.c_str());
    }
}

static void list_defaults(EngineParams *p)
{
    if (p->bias_count <= 0) {
        p->bias_count = 1;
        p->bias[0] = 0.0f;
    }
    if (p->scale_count <= 0) {
        p->scale_count = 1;
        p->scale[0] = 1.0f;
    }
}

void engsnd_read_def(EngineParams *p, VFile *f)
{
    char line[1024];
    while (vfs_gets(f, line, sizeof line)) def_line(p, line);
    list_defaults(p);
}

// ---- Finding the definition file -----------------------------------------------------

VFile *engsnd_open_class_def(const char *c)
{
    if (!c) return nullptr;
    static const char *const names[][2] = {
        { "50", "@default50.braap" },   { "125", "@default125.braap" },   { "250f", "@default250f.braap" },
        { "250", "@default250.braap" }, { "450f", "@default450f.braap" },
    };
    for (const auto &n : names)
        if (strcmp(c, n[0]) == 0) return vfs_open(n[1], "rb");
    return nullptr;
}

VFile *engsnd_open_default_def(const Bike *bike)
{
    return engsnd_open_class_def(bike ? bike_get_class(bike) : nullptr);
}

// The definition for a texture name: its base name with ".braap" for everything from
// the last ".", then for everything from each "-" from the end; the class default
// when none opens. Texture names come from demo, ghost and server rider lines, so only
// "@" data names that stay inside the data and home folders are followed: any other
// name would open a file of the host's choosing.
static VFile *open_def(const char *path, const char *bike_class)
{
    if (!bike_texture_name_ok(path)) return engsnd_open_class_def(bike_class);
    std::string p(path);
    const size_t slash = p.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t cut = p.find_last_of('.');
    if (cut == std::string::npos || cut < base) return engsnd_open_class_def(bike_class);
    for (;;) {
        p.resize(cut);
        const std::string name = p + ".braap";
        if (VFile *f = vfs_open(name.c_str(), "rb")) return f;
        cut = p.find_last_of('-');
        if (cut == std::string::npos || cut < base) return engsnd_open_class_def(bike_class);
    }
}

// ---- Building and freeing ------------------------------------------------------------

void engsnd_create_for_class(EngineSound *e, const char *bike_class, const char *texture_path)
{
    build_builtins();

    e->sound = nullptr;
    if (engsnd_device) {
        static uint8_t silence[ENGSND_RING];
        memset(silence, 128, sizeof silence);
        e->sound = tavi_sound_create(engsnd_device, ENGSND_RING, silence, 0);
        if (e->sound) {
            tavi_sound_set_loop(e->sound, 1);
            tavi_sound_set_volume(e->sound, 0);
            tavi_sound_play(e->sound);
        }
    }

    memset(e->ring, 0, sizeof e->ring);
    e->write_index = ENGSND_START_WRITE;
    e->previous_rpm = 1000.0f;
    e->phase = 0;
    e->cycle_counter = 0;
    e->cycle_frequency = 10.0f;
    e->level = 1.0f;

    const char *c = bike_class ? bike_class : "";
    const size_t len = strlen(c);
    int set = ENGSND_TWO_STROKE;
    if (strcmp(c, "50") == 0)
        set = ENGSND_50CC;
    else if (len > 0 && c[len - 1] == 'f')
        set = ENGSND_FOUR_STROKE;
    e->params = s_sets[set];

    if (VFile *f = open_def(texture_path, bike_class)) {
        engsnd_set_pipe(&e->params, 1.0f, 1.0f, 0.0f, 0, 15);
        engsnd_read_def(&e->params, f);
        // A gzip file refused as broken (its line named it) leaves the built-in set.
        if (vfs_broken(f)) e->params = s_sets[set];
        vfs_close(f);
    }
    list_defaults(&e->params);

    const SoundTableCell &cell = e->params.table->cells[0];
    for (SampleVoice &v : e->voices) v = { cell.samples, 0.0f, 0, 0, cell.sample_count };
}

void engsnd_create(EngineSound *e, const Bike *bike, const char *texture_path)
{
    // A refused texture name is what the bike refused too: it wears its definition's
    // texture, so its sound follows that one.
    const char *path = bike_texture_name_ok(texture_path) ? texture_path
                       : bike                             ? bike_get_bike_texture_name(bike)
                                                          : nullptr;
    engsnd_create_for_class(e, bike ? bike_get_class(bike) : nullptr, path);
}

void engsnd_free(EngineSound *e)
{
    if (e->sound) tavi_sound_free(e->sound);
    e->sound = nullptr;
}

// ---- Race control's hooks ------------------------------------------------------------

static void hook_create(int32_t slot, Bike *bike, const char *texture)
{
    if (slot < 0 || slot >= ENGSND_RIDER_SLOTS) return;
    engsnd_free(&engine_sounds[slot]);
    engsnd_create(&engine_sounds[slot], bike, texture);
}

static void hook_free(int32_t slot)
{
    if (slot >= 0 && slot < ENGSND_RIDER_SLOTS) engsnd_free(&engine_sounds[slot]);
}

// Demo playback carries each rider's loudness in its frames.
static void hook_level(int32_t slot, float level)
{
    if (slot >= 0 && slot < ENGSND_RIDER_SLOTS) engine_sounds[slot].level = level;
}

void engsnd_install_race_hooks(void)
{
    race_hooks.engine_sound_create = hook_create;
    race_hooks.engine_sound_free = hook_free;
    race_hooks.engine_sound_level = hook_level;
}

void engsnd_update_riders(const SoundListener *listener, float volume)
{
    sound_listener = *listener;
    for (int32_t s = 0; s < ENGSND_RIDER_SLOTS && s < MAX_RIDERS; s++)
        if (race.bikes[s] && engine_sounds[s].sound) engsnd_update(race.bikes[s], &engine_sounds[s], volume);
}
