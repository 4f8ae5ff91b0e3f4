// tile: the tileinfo and texturelist readers and the transition descriptors.
#include "terrain/tile.h"
#include "terrain/track.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/vfs.h"
#include "data/vfs_warn.h"
#include "util/con.h"
#include "util/mem.h"
#include "terrain/terrain.h"
#include "data/tex.h"
#include "util/vec3.h"

// Reads a track's ground types from text into the tile tables of the Terrain record, and works out
// which types are blends of two others. Both readers clear the old tiles, gather one type at a
// time in a TileBuild, and append it with build_commit, which sorts the curves and hands over the
// name. A tileinfo type spans several lines closed by "addtile", while in a texturelist each line
// is a whole type. Transitions are computed last, from the finished name list. Pictures come from
// the image or texture cache, depending on the render method, which must therefore be set before
// parsing.
void terrain_roost_defaults(RoostType *r, uint32_t texture)
{
    memset(r, 0, sizeof *r);
    // A slot with defaults is still an empty one; a reader has to set the kind before it counts as
    // an emitter.
    r->kind = ROOST_NONE;
    r->texture = texture;
    r->count = 10;
    r->dig = 1;
    r->slip_threshold = 4;
    r->slow_angle = PI_F / 2;
    // This is pi / 16, or 11.25 degrees, against the 90 degrees of slow_angle.
    r->fast_angle = 0.19634955f;
    r->slow_speed = 0;
    r->fast_speed = 64;
    r->size = 0.25f;
    r->grow = 4;
    r->drag = 0.5f;
    r->vscale = 1;
    r->randomize = 15;
    r->r = r->g = r->b = r->a = 255;
    r->fade_r = r->fade_g = r->fade_b = 0;
    // At -2 per tick, an alpha of 255 takes 128 ticks to run out.
    r->fade_a = -2;
}

// ---- Transitions -----------------------------------------------------------------------

// The file name without a leading "@" and without its folders.
static const char *file_part(const char *name)
{
    // Types without a name are null in the list; the empty string lets the callers search them
    // like the rest.
    if (!name) return "";
    if (*name == '@') name++;
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// Index of the first listed name whose part before the "." equals text[0 .. len).
static int32_t find_stem(const char *text, size_t len, const char *const *names, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        const char *n = file_part(names[i]);
        const char *dot = strchr(n, '.');
        const size_t stem = dot ? (size_t)(dot - n) : strlen(n);
        // Comparing the lengths first keeps "grass" from matching "grassland", and keeps memcmp
        // inside the name.
        if (stem == len && memcmp(n, text, len) == 0) return i;
    }
    return -1;
}

// Splits the file name at its dashes into base, other and corner bits. With grass.png as type 2
// and dirt.png as type 5, "@grass-dirt-1010.png" gives 2 << 16 | 5 << 8 | 10 = 132362. The
// searched text never holds a dash, so only names without one in their stem can match, and another
// transition tile is never taken as a base.
int32_t terrain_tile_transition(const char *name, const char *const *names, int32_t count)
{
    // Folders are cut off before the dash is looked for, so a dash in a folder name does not make
    // a transition.
    const char *n = file_part(name);
    const char *dash = strchr(n, '-');
    if (!dash) return -1;
    const int32_t base = find_stem(n, (size_t)(dash - n), names, count);
    if (base < 0) return -1;
    const char *second = dash + 1;
    const char *dash2 = strchr(second, '-');
    if (dash2) {
        const int32_t other = find_stem(second, (size_t)(dash2 - second), names, count);
        if (other >= 0) {
            const char *bits = dash2 + 1;
            int32_t corners = 0;
            const char *dot = strchr(bits, '.');
            const size_t len = dot ? (size_t)(dot - bits) : strlen(bits);
            // Bits that are not exactly four digits of 0 or 1 leave corners at 0, but the
            // descriptor still names both grounds.
            if (len == 4) {
                for (int k = 0; k < 4; k++) {
                    if (bits[k] != '0' && bits[k] != '1') {
                        corners = 0;
                        break;
                    }
                    // The first digit ends up in the highest bit: "0110" becomes 6.
                    corners = corners << 1 | (bits[k] - '0');
                }
            }
            return base << 16 | other << 8 | corners;
        }
    }
    // A variant such as "grass-alt1.png" counts as its base blended with itself, so it shares the
    // descriptor of the plain tile.
    if (strncmp(second, "alt", 3) == 0 && second[3] >= '0' && second[3] <= '9') return base << 16 | base << 8;
    // Reached when the base is listed but the second part is neither a listed ground followed by
    // another dash nor "alt" with a digit. The value differs from -1 so that
    // terrain_compute_transitions stores it unchanged.
    return -256;
}

