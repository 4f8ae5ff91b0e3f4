// bike_assets: the part models, textures with their normal and specular maps,
// collision shape copies and number plate of a bike, with the fall-backs to the
// definition's own files.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/model.h"
#include "data/tex.h"
#include "data/vfs.h"
#include "physics/bike.h"
#include "physics/bike_local.h"
#include "physics/shape.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "util/con.h"
#include "util/mem.h"
#include "util/str.h"

// A 128 x 128 RGBA plate with its mip levels.
enum { PLATE_SIZE = 128, PLATE_BYTES = 87381 };

int bike_texture_name_ok(const char *name) { return name && name[0] == '@' && vfs_name_is_safe(name); }

char *bike_variant_model_name(const char *path, const char *texture_name, const char *ext)
{
    if (!path || !texture_name || !ext) return nullptr;
    const char *dot = strrchr(path, '.');
    if (!dot || strchr(dot, '/')) return nullptr;
    const char *base = strrchr(texture_name, '/');
    base = base ? base + 1 : texture_name;
    const char *first = strchr(base, '-');
    if (!first) return nullptr;
    const char *second = strchr(first + 1, '-');
    if (!second) return nullptr;
    size_t stem = (size_t)(dot - path), word = (size_t)(second - first), tail = strlen(ext);
    char *out = (char *)mem_alloc_or_die(stem + word + tail + 1);
    memcpy(out, path, stem);
    memcpy(out + stem, first, word);
    memcpy(out + stem + word, ext, tail + 1);
    return out;
}

