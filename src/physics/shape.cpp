// ".shp" reading, the master cache and private copies.
#include "physics/shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/vfs.h"
#include "util/con.h"
#include "util/grow.h"
#include "util/mem.h"
#include "terrain/track.h"

namespace {

// Parses shape files into single heap blocks and hands out copies of them. shape_create_instance
// asks shape_load for the master, which searches the cache and calls shape_read only on a miss; a
// failed read is not remembered, so the next request opens the file again. The cache holds
// pointers, so masters stay put when the array grows.
GrowArray s_cache;  // CollisionShape * masters, searched by exact name
bool s_cache_made = false;

// Softness of a contact made from this sphere: h*kp + kd is the divisor of both ERP
// and CFM, so it must be positive.
bool sphere_valid(const CollisionSphere &s)
{
    // Walks the struct as seven consecutive floats, so its fields must stay contiguous floats and
    // match this count.
    const float *v = &s.x;
    for (int i = 0; i < 7; i++)
        if (!std::isfinite(v[i])) return false;
    if (!(s.radius > 0.0f) || s.stiffness < 0.0f || s.damping < 0.0f) return false;
    // Worked out in double so that a large stiffness does not overflow; stiffness and damping both
    // 0 give 0 and are refused.
    double divisor = TICK_SECONDS * (double)s.stiffness + (double)s.damping;
    return divisor > 0.0 && std::isfinite(divisor);
}

// One block: header, spheres, name.
CollisionShape *shape_alloc(const char *name, int32_t count)
{
    size_t name_len = strlen(name) + 1;
    size_t bytes = sizeof(CollisionShape) + (size_t)count * sizeof(CollisionSphere) + name_len;
    // Zeroed memory leaves master null, which marks the block as a master.
    CollisionShape *s = (CollisionShape *)mem_calloc_or_die(1, bytes);
    s->count = count;
    s->spheres = (CollisionSphere *)(s + 1);
    // The name goes last because chars need no alignment; with 3 spheres of 28 bytes it starts 84
    // bytes after the header.
    char *text = (char *)(s->spheres + count);
    memcpy(text, name, name_len);
    s->name = text;
    return s;
}

size_t shape_block_size(const CollisionShape *s)
{
    // Must match the layout in shape_alloc, since shape_create_instance copies exactly this many
    // bytes.
    return sizeof(CollisionShape) + (size_t)s->count * sizeof(CollisionSphere) + strlen(s->name) + 1;
}

}  // namespace

CollisionShape *shape_read(const char *name)
{
    if (!name) return nullptr;
    VFile *f = vfs_open(name, "rb");
    if (!f) return nullptr;
    int count = 0;
    if (vfs_scanf(f, "%d", &count) != 1 || count < 0 || count > SHAPE_MAX_SPHERES) {
        // An unreadable count leaves the initial 0, so only a number out of range is reported.
        if (count < 0 || count > SHAPE_MAX_SPHERES)
            con_printf("Bad sphere count %d in '%.900s'", count, name);
        vfs_close(f);
        return nullptr;
    }
    CollisionShape *s = shape_alloc(name, count);
    float bound = 0.0f;
    for (int i = 0; i < count; i++) {
        CollisionSphere *c = &s->spheres[i];
        if (vfs_scanf(f, "%f %f %f %f %f %f %f", &c->x, &c->y, &c->z, &c->radius, &c->mu, &c->stiffness,
                      &c->damping) != 7) {
            vfs_close(f);
            free(s);
            return nullptr;
        }
        if (!sphere_valid(*c)) {
            con_printf("Bad sphere %d in '%.900s'", i + 1, name);
            vfs_close(f);
            free(s);
            return nullptr;
        }
        // Farthest the sphere reaches from the body origin: centre (3, 4, 0) with radius 2 gives 5
        // + 2 = 7. A file with no spheres keeps a bound of 0.
        float reach = std::sqrt(c->x * c->x + c->y * c->y + c->z * c->z) + c->radius;
        if (reach > bound) bound = reach;
    }
    // A gzip file refused as broken (its line named it) gives no shape.
    const int broken = vfs_broken(f);
    vfs_close(f);
    if (broken) {
        free(s);
        return nullptr;
    }
    s->bounding_radius = bound;
    return s;
}

CollisionShape *shape_load(const char *name)
{
    if (!name) return nullptr;
    if (!s_cache_made) s_cache_made = grow_init(&s_cache, sizeof(CollisionShape *)) != 0;
    for (int32_t i = 0; s_cache_made && i < s_cache.count; i++) {
        CollisionShape *m = *grow_item<CollisionShape *>(&s_cache, i);
        if (strcmp(m->name, name) == 0) return m;
    }
    CollisionShape *m = shape_read(name);
    if (m && s_cache_made) grow_append(&s_cache, &m);  // when the cache cannot grow the master goes uncached
    return m;
}

CollisionShape *shape_create_instance(const char *name)
{
    CollisionShape *m = shape_load(name);
    if (!m) return nullptr;
    size_t bytes = shape_block_size(m);
    CollisionShape *c = (CollisionShape *)mem_alloc_or_die(bytes);
    memcpy(c, m, bytes);
    // The byte copy still points into the master's block; without these two assignments, writing
    // world positions to the copy would overwrite the master's centres.
    c->spheres = (CollisionSphere *)(c + 1);
    c->name = (const char *)(c->spheres + c->count);
    c->master = m;
    return c;
}

void shape_free_instance(CollisionShape *copy) { free(copy); }

const char *shape_get_name(const CollisionShape *shape) { return shape ? shape->name : nullptr; }
float shape_get_radius(const CollisionShape *shape) { return shape ? shape->bounding_radius : 0.0f; }
int32_t shape_get_count(const CollisionShape *shape) { return shape ? shape->count : 0; }

void shape_track_hooks_install(void)
{
    // Statues get instances, so the matching free hook releases a private block and never a master
    // that the cache still points to.
    track_hooks.shape_create = shape_create_instance;
    track_hooks.shape_free = shape_free_instance;
    track_hooks.shape_spheres = shape_get_count;
}