void terrain_compute_transitions(Terrain *t)
{
    for (int32_t i = 0; i < t->tile_type_count; i++) {
        const int32_t d = t->tile_name[i]
                              ? terrain_tile_transition(t->tile_name[i], t->tile_name, t->tile_type_count)
                              : -1;
        // A plain tile blends with itself: type 3 gets 3 << 16 | 3 << 8 = 197376. Indexes stay
        // below TILE_TYPE_MAX, so each fits its 8 bits.
        t->transition[i] = d == -1 ? (i << 16 | i << 8) : d;
    }
}

// ---- The tile being built --------------------------------------------------------------

struct TileBuild {
    float friction_value[TILE_CURVE_POINTS];
    float friction_speed[TILE_CURVE_POINTS];
    float roll_resist[TILE_CURVE_POINTS][2];
    float roll_speed[TILE_CURVE_POINTS];
    // How many points and emitters the file has given so far, which is also the next index to
    // fill. The default point set by build_reset is not counted, so the first given point
    // overwrites it.
    int32_t friction_points, roll_points, roosts;
    RoostType roost[TILE_ROOST_SLOTS];
    uint32_t texture;
    uint8_t *image;
    int32_t image_width, image_height;
    char *name;
};

static void build_reset(TileBuild *b, uint32_t roost_texture)
{
    free(b->name);
    memset(b, 0, sizeof *b);
    for (int k = 0; k < TILE_CURVE_POINTS; k++) {
        b->friction_value[k] = 1;
        b->roll_resist[k][0] = 5;
        b->roll_resist[k][1] = 15;
    }
    // Only the first speed is set. The zeros after it end the curve, so a type without given
    // points has a single point at 1 ft/s.
    b->friction_speed[0] = 1;
    b->roll_speed[0] = 1;
    for (RoostType &r : b->roost) terrain_roost_defaults(&r, roost_texture);
}

// Loads the picture of a tile: the cached image (method 1) or the texture.
static void build_texture(Terrain *t, TileBuild *b, const char *name)
{
    free(b->name);
    // The name is kept even when the picture is refused or fails to load, since transitions are
    // found by name.
    b->name = mem_strdup_or_die(name);
    b->texture = 0;
    b->image = nullptr;
    b->image_width = b->image_height = 0;
    if (!vfs_data_name_is_safe(name)) return;
    if (t->render_method == GROUND_RENDER_SOFTWARE) {
        if (!img_load_cached(name, &b->image, &b->image_width, &b->image_height)) {
            b->image = nullptr;
            b->image_width = b->image_height = 0;
        }
    } else {
        b->texture = tex_load(name);
    }
}

static uint32_t load_texture(const char *name) { return vfs_data_name_is_safe(name) ? tex_load(name) : 0; }

// Sorts the given points of a curve by speed (stable), values moving with them.
static void sort_curve(float *speed, float *values, int stride, int32_t points)
{
    for (int32_t i = 1; i < points; i++) {
        for (int32_t j = i; j > 0 && speed[j - 1] > speed[j]; j--) {
            float s = speed[j];
            speed[j] = speed[j - 1];
            speed[j - 1] = s;
            for (int c = 0; c < stride; c++) {
                float v = values[j * stride + c];
                values[j * stride + c] = values[(j - 1) * stride + c];
                values[(j - 1) * stride + c] = v;
            }
        }
    }
}

