// bike_assets: the collision shape copies of a bike and the names of the textures its
// rider wears. What the bike is drawn with is render's (render/bike_look.cpp).
#include <cstdio>

#include "data/vfs.h"
#include "physics/bike.h"
#include "physics/bike_local.h"
#include "physics/shape.h"
#include "util/con.h"
#include "util/str.h"

// Fills and empties the part of a Bike that is named by its definition: bike_load_assets makes the
// collision shape copies, settles which textures the rider wears and stores the number, and
// bike_free_assets gives the shape copies back. A texture name asked for is checked first,
// replaced by the definition's when refused, and interned before it is stored. bike->def has to be
// filled before loading, since the shape names and the default textures are both read from it.
int bike_texture_name_ok(const char *name) { return name && name[0] == '@' && vfs_name_is_safe(name); }

// The texture path asked for, when it may be used, else the definition's.
static const char *chosen_texture(const char *asked, const char *fallback)
{
    // No name asked for is the ordinary way to get the default, so only a refused name prints a
    // warning.
    if (!asked) return fallback;
    if (bike_texture_name_ok(asked)) return asked;
    con_printf("Warning: texture name '%.200s' refused, using '%.200s'", asked, fallback);
    return fallback;
}

const char *bike_default_texture_name(const Bike *bike, int kind)
{
    const BikeDef *d = &bike->def;
    switch (kind) {
    case BIKE_TEXTURE_BIKE: return d->bike_texture;
    case BIKE_TEXTURE_WHEELS: return d->wheel_texture;
    case BIKE_TEXTURE_HELMET: return d->helmet_texture;
    case BIKE_TEXTURE_GEAR: return d->gear_texture;
    default: return nullptr;
    }
}

static const char *interned(const char *name) { return name ? str_intern(name) : nullptr; }

void bike_wear_default_texture(Bike *bike, int kind)
{
    // The lookup below would answer null for a bad kind, but the store would still write outside
    // texture_names.
    if (kind < 0 || kind >= BIKE_TEXTURE_KINDS) return;
    bike->texture_names[kind] = interned(bike_default_texture_name(bike, kind));
}

void bike_load_assets(Bike *bike, const char *number, const char *gear_texture, const char *helmet_texture,
                      const char *bike_texture, const char *wheel_texture)
{
    const BikeDef *d = &bike->def;
    // A part for which the definition names no shape gets a null pointer.
    bike->frame_shape = d->frame_shape ? shape_create_instance(d->frame_shape) : nullptr;
    bike->fork_upper_shape = d->fork_upper_shape ? shape_create_instance(d->fork_upper_shape) : nullptr;
    bike->fork_lower_shape = d->fork_lower_shape ? shape_create_instance(d->fork_lower_shape) : nullptr;
    bike->swingarm_shape = d->swingarm_shape ? shape_create_instance(d->swingarm_shape) : nullptr;
    bike->front_wheel_shape = d->front_wheel_shape ? shape_create_instance(d->front_wheel_shape) : nullptr;
    bike->rear_wheel_shape = d->rear_wheel_shape ? shape_create_instance(d->rear_wheel_shape) : nullptr;
    bike->rider_shape = d->rider_shape ? shape_create_instance(d->rider_shape) : nullptr;

    // In this order, so that the refusal lines come bike, wheels, gear, helmet.
    const struct {
        int kind;
        const char *asked;
    } textures[BIKE_TEXTURE_KINDS] = { { BIKE_TEXTURE_BIKE, bike_texture },
                                       { BIKE_TEXTURE_WHEELS, wheel_texture },
                                       { BIKE_TEXTURE_GEAR, gear_texture },
                                       { BIKE_TEXTURE_HELMET, helmet_texture } };
    // Stored by t.kind, not by loop position: gear (3) stands before helmet (2) in this table.
    for (const auto &t : textures)
        bike->texture_names[t.kind] = interned(
            chosen_texture(t.asked, bike_default_texture_name(bike, t.kind)));

    // Seven characters and the terminator fill the 8 bytes: "12345678" is stored as "1234567", and
    // a null number as an empty text.
    snprintf(bike->number, sizeof bike->number, "%.7s", number ? number : "");
}

void bike_free_assets(Bike *bike)
{
    CollisionShape **shapes[] = { &bike->frame_shape,    &bike->fork_upper_shape,  &bike->fork_lower_shape,
                                  &bike->swingarm_shape, &bike->front_wheel_shape, &bike->rear_wheel_shape,
                                  &bike->rider_shape };
    // The table holds the addresses of the fields, so the bike's own pointers are cleared and none
    // is left on a freed copy.
    for (CollisionShape **s : shapes) {
        shape_free_instance(*s);
        *s = nullptr;
    }
}
