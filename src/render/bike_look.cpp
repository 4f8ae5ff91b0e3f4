// bike_look: the part models, textures with their normal and specular maps and the
// number plate of each rider slot's bike, with the fall-backs to the definition's own
// files.
#include "render/bike_look.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/model.h"
#include "data/tex.h"
#include "physics/bike.h"
#include "platform/glcaps.h"
#include "race/race.h"
#include "util/con.h"
#include "util/mem.h"
#include "util/vec3.h"

// Keeps one drawing record per rider slot and fills it from the bike that sits there. Making a
// look loads the four textures first, then the part models their names select. A set that cannot
// be shown is then swapped for the definition's own, and only after that are the plate colours
// read and the normal and specular maps searched, so both follow the swap. Drawing asks by bike
// and gets a record only while the stored id matches. Race control reaches creation and freeing
// through race_hooks.
static BikeLook s_looks[MAX_RIDERS];

// The variant word runs from the first hyphen of the texture's file name up to the second, so a
// name with a single hyphen has no variant. The search starts after the last slash, so hyphens in
// folder names do not count.
char *bike_look_variant_model_name(const char *path, const char *texture_name, const char *ext)
{
    if (!path || !texture_name || !ext) return nullptr;
    const char *dot = strrchr(path, '.');
    // A last dot with a slash after it belongs to a folder name, which means the path has no
    // extension to replace.
    if (!dot || strchr(dot, '/')) return nullptr;
    const char *base = strrchr(texture_name, '/');
    base = base ? base + 1 : texture_name;
    const char *first = strchr(base, '-');
    if (!first) return nullptr;
    const char *second = strchr(first + 1, '-');
    if (!second) return nullptr;
    // For "@tcf450_frame.zm" and "@tcf450-acme-red.png", stem is 13, word is 5 ("-acme") and tail
    // is 3, so 22 bytes are allocated with the terminator.
    size_t stem = (size_t)(dot - path), word = (size_t)(second - first), tail = strlen(ext);
    char *out = (char *)mem_alloc_or_die(stem + word + tail + 1);
    memcpy(out, path, stem);
    memcpy(out + stem, first, word);
    memcpy(out + stem + word, ext, tail + 1);
    return out;
}

// A variant texture names its own part models: "@x-acme-red.png" asks for
// "@part-acme.zm", first beside the part, then in the texture's folder.
ModelPart *bike_look_load_part_model(const char *path, const char *texture_name, int warn)
{
    char *variant = texture_name ? bike_look_variant_model_name(path, texture_name, ".zm") : nullptr;
    if (!variant) {
        ModelPart *m = path ? model_load(path) : nullptr;
        if (!m && warn) con_printf("Warning: Can't load %.900s", path ? path : "(null)");
        return m;
    }
    // Once the texture names a variant, the plain part is not tried here. When neither place has
    // the file the result is null, and make_look decides whether the whole set gives way.
    ModelPart *m = model_load(variant);
    if (!m) {
        const char *slash = strrchr(texture_name, '/');
        if (slash) {
            const char *file = strrchr(variant, '/');
            // A leading '@' is dropped because the texture's folder brings its own prefix: part
            // "@part.zm" with texture "@bikes/x-acme-red.png" gives "@part-acme.zm" first, then
            // "@bikes/part-acme.zm".
            file = file ? file + 1 : (variant[0] == '@' ? variant + 1 : variant);
            size_t folder = (size_t)(slash + 1 - texture_name), n = strlen(file);
            char *second = (char *)mem_alloc_or_die(folder + n + 1);
            memcpy(second, texture_name, folder);
            memcpy(second + folder, file, n + 1);
            m = model_load(second);
            if (!m && warn) con_printf("Warning: Can't load %.450s or %.450s", variant, second);
            free(second);
        } else if (warn) {
            con_printf("Warning: Can't load %.900s", variant);
        }
    }
    free(variant);
    return m;
}

// name with its extension (from the last '.') replaced by suffix, as a new string.
static char *replace_extension(const char *name, const char *suffix)
{
    // A name without a dot keeps its full length and simply gains the suffix.
    const char *dot = strrchr(name, '.');
    size_t stem = dot ? (size_t)(dot - name) : strlen(name), n = strlen(suffix);
    char *out = (char *)mem_alloc_or_die(stem + n + 1);
    memcpy(out, name, stem);
    memcpy(out + stem, suffix, n + 1);
    return out;
}