// Appends the built type to the tables. The caller must have checked that tile_type_count is below
// TILE_TYPE_MAX, as there is no check here.
static void build_commit(Terrain *t, TileBuild *b)
{
    const int32_t i = t->tile_type_count++;
    // Only the given points are sorted. Including the unused zeros would move them to the front,
    // where they would end the curve at once.
    sort_curve(b->friction_speed, b->friction_value, 1, b->friction_points);
    sort_curve(b->roll_speed, &b->roll_resist[0][0], 2, b->roll_points);
    memcpy(t->friction_value[i], b->friction_value, sizeof b->friction_value);
    memcpy(t->friction_speed[i], b->friction_speed, sizeof b->friction_speed);
    memcpy(t->roll_resist[i], b->roll_resist, sizeof b->roll_resist);
    memcpy(t->roll_resist_speed[i], b->roll_speed, sizeof b->roll_speed);
    memcpy(t->roost[i], b->roost, sizeof b->roost);
    t->tile_texture[i] = b->texture;
    t->tile_image[i] = b->image;
    t->tile_image_width[i] = b->image_width;
    t->tile_image_height[i] = b->image_height;
    free(t->tile_name[i]);
    t->tile_name[i] = b->name;
    // The Terrain owns the name now; without this the next build_reset would free it.
    b->name = nullptr;
}

// ---- Roost parameters ------------------------------------------------------------------

static int is_roost_separator(char c)
{
    return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
}

// A finite number at the start of text; 0 when none can be read.
static int read_number(const char *text, double *out)
{
    char *end;
    const double v = strtod(text, &end);
    // Text after the number is ignored, so "12abc" reads as 12, while "nan" and "inf" are refused.
    if (end == text || !std::isfinite(v)) return 0;
    *out = v;
    return 1;
}

// The integer part of a number, wrapped into 32 bits as the runtime's conversion of an
// in-range value would give; out-of-range values keep their low bits.
static int64_t integer_part(double v)
{
    v = std::trunc(v);
    // Converting a double outside the int64 range is undefined, so such values give 0 before the
    // cast.
    if (std::fabs(v) >= 9.2e18) return 0;
    return (int64_t)v;
}

