// datagen: the generator of the default game data set, run at build time.
// Shared pieces of its modules: the output folders, file writing that fails loudly,
// a seeded random sequence and smooth value noise. Everything here is deterministic:
// no clocks, no addresses, fixed seeds, fixed iteration order, so two runs write the
// same bytes. Units of the game (feet, radians). Single-threaded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Where the files go. Names given to the writers are data names without the "@",
// relative to one of these folders ("font.png", "stonebrook/terrain.hf").
struct DgOutput {
    std::string global;  // global assets (packed into zzzz.saf)
    std::string tracks;  // track folders (packed into their own archive)
};

// Full path of a name under a folder; the folders of the path are created.
std::string dg_path(const std::string &folder, const std::string &name);
// Writes bytes or a text; on failure prints the reason and marks the run failed.
bool dg_write_file(const std::string &path, const void *bytes, size_t count);
bool dg_write_text(const std::string &path, const std::string &text);
// printf into a std::string (C locale formatting, as the game reads it back).
std::string dg_format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Reports a failure (stderr) and marks the run failed; dg_failed tells the end.
void dg_fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool dg_failed(void);

// A small, fast, seeded random sequence (splitmix64).
struct DgRng {
    uint64_t state;
};
DgRng dg_rng(uint64_t seed);
uint32_t dg_next(DgRng *r);
float dg_uniform(DgRng *r);                    // [0, 1)
float dg_range(DgRng *r, float lo, float hi);  // [lo, hi)

// Smooth value noise in 2-D: lattice values hashed from the seed, quintic blend,
// about -1 .. 1. dg_fbm sums octaves (each twice the frequency, half the amplitude).
float dg_noise2(uint32_t seed, float x, float y);
float dg_fbm2(uint32_t seed, float x, float y, int octaves);
// Noise that repeats every `period` lattice cells in both directions (tiling textures).
float dg_noise2_tiled(uint32_t seed, float x, float y, int period);
float dg_fbm2_tiled(uint32_t seed, float x, float y, int period, int octaves);

inline float dg_clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline float dg_lerp(float a, float b, float t) { return a + (b - a) * t; }
inline float dg_smoothstep(float e0, float e1, float x)
{
    float t = dg_clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
constexpr float DG_PI = 3.14159265358979f;

// The modules, in the order the generator runs them.
void dg_fonts(const DgOutput &out);      // font sheets
void dg_hud(const DgOutput &out);        // tachometer, shifter, pitboard, title
void dg_sky(const DgOutput &out);        // sky faces, environment map, lens flares
void dg_particles(const DgOutput &out);  // roost
void dg_bikes(const DgOutput &out);      // bike parts, textures, shapes
void dg_riders(const DgOutput &out);     // rider body, head, plate, gear textures
void dg_props(const DgOutput &out);      // start gate, statues, billboards
void dg_sounds(const DgOutput &out);     // engine sound definitions
void dg_track_stonebrook(const DgOutput &out);
void dg_series(const DgOutput &out);              // the two example points series
void dg_track_test(const std::string &folder);    // the small test track, "testtrack"
void dg_icon(int size, const std::string &path);  // the desktop icon, size x size pixels
