// engsnd: every rider's synthesised engine noise. A rider's EngineSound holds a private
// copy of a parameter set (EngineParams: sound table, firing factor, torque range,
// lowest rpm, a 16-tap exhaust-pipe echo, per-cycle rpm offsets and factors), shaped
// by an optional ".braap" definition file found from the bike graphics texture name or
// the bike class, and a looping 8-bit platform sound it keeps filled a tenth of a
// second ahead. Sound tables (SOUNDTABLE files) hold recorded engine cycles on an
// rpm x load grid; the built-in tables hold computed waveforms.
// Once per rendered frame engsnd_update synthesises one engine cycle at a time at
// 44100 Hz (four bilinearly weighted sample voices plus the echo), converts the new
// samples into the platform sound and sets its rate (doppler), volume (distance) and
// pan from the SoundListener, which the main loop hands over once per pass.
// Owns the sound table cache and the sample cache (for the run, freed by
// engsnd_shutdown) and the static EngineSound of every rider slot. Game thread only.
// Units: feet, seconds, ft/s, rpm, ft*lbf; signal values are floats with full scale +-1.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

struct TaviAudioDevice;
struct TaviSound;
struct VFile;

// The camera as the engine sounds hear it: set once per main-loop pass from the
// camera the view is drawn from (engsnd_update_riders), read by engsnd_update.
struct SoundListener {
    float position[3];
    float rotation[9];  // row order, columns = camera right, up, backward
    float velocity[3];  // ft/s
};
extern SoundListener sound_listener;

enum {
    ENGSND_RATE = 44100,  // synthesis rate, Hz
    ENGSND_RING = 32768,  // ring and platform sound length, samples
    // Samples of the ring's start repeated after its end, so that a block of echo
    // reads from any tap position is one contiguous run: the longest echo block plus
    // one group of the echo loop's lanes (32).
    ENGSND_ECHO_BLOCK = 1024,
    ENGSND_RING_MIRROR = ENGSND_ECHO_BLOCK + 32,
    ENGSND_TAPS = 16,   // echo taps
    ENGSND_LIST = 100,  // longest bias and scale lists
    ENGSND_VOICES = 4,
    ENGSND_CYCLE = 1 << 24,      // phase units of one engine cycle
    ENGSND_FILL_AHEAD = 4410,    // samples kept ahead of the play position
    ENGSND_MAX_FILL = 8820,      // samples written by one update at most
    ENGSND_START_WRITE = 11025,  // write index of a new engine sound
    ENGSND_WAVE = 1024,          // samples of a built-in waveform
    // Limits of outside data: table size and recording length. A voice position has
    // 22 integer bits, so no recording can be longer than 2^22 samples.
    ENGSND_MAX_TABLE_SIDE = 1024,
    ENGSND_MAX_TABLE_CELLS = 16384,
    ENGSND_MAX_SAMPLES = 1 << 22,
};
constexpr float ENGSND_SPEED_OF_SOUND = 1140.63f;  // ft/s

struct SoundTableCell {
    const float *samples;  // the recording (shared with the sample cache)
    int32_t sample_count;
    int32_t cycles;  // engine cycles in the recording, at least 1
    int32_t *remap;  // order the cycles are played in; null = in turn
    int32_t remap_count;
    float rpm;   // the row's engine speed
    float load;  // the column's load 0..1
};

// One heap block: the header, rows x columns cells row by row, then the name text.
struct SoundTable {
    SoundTable *next;  // cache list link
    const char *name;
    SoundTableCell *cells;  // cell (i, j) at i * columns + j
    int32_t rows, columns;
};

struct EngineParams {
    SoundTable *table;
    float firing_factor;               // engine cycles per crankshaft revolution
    float lowtorque;                   // torque taken as load 0
    float hightorque;                  // torque taken as load 1
    float minrpm;                      // lowest speed a cycle is played at
    int32_t pipe_delays[ENGSND_TAPS];  // ENGSND_RING minus the delay in samples
    float pipe_gains[ENGSND_TAPS];
    float bias[ENGSND_LIST];   // per-cycle rpm offsets, used cyclically
    float scale[ENGSND_LIST];  // per-cycle rpm factors, used cyclically
    int32_t bias_count;        // 1..100
    int32_t scale_count;       // 1..100
};

struct SampleVoice {
    const float *samples;
    float weight;
    uint32_t position;     // 22.10 fixed point sample index
    uint32_t step;         // added after every output sample
    int32_t sample_count;  // reads are clamped to the last sample
};