// The kind decides how a value is read and how wide the write is: four bytes for P_FLOAT, one for
// P_COLOUR and P_FADE. It must match the type of the field at the row's offset.
enum { P_TEXTURE, P_SPLASH, P_FLOAT, P_COLOUR, P_FADE };
struct RoostParam {
    const char *prefix;
    int kind;
    size_t offset;  // field inside RoostType
    const char *warning;
};
#define ROOST_FIELD(f) offsetof(RoostType, f)
// Each prefix includes its "=" and is compared from the start of the word, so "r=" cannot catch
// "fade_r=" and the order of rows does not matter. Texture and splash do not use their offset.
static const RoostParam s_roost_params[] = {
    { "texture=", P_TEXTURE, 0, nullptr },
    { "splash=", P_SPLASH, 0, nullptr },
    { "count=", P_FLOAT, ROOST_FIELD(count), "tileinfo warning: bad count\n" },
    { "dig=", P_FLOAT, ROOST_FIELD(dig), "tileinfo warning: bad dig\n" },
    { "slip_threshold=", P_FLOAT, ROOST_FIELD(slip_threshold), "tileinfo warning: bad slip_threshold\n" },
    { "slow_angle=", P_FLOAT, ROOST_FIELD(slow_angle), "tileinfo warning: bad slow_angle\n" },
    { "fast_angle=", P_FLOAT, ROOST_FIELD(fast_angle), "tileinfo warning: bad fast_angle\n" },
    { "slow_speed=", P_FLOAT, ROOST_FIELD(slow_speed), "tileinfo warning: bad slow_speed\n" },
    { "fast_speed=", P_FLOAT, ROOST_FIELD(fast_speed), "tileinfo warning: bad fast_speed\n" },
    { "size=", P_FLOAT, ROOST_FIELD(size), "tileinfo warning: bad size\n" },
    { "grow=", P_FLOAT, ROOST_FIELD(grow), "tileinfo warning: bad grow\n" },
    { "drag=", P_FLOAT, ROOST_FIELD(drag), "tileinfo warning: bad drag\n" },
    { "vscale=", P_FLOAT, ROOST_FIELD(vscale), "tileinfo warning: bad vscale\n" },
    { "randomize=", P_FLOAT, ROOST_FIELD(randomize), "tileinfo warning: bad randomize\n" },
    { "r=", P_COLOUR, ROOST_FIELD(r), "tileinfo warning: bad r\n" },
    { "g=", P_COLOUR, ROOST_FIELD(g), "tileinfo warning: bad g\n" },
    { "b=", P_COLOUR, ROOST_FIELD(b), "tileinfo warning: bad b\n" },
    { "a=", P_COLOUR, ROOST_FIELD(a), "tileinfo warning: bad a\n" },
    { "fade_r=", P_FADE, ROOST_FIELD(fade_r), "tileinfo warning: bad fade_r\n" },
    { "fade_g=", P_FADE, ROOST_FIELD(fade_g), "tileinfo warning: bad fade_g\n" },
    { "fade_b=", P_FADE, ROOST_FIELD(fade_b), "tileinfo warning: bad fade_b\n" },
    { "fade_a=", P_FADE, ROOST_FIELD(fade_a), "tileinfo warning: bad fade_a\n" },
};

// Unknown words of one tileinfo reading: the first few are named, the rest counted.
static VfsWarnCap s_tileinfo_warnings;

static void roost_param(RoostType *r, const char *token)
{
    for (const RoostParam &p : s_roost_params) {
        const size_t n = strlen(p.prefix);
        if (strncmp(token, p.prefix, n) != 0) continue;
        const char *value = token + n;
        uint8_t *field = (uint8_t *)r + p.offset;
        double v = 0;
        int got = p.kind == P_TEXTURE ? 1 : read_number(value, &v);
        // A float field takes only what a float holds: 1e39 is a finite double but
        // would be stored as infinity.
        if (got && p.kind == P_FLOAT && !std::isfinite((float)v)) got = 0;
        if (!got && p.warning) con_print(p.warning);
        switch (p.kind) {
        case P_TEXTURE: r->texture = load_texture(value); break;
        case P_SPLASH:
            // "splash=0" or an unreadable number leaves the kind as it was, which is dirt when
            // called from the tileinfo reader, and prints no warning.
            if (got && v != 0) r->kind = ROOST_SPLASH;
            break;
        // A bad number stores 0 and does not keep the default; the colour and fade cases do the
        // same.
        case P_FLOAT: *(float *)field = got ? (float)v : 0.0f; break;
        // Only the low 8 bits are kept: 300 becomes 44 and -1 becomes 255.
        case P_COLOUR: *field = got ? (uint8_t)(integer_part(v) & 255) : 0; break;
        // The file's fade is 128 times the stored change per tick, cut toward zero: -256 gives -2,
        // and 100 gives 0.
        case P_FADE: *(int8_t *)field = got ? (int8_t)(uint8_t)(integer_part(v * 0.0078125) & 255) : 0; break;
        }
        return;
    }
    vfs_warn(&s_tileinfo_warnings, "tileinfo warning: unknown roost parameter '%.40s'\n", token);
}

