// net_rider: the rider information texts the client and the server exchange, the
// texture names taken from them, and the password proof.
#include "net/net.h"

#include <cstdio>
#include <cstring>

#include "data/rmd160.h"
#include "data/vfs.h"
#include "settings/settings.h"
#include "util/str.h"

uint32_t net_get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void net_put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

void net_password_proof(const char *password, uint32_t cookie, uint8_t out[4])
{
    memset(out, 0, 4);
    if (!password) return;
    uint8_t c[4];
    net_put_u32(c, cookie);
    Rmd160Ctx ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, password, strlen(password));
    rmd160_update(&ctx, c, sizeof c);
    rmd160_final(&ctx);
    for (int i = 0; i < 4; i++) out[i] = ctx.digest[3 - i];
}

// The data name of the player's variant for a choice, "" for the default.
static const char *player_texture(int which, const SettingChoice *choice)
{
    if (!race_hooks.player_texture || choice->index < 0 || choice->index >= choice->count) return "";
    const char *name = race_hooks.player_texture(which, choice->index);
    return name ? name : "";
}

int32_t net_format_rider_info(char *buffer, int32_t size)
{
    if (!buffer || size <= 0) return 0;
    const char *bike = setting_bike.index >= 0 && setting_bike.index < setting_bike.count
                           ? setting_bike.options[setting_bike.index]
                           : "";
    const char *gear = player_texture(0, &setting_rider_texture);
    const char *helmet = player_texture(1, &setting_head_texture);
    const char *bike_tex = player_texture(2, &setting_bike_texture);
    const char *wheels = player_texture(3, &setting_wheel_texture);
    const char *number = setting_number.buffer ? setting_number.buffer : "";
    const char *name = setting_name.buffer ? setting_name.buffer : "";
    const size_t total = strlen(bike) + strlen(gear) + strlen(bike_tex) + strlen(wheels) + strlen(helmet) +
                         strlen(number) + strlen(name) + 6;
    int n;
    if (total < (size_t)size)
        n = snprintf(buffer, (size_t)size, "%s|%s|%s|%s|%s\n%s\n%s", bike, gear, bike_tex, wheels, helmet,
                     number, name);
    else
        n = snprintf(buffer, (size_t)size, "%s\n%s\n%s", bike, number, name);
    if (n < 0) n = 0;
    return n < size ? n : size - 1;
}

const char *net_local_variant(const char *name, const char *prefix)
{
    if (!name || name[0] != '@' || !prefix) return nullptr;
    const char *file = name + 1;
    const size_t n = strlen(file);
    auto ends_with = [&](const char *tail) {
        const size_t t = strlen(tail);
        return n >= t && memcmp(file + n - t, tail, t) == 0;
    };
    if (!ends_with(".png") || ends_with("_norm.png") || ends_with("_spec.png")) return nullptr;
    const char *slash = strrchr(file, '/');
    const char *base = slash ? slash + 1 : file;
    if (strncmp(base, prefix, strlen(prefix)) != 0) return nullptr;
    // The list is in byte order: a binary search finds the name.
    const char *const *files = vfs_list_data_files();
    if (!files) return nullptr;
    size_t lo = 0, hi = 0;
    while (files[hi]) hi++;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = strcmp(files[mid], file);
        if (c == 0) return str_intern(name);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

// The graphics prefix of a bike definition name (old names mapped first); null for a
// bike the program does not know, which then keeps its default graphics.
static const char *bike_prefix(const char *bike)
{
    if (!bike) return nullptr;
    for (const OldModelName &m : old_model_names)
        if (strcmp(m.old_name, bike) == 0) bike = m.new_name;
    for (int32_t i = 0; i < BIKE_MODEL_COUNT; i++)
        if (strcmp(bike_model_names[i], bike) == 0) return bike_graphics_prefixes[i];
    return nullptr;
}

// Copies at most size - 1 bytes of a text part into a buffer of size bytes, ended.
static void copy_part(char *out, size_t size, const char *start, size_t length)
{
    if (length > size - 1) length = size - 1;
    memcpy(out, start, length);
    out[length] = '\0';
}

// The installed variant a part of the text names, or null; the part itself is only
// looked at, never kept.
static const char *variant_part(const char *start, size_t length, const char *prefix)
{
    char part[NET_PACKET_MAX + 1];
    copy_part(part, sizeof part, start, length);
    return net_local_variant(part, prefix);
}

void net_parse_rider_info(int32_t slot, const char *text)
{
    if (slot < 0 || slot >= MAX_RIDERS || !text) return;
    RemoteRiderInfo *info = &race_net.riders[slot];

    const char *line_feed = strchr(text, '\n');
    const size_t first_length = line_feed ? (size_t)(line_feed - text) : strlen(text);

    // The first line: bike|riding gear|bike graphics|wheel graphics|helmet. A part the
    // text leaves out keeps what the race set-up cleared; a texture that is not one of
    // the installed variants is the default, so the server cannot point the texture
    // loader anywhere else.
    const char *part[5] = {};
    size_t length[5] = {};
    int count = 0;
    const char *p = text, *end = text + first_length;
    while (count < 5) {
        const char *bar = (const char *)memchr(p, '|', (size_t)(end - p));
        const char *stop = bar ? bar : end;
        part[count] = p;
        length[count++] = (size_t)(stop - p);
        if (!bar) break;
        p = bar + 1;
    }
    copy_part(info->bike, sizeof info->bike, part[0], length[0]);
    const char *prefix = bike_prefix(info->bike);
    if (count > 1) info->riding_gear = variant_part(part[1], length[1], "rider_body-");
    if (count > 2) info->bike_graphics = variant_part(part[2], length[2], prefix);
    if (count > 3) info->wheel_graphics = variant_part(part[3], length[3], "wheels-");
    if (count > 4) info->helmet = variant_part(part[4], length[4], "rider_head-");

    if (!line_feed) return;
    const char *second = line_feed + 1;
    const char *second_end = strchr(second, '\n');
    const size_t second_length = second_end ? (size_t)(second_end - second) : strlen(second);
    memset(info->number, 0, sizeof info->number);
    memcpy(info->number, second, second_length < 3 ? second_length : 3);
    if (!second_end) return;
    const char *third = second_end + 1;
    const char *third_end = strchr(third, '\n');
    copy_part(info->name, sizeof info->name, third, third_end ? (size_t)(third_end - third) : strlen(third));
}