// Tries all three suffixes on name before the first one on fallback, so a map made for the worn
// texture wins over a shared one. A null name is skipped.
static uint32_t find_map(const char *name, const char *fallback, const char *const suffixes[3],
                         int units_needed)
{
    // The unit count matters only when fragment shaders are present; without them the search goes
    // ahead whatever texture_units says.
    if (gl_caps.has_fragment_shader && texture_units < units_needed) return 0;
    const char *names[2] = { name, fallback };
    for (const char *base : names) {
        if (!base) continue;
        for (int i = 0; i < 3; i++) {
            char *candidate = replace_extension(base, suffixes[i]);
            uint32_t id = tex_load(candidate);
            free(candidate);
            if (id) return id;
        }
    }
    return 0;
}

// "@x-acme-red.png" is looked up as "@x-acme-red_norm.seq", then .png, then .ppm. With fragment
// shaders this needs two texture units, the specular search three.
uint32_t bike_look_find_normal_map(const char *name, const char *fallback)
{
    static const char *const suffixes[3] = { "_norm.seq", "_norm.png", "_norm.ppm" };
    return find_map(name, fallback, suffixes, 2);
}

uint32_t bike_look_find_specular_map(const char *name, const char *fallback)
{
    static const char *const suffixes[3] = { "_spec.seq", "_spec.png", "_spec.ppm" };
    return find_map(name, fallback, suffixes, 3);
}

static void load_bike_models(BikeLook *l, const BikeDef *d, const char *tex)
{
    l->frame_model = bike_look_load_part_model(d->frame_model, tex, 1);
    l->side_plates_model = bike_look_load_part_model(d->side_plates_model, tex, 1);
    l->fork_upper_model = bike_look_load_part_model(d->fork_upper_model, tex, 1);
    l->front_plate_model = bike_look_load_part_model(d->front_plate_model, tex, 1);
    l->fork_lower_model = bike_look_load_part_model(d->fork_lower_model, tex, 1);
    l->swingarm_model = bike_look_load_part_model(d->swingarm_model, tex, 1);
}

static void load_wheel_models(BikeLook *l, const BikeDef *d, const char *tex)
{
    l->front_wheel_model = bike_look_load_part_model(d->front_wheel_model, tex, 1);
    l->rear_wheel_model = bike_look_load_part_model(d->rear_wheel_model, tex, 1);
}

// The rider's plate and the first-person body load without a warning when absent; only the full
// body warns.
static void load_rider_models(BikeLook *l, const BikeDef *d, const char *tex)
{
    l->rider_plate_model = bike_look_load_part_model(d->rider_plate_model, tex, 0);
    l->rider_body_model = bike_look_load_part_model(d->rider_body_model, tex, 1);
    l->rider_body_fp_model = bike_look_load_part_model(d->rider_body_fp_model, tex, 0);
}

static void load_helmet_model(BikeLook *l, const BikeDef *d, const char *tex)
{
    l->helmet_model = bike_look_load_part_model(d->helmet_model, tex, 1);
}