// Splits the arguments into words and applies each in turn, so a repeated parameter takes its last
// value. Quotes are dropped but keep blanks inside a word: texture="@my dust.png" arrives as one
// word. An unclosed quote runs to the end of the line.
static void parse_roost(RoostType *r, const char *args)
{
    char token[1024];
    const char *p = args;
    for (;;) {
        while (*p && is_roost_separator(*p)) p++;
        if (!*p) return;
        size_t n = 0;
        while (*p && !is_roost_separator(*p)) {
            if (*p == '"') {
                p++;
                while (*p && *p != '"') {
                    if (n < sizeof token - 1) token[n++] = *p;
                    p++;
                }
                if (*p == '"') p++;
            } else {
                if (n < sizeof token - 1) token[n++] = *p;
                p++;
            }
        }
        token[n] = 0;
        roost_param(r, token);
    }
}

// ---- tileinfo ------------------------------------------------------------------------------

static int is_line_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

static void clear_tiles(Terrain *t)
{
    // Goes over all slots, not just the counted ones, so no old name is leaked. Curves and
    // emitters stay as they are, because build_commit overwrites them for each type it adds.
    for (int32_t i = 0; i < TILE_TYPE_MAX; i++) {
        free(t->tile_name[i]);
        t->tile_name[i] = nullptr;
        t->tile_texture[i] = 0;
        t->tile_image[i] = nullptr;
        t->tile_image_width[i] = t->tile_image_height[i] = 0;
    }
    t->tile_type_count = 0;
}

int terrain_parse_tileinfo(Terrain *t, VFile *f)
{
    clear_tiles(t);
    const uint32_t roost_texture = load_texture("@roost.png");
    TileBuild b = {};
    build_reset(&b, roost_texture);
    char line[1024];
    int too_long;
    // The count is tested before reading, so nothing after the last type that fits is read. A
    // cancelled load also ends here, with the types committed so far kept.
    while (t->tile_type_count < TILE_TYPE_MAX && !track_load_cancelled() &&
           vfs_gets_line(f, line, sizeof line, &too_long)) {
        if (too_long) {
            vfs_warn(&s_tileinfo_warnings,
                     "tileinfo warning: a line longer than %d bytes is "
                     "skipped\n",
                     (int)sizeof line - 1);
            continue;
        }
        char *p = line;
        while (*p && is_line_space(*p)) p++;
        if (!*p) continue;
        char *word = p;
        while (*p && !is_line_space(*p)) p++;
        // The character that ended the word is remembered before it is overwritten. If it was
        // already the end of the string, arg must stay there and not step past it.
        const char end = *p;
        *p = 0;
        char *arg = p;
        if (end) {
            arg = p + 1;
            while (*arg == ' ' || *arg == '\t') arg++;
        }
        arg[strcspn(arg, "\r\n")] = 0;

        if (!strcmp(word, "texture")) {
            build_texture(t, &b, arg);
        } else if (!strcmp(word, "friction")) {
            float v, s;
            // The scanner accepts "nan" and "inf", so the count of numbers read is not enough.
            if (sscanf(arg, "%f %f", &v, &s) != 2 || !std::isfinite(v) || !std::isfinite(s)) {
                con_print("tileinfo warning: bad friction parameters\n");
            } else if (b.friction_points >= TILE_CURVE_POINTS) {
                con_print("tileinfo warning: too many friction points\n");
            } else {
                b.friction_value[b.friction_points] = v < 0 ? 0 : v;
                // A speed of 0 marks the end of a curve, so given speeds are raised to the
                // smallest positive one allowed.
                b.friction_speed[b.friction_points] = s < TILE_MIN_SPEED ? TILE_MIN_SPEED : s;
                b.friction_points++;
            }
        } else if (!strcmp(word, "roll_resist")) {
            float a, c, s;
            if (sscanf(arg, "%f %f %f", &a, &c, &s) != 3 || !std::isfinite(a) || !std::isfinite(c) ||
                !std::isfinite(s)) {
                con_print("tileinfo warning: bad roll_resist parameters\n");
            } else if (b.roll_points >= TILE_CURVE_POINTS) {
                con_print("tileinfo warning: too many roll_resist points\n");
            } else {
                b.roll_resist[b.roll_points][0] = a < 0 ? 0 : a;
                b.roll_resist[b.roll_points][1] = c < 0 ? 0 : c;
                b.roll_speed[b.roll_points] = s < TILE_MIN_SPEED ? TILE_MIN_SPEED : s;
                b.roll_points++;
            }
        } else if (!strcmp(word, "roost")) {
            if (b.roosts >= TILE_ROOST_SLOTS) {
                con_print("tileinfo warning: too many roost types\n");
            } else {
                RoostType *r = &b.roost[b.roosts++];
                terrain_roost_defaults(r, roost_texture);
                // Set before the arguments are read, so that "splash=" can still change it.
                r->kind = ROOST_DIRT;
                parse_roost(r, arg);
            }
        } else if (!strcmp(word, "addtile")) {
            build_commit(t, &b);
            // Starts the next type from the defaults; nothing carries over from the one just
            // added.
            build_reset(&b, roost_texture);
        } else {
            vfs_warn(&s_tileinfo_warnings, "tileinfo warning: Unknown identifier '%.950s'\n", word);
        }
    }
    vfs_warn_end(&s_tileinfo_warnings, "tileinfo");
    // A type not closed by "addtile" is dropped, and its name is freed here.
    free(b.name);
    // Done after the whole file, as a transition may name a ground that is listed later.
    terrain_compute_transitions(t);
    return 1;
}

