// datagen: writes the default game data set.
//
//   datagen GLOBAL_DIR TRACK_DIR    the global assets into GLOBAL_DIR (zzzz.saf is packed
//                                   from it) and the default track into TRACK_DIR
//   datagen --fixtures DIR          the small test track "testtrack" into DIR
//   datagen --icon SIZE FILE        the desktop icon, SIZE x SIZE pixels (16..1024), as PNG
//
// Exit status 0 when every file was written, 1 otherwise.
#include "datagen.h"

#include "data/vfs.h"
#include "platform/tavi_log.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// Runs the generator from the command line and holds the helpers shared with the other sources:
// main picks a mode from the arguments, runs its generators and turns the outcome into the exit
// status. Output goes through dg_write_file, which reports trouble to dg_fail. A failure doesn't
// stop the run; it sets this flag, which is not cleared again and which main reads through
// dg_failed at the end. The random and noise functions depend on nothing but their arguments and
// the state passed in, so repeated runs draw the same values.
static bool s_failed = false;

void dg_fail(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("datagen: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
    s_failed = true;
}

bool dg_failed(void) { return s_failed; }

// Formats twice: the first pass has no buffer and only measures, the second fills the string. A
// va_list can't be walked twice, hence the copy. A formatting error (n < 0) gives an empty string.
std::string dg_format(const char *fmt, ...)
{
    va_list ap, copy;
    va_start(ap, fmt);
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string s(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) vsnprintf(s.data(), (size_t)n + 1, fmt, ap);
    va_end(ap);
    return s;
}

std::string dg_path(const std::string &folder, const std::string &name)
{
    std::filesystem::path p = std::filesystem::path(folder) / name;
    std::error_code ec;
    // The error is dropped here; a folder that couldn't be made shows up when the file in it is
    // opened for writing.
    std::filesystem::create_directories(p.parent_path(), ec);
    return p.string();
}

bool dg_write_file(const std::string &path, const void *bytes, size_t count)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        dg_fail("can't create '%s': %s", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = fwrite(bytes, 1, count, f) == count;
    // fclose flushes what is still buffered, so a full disk may only show here. It stands before
    // `&& ok` so that the file is closed even after a short write.
    ok = (fclose(f) == 0) && ok;
    if (!ok) dg_fail("can't write '%s'", path.c_str());
    return ok;
}

bool dg_write_text(const std::string &path, const std::string &text)
{
    return dg_write_file(path, text.data(), text.size());
}

DgRng dg_rng(uint64_t seed) { return DgRng{ seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull }; }

// A SplitMix64 step: the state advances by an odd constant and a mixed copy of it is returned,
// upper 32 bits only.
uint32_t dg_next(DgRng *r)
{
    uint64_t z = (r->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (uint32_t)((z ^ (z >> 31)) >> 32);
}

// Keeps 24 bits, which a float holds exactly, so the largest result is 16777215/16777216 and 1 is
// never returned.
float dg_uniform(DgRng *r) { return (float)(dg_next(r) >> 8) * (1.0f / 16777216.0f); }
float dg_range(DgRng *r, float lo, float hi) { return lo + (hi - lo) * dg_uniform(r); }

// Hashes a grid point to a fixed value in [-1, 1). The unsigned arithmetic wraps by definition, so
// negative coordinates work too.
static float lattice(uint32_t seed, int32_t x, int32_t y)
{
    uint32_t h = seed * 0x27d4eb2du ^ (uint32_t)x * 0x85ebca6bu ^ (uint32_t)y * 0xc2b2ae35u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return (float)(h >> 8) * (2.0f / 16777216.0f) - 1.0f;
}

static float quintic(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

static float noise_at(uint32_t seed, float x, float y, int period)
{
    float fx = floorf(x), fy = floorf(y);
    int32_t ix = (int32_t)fx, iy = (int32_t)fy;
    float tx = quintic(x - fx), ty = quintic(y - fy);
    int32_t x1 = ix + 1, y1 = iy + 1;
    if (period > 0) {
        // % keeps the sign of the dividend, so period is added back: with period 4, -1 becomes 3.
        // The right neighbour of 3 then wraps to 0, which makes the opposite edges meet.
        ix = ((ix % period) + period) % period;
        iy = ((iy % period) + period) % period;
        x1 = (ix + 1) % period;
        y1 = (iy + 1) % period;
    }
    float a = lattice(seed, ix, iy), b = lattice(seed, x1, iy);
    float c = lattice(seed, ix, y1), d = lattice(seed, x1, y1);
    return dg_lerp(dg_lerp(a, b, tx), dg_lerp(c, d, tx), ty);
}

float dg_noise2(uint32_t seed, float x, float y) { return noise_at(seed, x, y, 0); }
float dg_noise2_tiled(uint32_t seed, float x, float y, int period) { return noise_at(seed, x, y, period); }

// Each octave doubles the frequency and halves the weight, with its own seed so the layers differ.
// The final doubling makes a single octave equal plain noise; more octaves can exceed 1 in size
// (four stay within 1.875).
float dg_fbm2(uint32_t seed, float x, float y, int octaves)
{
    float sum = 0, amp = 0.5f, f = 1;
    for (int o = 0; o < octaves; o++) {
        sum += amp * noise_at(seed + (uint32_t)o * 101u, x * f, y * f, 0);
        f *= 2;
        amp *= 0.5f;
    }
    return sum * 2.0f;
}

float dg_fbm2_tiled(uint32_t seed, float x, float y, int period, int octaves)
{
    float sum = 0, amp = 0.5f;
    int f = 1;
    for (int o = 0; o < octaves; o++) {
        // The period grows with the frequency, so every octave repeats over the same distance:
        // with period 4, the second octave samples x * 2 and wraps at 8.
        sum += amp * noise_at(seed + (uint32_t)o * 101u, x * (float)f, y * (float)f, period * f);
        f *= 2;
        amp *= 0.5f;
    }
    return sum * 2.0f;
}

// The game's writers go through the data layer; point it at the output so that it
// never reads or writes the user's home folder, and send its log beside the output.
static void quiet_data_layer(const std::string &folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string abs = std::filesystem::absolute(folder, ec).string();
    setenv("SK_HOME", abs.c_str(), 1);
    setenv("XDG_DATA_HOME", (abs + "/.no-home").c_str(), 1);
    // Appended to the folder's own name: "out/track" logs to "out/track.log", next to the folder
    // and not in it.
    setenv("TAVI_LOGFILE", (abs + ".log").c_str(), 1);
    vfs_reset_for_test();
}

int main(int argc, char **argv)
{
    // printf takes its decimal point from the locale; "C" keeps it a dot in the text formats.
    setlocale(LC_ALL, "C");
    if (argc == 3 && strcmp(argv[1], "--fixtures") == 0) {
        quiet_data_layer(argv[2]);
        dg_track_test(argv[2]);
    } else if (argc == 4 && strcmp(argv[1], "--icon") == 0 && atoi(argv[2]) >= 16 && atoi(argv[2]) <= 1024) {
        dg_icon(atoi(argv[2]), argv[3]);
    } else if (argc == 3 && argv[1][0] != '-') {
        DgOutput out{ argv[1], argv[2] };
        // Must come before the generators, whose writers use the data layer.
        quiet_data_layer(out.tracks);
        dg_fonts(out);
        dg_hud(out);
        dg_sky(out);
        dg_particles(out);
        dg_bikes(out);
        dg_riders(out);
        dg_props(out);
        dg_sounds(out);
        dg_track_stonebrook(out);
        dg_series(out);
    } else {
        fprintf(stderr,
                "usage: datagen GLOBAL_DIR TRACK_DIR | datagen --fixtures DIR | datagen --icon SIZE FILE\n");
        return 2;
    }
    return dg_failed() ? 1 : 0;
}