// A variant texture names its own part models: "@x-acme-red.png" asks for
// "@part-acme.zm", first beside the part, then in the texture's folder.
ModelPart *bike_load_part_model(const char *path, const char *texture_name, int warn)
{
    char *variant = texture_name ? bike_variant_model_name(path, texture_name, ".zm") : nullptr;
    if (!variant) {
        ModelPart *m = path ? model_load(path) : nullptr;
        if (!m && warn) con_printf("Warning: Can't load %.900s", path ? path : "(null)");
        return m;
    }
    ModelPart *m = model_load(variant);
    if (!m) {
        const char *slash = strrchr(texture_name, '/');
        if (slash) {
            const char *file = strrchr(variant, '/');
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
    const char *dot = strrchr(name, '.');
    size_t stem = dot ? (size_t)(dot - name) : strlen(name), n = strlen(suffix);
    char *out = (char *)mem_alloc_or_die(stem + n + 1);
    memcpy(out, name, stem);
    memcpy(out + stem, suffix, n + 1);
    return out;
}

static uint32_t find_map(const char *name, const char *fallback, const char *const suffixes[3],
                         int units_needed)
{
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

uint32_t bike_find_normal_map(const char *name, const char *fallback)
{
    static const char *const suffixes[3] = { "_norm.seq", "_norm.png", "_norm.ppm" };
    return find_map(name, fallback, suffixes, 2);
}

uint32_t bike_find_specular_map(const char *name, const char *fallback)
{
    static const char *const suffixes[3] = { "_spec.seq", "_spec.png", "_spec.ppm" };
    return find_map(name, fallback, suffixes, 3);
}

// The texture path asked for, when it may be used, else the definition's.
static const char *chosen_texture(const char *asked, const char *fallback)
{
    if (!asked) return fallback;
    if (bike_texture_name_ok(asked)) return asked;
    con_printf("Warning: texture name '%.200s' refused, using '%.200s'", asked, fallback);
    return fallback;
}

static void load_texture(BikeTexture *t, const char *name)
{
    t->texture = tex_load(name);
    t->name = name ? str_intern(name) : nullptr;
}

static void load_bike_models(Bike *bike, const char *tex)
{
    const BikeDef *d = &bike->def;
    bike->frame_model = bike_load_part_model(d->frame_model, tex, 1);
    bike->side_plates_model = bike_load_part_model(d->side_plates_model, tex, 1);
    bike->fork_upper_model = bike_load_part_model(d->fork_upper_model, tex, 1);
    bike->front_plate_model = bike_load_part_model(d->front_plate_model, tex, 1);
    bike->fork_lower_model = bike_load_part_model(d->fork_lower_model, tex, 1);
    bike->swingarm_model = bike_load_part_model(d->swingarm_model, tex, 1);
}

static void load_wheel_models(Bike *bike, const char *tex)
{
    bike->front_wheel_model = bike_load_part_model(bike->def.front_wheel_model, tex, 1);
    bike->rear_wheel_model = bike_load_part_model(bike->def.rear_wheel_model, tex, 1);
}

static void load_rider_models(Bike *bike, const char *tex)
{
    bike->rider_plate_model = bike_load_part_model(bike->def.rider_plate_model, tex, 0);
    bike->rider_body_model = bike_load_part_model(bike->def.rider_body_model, tex, 1);
    bike->rider_body_fp_model = bike_load_part_model(bike->def.rider_body_fp_model, tex, 0);
}

// "[numberbackground:r,g,b]" style colour in the texture's text; 1 when it parsed.
static void read_plate_colour(const char *text, const char *key, uint8_t colour[3])
{
    const char *at = text ? strstr(text, key) : nullptr;
    if (!at) return;
    float c[3];
    if (sscanf(at + strlen(key), "%f,%f,%f", &c[0], &c[1], &c[2]) != 3) return;
    for (int i = 0; i < 3; i++) colour[i] = (uint8_t)(bike_clamp(c[i], 0.0f, 1.0f) * 255.0f);
}

static void find_maps(BikeTexture *t, const char *default_name)
{
    const char *used = t->name ? t->name : default_name;
    char *variant = bike_variant_model_name(default_name, used, ".foo");
    if (variant) {
        t->normal_map = bike_find_normal_map(used, variant);
        t->specular_map = bike_find_specular_map(used, variant);
        free(variant);
    } else {
        t->normal_map = bike_find_normal_map(used, default_name);
        t->specular_map = bike_find_specular_map(used, default_name);
    }
}

void bike_load_assets(Bike *bike, const char *number, const char *gear_texture, const char *helmet_texture,
                      const char *bike_texture, const char *wheel_texture)
{
    const BikeDef *d = &bike->def;
    bike->frame_shape = d->frame_shape ? shape_create_instance(d->frame_shape) : nullptr;
    bike->fork_upper_shape = d->fork_upper_shape ? shape_create_instance(d->fork_upper_shape) : nullptr;
    bike->fork_lower_shape = d->fork_lower_shape ? shape_create_instance(d->fork_lower_shape) : nullptr;
    bike->swingarm_shape = d->swingarm_shape ? shape_create_instance(d->swingarm_shape) : nullptr;
    bike->front_wheel_shape = d->front_wheel_shape ? shape_create_instance(d->front_wheel_shape) : nullptr;
    bike->rear_wheel_shape = d->rear_wheel_shape ? shape_create_instance(d->rear_wheel_shape) : nullptr;
    bike->rider_shape = d->rider_shape ? shape_create_instance(d->rider_shape) : nullptr;

    const char *bike_name = chosen_texture(bike_texture, d->bike_texture);
    const char *wheel_name = chosen_texture(wheel_texture, d->wheel_texture);
    const char *gear_name = chosen_texture(gear_texture, d->gear_texture);
    const char *helmet_name = chosen_texture(helmet_texture, d->helmet_texture);
    load_texture(&bike->bike_tex, bike_name);
    load_texture(&bike->wheel_tex, wheel_name);
    load_texture(&bike->gear_tex, gear_name);
    load_texture(&bike->helmet_tex, helmet_name);

    load_bike_models(bike, bike_name);
    load_wheel_models(bike, wheel_name);
    load_rider_models(bike, gear_name);
    bike->helmet_model = bike_load_part_model(d->helmet_model, helmet_name, 1);

    // A paint that did not load, or whose models are missing, gives way to the
    // definition's own files.
    if ((!bike->bike_tex.texture || !bike->frame_model) && bike_name != d->bike_texture) {
        load_texture(&bike->bike_tex, d->bike_texture);
        load_bike_models(bike, d->bike_texture);
    }
    if ((!bike->wheel_tex.texture || !bike->front_wheel_model || !bike->rear_wheel_model) &&
        wheel_name != d->wheel_texture) {
        load_texture(&bike->wheel_tex, d->wheel_texture);
        load_wheel_models(bike, d->wheel_texture);
    }
    if ((!bike->gear_tex.texture || !bike->rider_body_model) && gear_name != d->gear_texture) {
        load_texture(&bike->gear_tex, d->gear_texture);
        load_rider_models(bike, d->gear_texture);
    }
    if ((!bike->helmet_tex.texture || !bike->helmet_model) && helmet_name != d->helmet_texture) {
        load_texture(&bike->helmet_tex, d->helmet_texture);
        bike->helmet_model = bike_load_part_model(d->helmet_model, d->helmet_texture, 1);
    }

    uint8_t background[3] = { 255, 255, 255 }, foreground[3] = { 0, 0, 0 };
    const char *text = bike->bike_tex.texture ? tex_text(bike->bike_tex.texture) : nullptr;
    read_plate_colour(text, "[numberbackground:", background);
    read_plate_colour(text, "[numberforeground:", foreground);

    snprintf(bike->number, sizeof bike->number, "%.7s", number ? number : "");
    bike->plate_texture = tex_create_number_plate(bike->number, PLATE_SIZE, PLATE_SIZE, foreground,
                                                  background);

    find_maps(&bike->bike_tex, d->bike_texture);
    find_maps(&bike->wheel_tex, d->wheel_texture);
    find_maps(&bike->helmet_tex, d->helmet_texture);
    find_maps(&bike->gear_tex, d->gear_texture);
}

void bike_free_assets(Bike *bike)
{
    if (bike->plate_texture) {
        gpu->texture_delete(bike->plate_texture);
        // The count restarts at every race start; never let it wrap below zero.
        tex_memory = tex_memory >= PLATE_BYTES ? tex_memory - PLATE_BYTES : 0;
        bike->plate_texture = 0;
    }
    CollisionShape **shapes[] = { &bike->frame_shape,    &bike->fork_upper_shape,  &bike->fork_lower_shape,
                                  &bike->swingarm_shape, &bike->front_wheel_shape, &bike->rear_wheel_shape,
                                  &bike->rider_shape };
    for (CollisionShape **s : shapes) {
        shape_free_instance(*s);
        *s = nullptr;
    }
}