// ---- texturelist ---------------------------------------------------------------------------

int terrain_parse_texturelist(Terrain *t, VFile *f)
{
    clear_tiles(t);
    const uint32_t roost_texture = load_texture("@roost.png");
    TileBuild b = {};
    char line[1024];
    int too_long;
    static VfsWarnCap long_lines;
    while (t->tile_type_count < TILE_TYPE_MAX && !track_load_cancelled() &&
           vfs_gets_line(f, line, sizeof line, &too_long)) {
        if (too_long) {
            vfs_warn(&long_lines,
                     "texturelist warning: a line longer than %d bytes is "
                     "skipped\n",
                     (int)sizeof line - 1);
            continue;
        }
        char *p = line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') p++;
        if (!*p) continue;
        float friction, a, c;
        int used = 0;
        const char *name = p;
        // The three numbers are optional. For "0.9 4 12 dirt.png" the scan sets used to 9, where
        // the name starts; %n is not counted in the result of 3.
        if (sscanf(p, "%f %f %f %n", &friction, &a, &c, &used) == 3 && used > 0 && std::isfinite(friction) &&
            std::isfinite(a) && std::isfinite(c)) {
            name = p + used;
        } else {
            // A failed scan may have filled some of the numbers already, so all three are set
            // again and the whole line is taken as the name.
            friction = 1;
            a = 5;
            c = 15;
        }
        // Room for a full line plus the "@", so the name is not cut.
        char data_name[1040];
        snprintf(data_name, sizeof data_name, "@%s", name);
        size_t n = strlen(data_name);
        if (n > 0 && data_name[n - 1] == '\n') data_name[--n] = 0;
        if (n > 0 && data_name[n - 1] == '\r') data_name[--n] = 0;

        build_reset(&b, roost_texture);
        // Fills only the first point, whose speed of 1 comes from build_reset. The point counts
        // stay 0, so the sort in build_commit does nothing.
        b.friction_value[0] = friction < 0 ? 0 : friction;
        b.roll_resist[0][0] = a < 0 ? 0 : a;
        b.roll_resist[0][1] = c < 0 ? 0 : c;
        // The older format has no emitter settings: each type gets one default dirt emitter and
        // three empty slots.
        b.roost[0].kind = ROOST_DIRT;
        build_texture(t, &b, data_name);
        build_commit(t, &b);
    }
    vfs_warn_end(&long_lines, "texturelist");
    free(b.name);
    terrain_compute_transitions(t);
    return 1;
}