// "[numberbackground:r,g,b]" style colour in the texture's text, each 0..1 (a value
// that is not finite counts as 0); unchanged unless all three parse.
static void read_plate_colour(const char *text, const char *key, uint8_t colour[3])
{
    const char *at = text ? strstr(text, key) : nullptr;
    if (!at) return;
    float c[3];
    // The key ends in its colon, so the scan starts at the first number. Parsing into a local
    // array leaves the caller's colour whole when fewer than three values are read.
    if (sscanf(at + strlen(key), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return;
    // The finite test comes before the clamp, so an infinite value gives 0 and not 255. The
    // product is truncated: 0.5 becomes 127.
    for (int i = 0; i < 3; i++) colour[i] = (uint8_t)((std::isfinite(c[i]) ? clamp01(c[i]) : 0.0f) * 255.0f);
}

static void find_maps(BikeLookTexture *t, const char *used, const char *default_name)
{
    if (!used) used = default_name;
    // The ".foo" extension is only a placeholder, since the map search replaces it: default
    // "@x.png" worn as "@x-acme-red.png" gives "@x-acme.foo", searched as "@x-acme_norm.seq" and
    // so on.
    char *variant = bike_look_variant_model_name(default_name, used, ".foo");
    if (variant) {
        t->normal_map = bike_look_find_normal_map(used, variant);
        t->specular_map = bike_look_find_specular_map(used, variant);
        free(variant);
    } else {
        t->normal_map = bike_look_find_normal_map(used, default_name);
        t->specular_map = bike_look_find_specular_map(used, default_name);
    }
}

// One of the four textures: its texture, its part models and what makes it unusable
// (the texture did not load or a key model is missing).
struct Wear {
    // Index into the bike's texture_names, also passed on when the default is put in its place.
    int kind;
    BikeLookTexture *texture;
    void (*load_models)(BikeLook *l, const BikeDef *d, const char *tex);
    bool (*shown)(const BikeLook *l);
};

// Only the frame is essential: a paint whose fork, swingarm or plate models are missing is kept,
// and those pointers stay null.
static bool bike_shown(const BikeLook *l) { return l->bike_tex.texture && l->frame_model; }
static bool wheels_shown(const BikeLook *l)
{
    return l->wheel_tex.texture && l->front_wheel_model && l->rear_wheel_model;
}
static bool gear_shown(const BikeLook *l) { return l->gear_tex.texture && l->rider_body_model; }
static bool helmet_shown(const BikeLook *l) { return l->helmet_tex.texture && l->helmet_model; }

static void make_look(BikeLook *l, Bike *bike)
{
    const BikeDef *d = &bike->def;
    *l = BikeLook{};
    l->bike_id = bike->id;
    // In the order the textures and models were always loaded: the caches keep that
    // order, and the collection pass follows it.
    const Wear wears[BIKE_TEXTURE_KINDS] = {
        { BIKE_TEXTURE_BIKE, &l->bike_tex, load_bike_models, bike_shown },
        { BIKE_TEXTURE_WHEELS, &l->wheel_tex, load_wheel_models, wheels_shown },
        { BIKE_TEXTURE_GEAR, &l->gear_tex, load_rider_models, gear_shown },
        { BIKE_TEXTURE_HELMET, &l->helmet_tex, load_helmet_model, helmet_shown },
    };
    for (const Wear &w : wears) w.texture->texture = tex_load(bike->texture_names[w.kind]);
    for (const Wear &w : wears) w.load_models(l, d, bike->texture_names[w.kind]);

    // A paint that did not load, or whose models are missing, gives way to the
    // definition's own files.
    for (const Wear &w : wears) {
        const char *worn = bike->texture_names[w.kind], *own = bike_default_texture_name(bike, w.kind);
        // Nothing is swapped when the set is complete, when either name is missing, or when the
        // worn texture already is the default, as loading the same names again would gain nothing.
        if (w.shown(l) || !worn || !own || strcmp(worn, own) == 0) continue;
        bike_wear_default_texture(bike, w.kind);
        // The earlier texture and model pointers are just overwritten; their caches own them, so
        // there is nothing to free here.
        w.texture->texture = tex_load(own);
        w.load_models(l, d, own);
    }

    uint8_t background[3] = { 255, 255, 255 }, foreground[3] = { 0, 0, 0 };
    // The text comes from the texture now in use, so after a swap the plate takes the colours of
    // the definition's texture. Without text or a key, the white and black set above remain.
    const char *text = l->bike_tex.texture ? tex_text(l->bike_tex.texture) : nullptr;
    read_plate_colour(text, "[numberbackground:", background);
    read_plate_colour(text, "[numberforeground:", foreground);
    l->plate_texture = tex_create_number_plate(bike_get_number(bike), BIKE_LOOK_PLATE_SIZE,
                                               BIKE_LOOK_PLATE_SIZE, foreground, background);

    find_maps(&l->bike_tex, bike->texture_names[BIKE_TEXTURE_BIKE], d->bike_texture);
    find_maps(&l->wheel_tex, bike->texture_names[BIKE_TEXTURE_WHEELS], d->wheel_texture);
    find_maps(&l->helmet_tex, bike->texture_names[BIKE_TEXTURE_HELMET], d->helmet_texture);
    find_maps(&l->gear_tex, bike->texture_names[BIKE_TEXTURE_GEAR], d->gear_texture);
}

BikeLook *bike_look_at(int32_t slot) { return slot >= 0 && slot < MAX_RIDERS ? &s_looks[slot] : nullptr; }

void bike_look_free(int32_t slot)
{
    BikeLook *l = bike_look_at(slot);
    if (!l) return;
    // The plate is the one resource the look owns. Models and textures are merely forgotten, and
    // the cleared bike_id marks the slot as empty.
    tex_free_number_plate(l->plate_texture);
    *l = BikeLook{};
}

void bike_look_create(int32_t slot, Bike *bike)
{
    BikeLook *l = bike_look_at(slot);
    if (!l || !bike) return;
    // This must come before make_look, which clears the record and would lose the old plate's
    // texture name without freeing it.
    bike_look_free(slot);
    make_look(l, bike);
}

const BikeLook *bike_look_of(const Bike *bike)
{
    const BikeLook *l = bike ? bike_look_at(bike->slot) : nullptr;
    // The slot may still hold a look made for another bike, so the ids must agree. Zero means no
    // look and therefore never matches.
    return l && l->bike_id != 0 && l->bike_id == bike->id ? l : nullptr;
}

void bike_look_install_hooks(void)
{
    race_hooks.bike_look_create = bike_look_create;
    race_hooks.bike_look_free = bike_look_free;
}