struct EngineSound {
    TaviSound *sound;  // null when audio is not open
    EngineParams params;
    // Synthesised output, indexed like the sound's bytes; entries ENGSND_RING onwards
    // repeat the first ENGSND_RING_MIRROR.
    float ring[ENGSND_RING + ENGSND_RING_MIRROR];
    float cycle_frequency;  // Hz of the cycle being played
    float level;            // loudness factor of the rider, 1 at creation
    float previous_rpm;
    int32_t write_index;    // next ring position to synthesise
    uint32_t phase;         // ENGSND_CYCLE is one cycle
    int32_t cycle_counter;  // cycles started since creation
    SampleVoice voices[ENGSND_VOICES];
};

enum { ENGSND_RIDER_SLOTS = 160 };
extern EngineSound engine_sounds[ENGSND_RIDER_SLOTS];  // one per rider slot

// The audio device opened at start-up (null without audio); set by the shell.
extern TaviAudioDevice *engsnd_device;

// The built-in parameter sets.
enum { ENGSND_FOUR_STROKE = 0, ENGSND_TWO_STROKE = 1, ENGSND_50CC = 2 };
const EngineParams *engsnd_builtin_params(int which);
const SoundTable *engsnd_builtin_table(int two_stroke);

// Builds the engine sound of a bike: the class's built-in set, changed by the first
// ".braap" file found from the texture path (null, or a name that is not a safe "@"
// data name: the bike's graphics texture), and a silent looping platform sound when
// engsnd_device is open.
void engsnd_create(EngineSound *e, const Bike *bike, const char *texture_path);
// The same from a bike class name (what engsnd_create reads from the bike); a texture
// path that is not a safe "@" data name gives the class default.
void engsnd_create_for_class(EngineSound *e, const char *bike_class, const char *texture_path);
// Frees the platform sound (when not null) and sets it to null.
void engsnd_free(EngineSound *e);

// The class default definition ("@default125.braap" ...) opened "rb", or null.
VFile *engsnd_open_default_def(const Bike *bike);
VFile *engsnd_open_class_def(const char *bike_class);

// Fills echo taps first..last from the pipe lengths a and b (feet) and the gain.
// Lengths or a gain that are not finite are refused with a message (0, taps kept);
// delays are limited to the ring. 1 when set.
int engsnd_set_pipe(EngineParams *p, float a, float b, float gain, int32_t first, int32_t last);

// Applies the lines of a ".braap" definition and the bias / scale defaults.
void engsnd_read_def(EngineParams *p, VFile *f);

// The named SOUNDTABLE from the cache, or loaded and cached; null after the messages.
SoundTable *engsnd_load_table(const char *name);
// Reads a SOUNDTABLE from an open file without caching it (free with
// engsnd_table_free); null after the cell messages. Recordings still go through the
// sample cache.
SoundTable *engsnd_read_table(VFile *f, const char *name);
void engsnd_table_free(SoundTable *t);
// A recording: signed 16-bit little-endian samples as floats (malloc'd), or null
// when the file holds no whole sample or memory runs out.
float *engsnd_read_samples(VFile *f, int32_t *count);

// Frees the table cache and the sample cache (shutdown).
void engsnd_shutdown(void);

// What the synthesis reads of a bike each frame.
struct EngineInputs {
    float rpm;
    float torque;       // ft*lbf at the current speed and throttle
    float position[3];  // the frame body's
    float velocity[3];
};

// One frame of a rider's engine sound: the fill, then rate, volume and pan from the
// listener. volume: the main loop's factor x Volume x 0.1.
void engsnd_update(const Bike *bike, EngineSound *e, float volume);
void engsnd_update_inputs(EngineSound *e, const EngineInputs *in, const SoundListener *listener,
                          float volume);
// The main loop's once-per-pass sound update: the listener for this pass, then every
// slot that has a bike and an engine sound with a platform sound.
void engsnd_update_riders(const SoundListener *listener, float volume);

// The doppler factor, volume and pan one update sets, for a placement.
struct EnginePlacement {
    int32_t rate;    // Hz
    int32_t volume;  // 0..32767
    int32_t pan;     // -32767..32767
};
EnginePlacement engsnd_placement(const EngineSound *e, const EngineInputs *in, const SoundListener *listener,
                                 float volume);

// Fills race control's engine sound hooks (create and free with the riders).
void engsnd_install_race_hooks(void);
