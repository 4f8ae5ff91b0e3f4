// ".zm" reading, tangents, the model cache with its levels of detail, and the
// POV-Ray mesh writer.
#include "data/model.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "data/tex.h"
#include "data/vfs.h"
#include "data/vfs_warn.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "util/con.h"
#include "util/grow.h"
#include "util/mem.h"
#include "util/str.h"
#include "util/vec3.h"

uint32_t model_generation = 0;
int64_t model_files_read = 0;

void model_new_generation(void) { model_generation++; }

namespace {

GrowArray s_models;  // Model *, in load order
bool s_made = false;

constexpr float TANGENT_EPS = 9.5367431640625e-7f;  // 2^-20

// Bytes of one part's block: the header, the float arrays, the triangles, the name.
size_t part_bytes(size_t name_len, int32_t V, int32_t T, int32_t K)
{
    size_t copies = K > 0 ? 2 : 1;
    size_t floats = (size_t)V * (9 * copies + 2 + (size_t)K);
    return sizeof(ModelPart) + floats * sizeof(float) + (size_t)T * 3 * sizeof(int32_t) + name_len;
}

// One block: the header, the float arrays, the triangles, the name.
ModelPart *part_alloc(const char *name, int32_t V, int32_t T, int32_t K)
{
    size_t name_len = strlen(name) + 1;
    size_t copies = K > 0 ? 2 : 1;
    ModelPart *p = (ModelPart *)mem_calloc_or_die(1, part_bytes(name_len, V, T, K));
    float *f = (float *)(p + 1);
    p->positions = f;
    f += 3 * V * copies;
    p->normals = f;
    f += 3 * V * copies;
    p->tangents = f;
    f += 3 * V * copies;
    p->texcoords = f;
    f += 2 * V;
    p->weights = K > 0 ? f : nullptr;
    f += (size_t)K * V;
    p->triangles = (int32_t *)f;
    char *text = (char *)(p->triangles + 3 * (size_t)T);
    memcpy(text, name, name_len);
    p->name = text;
    p->vertex_count = V;
    p->triangle_count = T;
    p->bone_count = K;
    return p;
}

// Vertices and triangles of a part whose header is read. 0 when a value is missing
// or a triangle names a vertex the part does not have.
int read_body(VFile *f, ModelPart *p)
{
    int32_t V = p->vertex_count, K = p->bone_count;
    for (int32_t i = 0; i < V; i++) {
        float *pos = p->positions + 3 * i, *nrm = p->normals + 3 * i, *uv = p->texcoords + 2 * i;
        float v;
        if (vfs_scanf(f, "%f %f %f %f %f %f %f %f", &pos[0], &pos[1], &pos[2], &nrm[0], &nrm[1], &nrm[2],
                      &uv[0], &v) != 8)
            return 0;
        uv[1] = 1.0f - v;
        if (K > 0) {
            float *w = p->weights + (size_t)K * i;
            float sum = 0.0f;
            for (int32_t k = 0; k < K; k++) {
                if (vfs_scanf(f, "%f", &w[k]) != 1) return 0;
                sum += w[k];
            }
            for (int32_t k = 0; k < K; k++) w[k] = sum == 0.0f ? 1.0f / (float)K : w[k] / sum;
        }
    }
    for (int32_t i = 0; i < 3 * p->triangle_count; i += 3) {
        int32_t *t = p->triangles + i;
        if (vfs_scanf(f, "%d %d %d", &t[0], &t[1], &t[2]) != 3) return 0;
        for (int c = 0; c < 3; c++)
            if (t[c] < 0 || t[c] >= V) return 0;
    }
    if (K > 0) {
        memcpy(p->positions + 3 * V, p->positions, 3 * (size_t)V * sizeof(float));
        memcpy(p->normals + 3 * V, p->normals, 3 * (size_t)V * sizeof(float));
    }
    return 1;
}

bool counts_ok(int32_t V, int32_t T, const char *name)
{
    if (V >= 0 && V <= MODEL_MAX_VERTICES && T >= 0 && T <= MODEL_MAX_TRIANGLES) return true;
    con_printf("Bad part size (%d vertices, %d triangles) in '%.900s'", (int)V, (int)T, name);
    return false;
}

// A count as the one integer rule reads it (str_parse_int32): sign and digits only,
// within int32. The scanner's "%d" keeps a count modulo 2^32, so 4294967297 would
// pass as 1.
bool whole_int32(const char *text, int32_t *out)
{
    const char *digits = text + (text[0] == '-' || text[0] == '+');
    if (!digits[0] || strspn(digits, "0123456789") != strlen(digits)) return false;
    return str_parse_int32(text, out) != 0;
}

// The next count of the file (white space first): 0 at the end of the input or on
// anything but a number; -1, said once, for a number outside int32.
int scan_count(VFile *f, const char *name, int32_t *out)
{
    char text[16];
    if (vfs_scanf(f, " %15[+0123456789-]", text) != 1) return 0;
    if (whole_int32(text, out)) return 1;
    con_printf("Bad count %.15s%s in '%.900s'", text, strlen(text) == 15 ? "..." : "", name);
    return -1;
}

// The budget of the track being loaded, and the models it refused.
bool s_budget_open = false;
uint64_t s_budget_bytes = 0, s_budget_used = 0;
VfsWarnCap s_refused;

// What the parts read so far leave of one model's bounds and of the open budget.
struct Room {
    int32_t parts, vertices, triangles;
    uint64_t bytes;
    bool refused;  // said: the model is not loaded
};

Room model_room(void)
{
    Room r;
    r.parts = MODEL_MAX_PARTS;
    r.vertices = MODEL_MAX_VERTICES;
    r.triangles = MODEL_MAX_TRIANGLES;
    // Hits of a later generation are charged unasked: the total may be past the budget.
    r.bytes = !s_budget_open                   ? UINT64_MAX
              : s_budget_used < s_budget_bytes ? s_budget_bytes - s_budget_used
                                               : 0;
    // The file's own cost comes first: the parts get what it leaves.
    r.bytes = r.bytes == UINT64_MAX ? r.bytes : r.bytes > MODEL_FILE_COST ? r.bytes - MODEL_FILE_COST : 0;
    r.refused = false;
    return r;
}

// Takes a part of V vertices, T triangles and `bytes` from the room: false after the
// one line that refuses the model.
bool room_take(Room *r, const char *name, int32_t V, int32_t T, uint64_t bytes)
{
    const char *what = nullptr;
    int32_t most = 0;
    if (r->parts < 1) {
        what = "parts";
        most = MODEL_MAX_PARTS;
    } else if (V > r->vertices) {
        what = "vertices";
        most = MODEL_MAX_VERTICES;
    } else if (T > r->triangles) {
        what = "triangles";
        most = MODEL_MAX_TRIANGLES;
    }
    if (what) {
        vfs_warn(&s_refused, "Model '%.900s' not loaded: more than %d %s", name, (int)most, what);
    } else if (bytes > r->bytes) {
        vfs_warn(&s_refused,
                 "Model '%.900s' not loaded: the track's models would take more than "
                 "%u MB",
                 name, (unsigned)(s_budget_bytes >> 20));
    } else {
        r->parts--;
        r->vertices -= V;
        r->triangles -= T;
        r->bytes -= bytes;
        return true;
    }
    r->refused = true;
    if (!s_budget_open) vfs_warn_end(&s_refused, "models");
    return false;
}

// Bytes of a model's parts and of all its levels of detail, each file with its cost.
uint64_t model_bytes(const Model *m)
{
    uint64_t total = 0;
    for (const ModelPart *level = m; level; level = level->lod_next, total += MODEL_FILE_COST)
        for (const ModelPart *p = level; p; p = p->next)
            total += part_bytes(strlen(p->name) + 1, p->vertex_count, p->triangle_count, p->bone_count);
    return total;
}

// A part whose header was read: its counts taken from the room, then its body. Null
// when the room refuses it (r->refused) or its body is short.
ModelPart *read_part_body(VFile *f, const char *name, int32_t V, int32_t T, int32_t K, Room *r)
{
    if (!room_take(r, name, V, T, part_bytes(strlen(name) + 1, V, T, K))) return nullptr;
    ModelPart *p = part_alloc(name, V, T, K);
    if (!read_body(f, p)) {
        free(p);
        return nullptr;
    }
    return p;
}

// One part of a "ZM" model, as model_read_part, within the room.
ModelPart *read_part(VFile *f, const char *name, int32_t K, Room *r)
{
    float shin, bright, red, green, blue;
    int32_t V, T;
    if (vfs_scanf(f, "%f %f %f %f %f", &shin, &bright, &red, &green, &blue) != 5 ||
        scan_count(f, name, &V) != 1 || scan_count(f, name, &T) != 1)
        return nullptr;
    if (!counts_ok(V, T, name)) return nullptr;
    ModelPart *p = read_part_body(f, name, V, T, K, r);
    if (!p) return nullptr;
    p->shininess = shin;
    p->brightness = shin >= 0.0f ? 1.0f : bright;
    p->red = red;
    p->green = green;
    p->blue = blue;
    p->reflective = shin == MATERIAL_REFLECTIVE;
    return p;
}

void compile_list(ModelPart *p)
{
    if (!model_hooks.send_part) return;
    uint32_t id = gpu->list_begin();
    if (!id) return;
    model_hooks.send_part(p);
    gpu->list_end();
    p->display_list = id;
}

void free_model(Model *m)
{
    model_free_lods(m->lod_next);
    m->lod_next = nullptr;
    model_free_parts(m);
}

// Any unit vector perpendicular to n (n may be zero).
void perpendicular(const float n[3], float out[3])
{
    float ax = std::fabs(n[0]), ay = std::fabs(n[1]), az = std::fabs(n[2]);
    float c[3] = { 0, 0, 0 };
    if (ax <= ay && ax <= az)
        c[0] = 1;
    else if (ay <= az)
        c[1] = 1;
    else
        c[2] = 1;
    out[0] = n[1] * c[2] - n[2] * c[1];
    out[1] = n[2] * c[0] - n[0] * c[2];
    out[2] = n[0] * c[1] - n[1] * c[0];
    float l = len3(out);
    if (l > 0.0f && std::isfinite(l)) {
        out[0] /= l;
        out[1] /= l;
        out[2] /= l;
    } else {
        out[0] = 1;
        out[1] = out[2] = 0;
    }
}

// The first name of the sorted list that is not before key (the list's end mark
// when every name is).
const char *const *lower_bound(const char *const *list, int32_t count, const char *key)
{
    int32_t lo = 0, hi = count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (strcmp(list[mid], key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return list + lo;
}

// The coarser levels beside a model "@base.ext": every data file "base_lodX..." with
// X a number, read as a model and kept in increasing order of its distance 2^X. The
// list is sorted, so the candidates are one run of it, found by a binary search; a
// ".gz" name whose plain name is listed too is the same level. At most
// MODEL_MAX_LEVELS files are read; the rest are left out with one line.
void attach_levels(Model *m, const char *name)
{
    const char *base = name + 1;
    const char *dot = strrchr(base, '.');
    const size_t base_len = dot ? (size_t)(dot - base) : strlen(base);
    const char *const *list = vfs_list_data_files();
    if (!list) return;
    int32_t count = 0;
    while (list[count]) count++;
    char *prefix = (char *)mem_alloc_or_die(base_len + 5);
    memcpy(prefix, base, base_len);
    memcpy(prefix + base_len, "_lod", 5);
    int32_t tried = 0;
    for (const char *const *at = lower_bound(list, count, prefix); *at && !vfs_quit_requested(); at++) {
        const char *file = *at;
        if (strncmp(file, prefix, base_len + 4) != 0) break;
        const char *num = file + base_len + 4;
        char *end = nullptr;
        const double x = strtod(num, &end);
        if (end == num) continue;
        size_t len = strlen(file);
        if (len > 3 && strcmp(file + len - 3, ".gz") == 0) {
            len -= 3;
            // A plain file and its ".gz" copy name the same level: the plain one is it.
            char *plain = (char *)mem_alloc_or_die(len + 1);
            memcpy(plain, file, len);
            plain[len] = '\0';
            const char *const *p = lower_bound(list, count, plain);
            const bool listed = *p && strcmp(*p, plain) == 0;
            free(plain);
            if (listed) continue;
        }
        if (tried == MODEL_MAX_LEVELS) {
            con_printf("Model '%.900s': more than %d levels of detail, the rest left out", name,
                       (int)MODEL_MAX_LEVELS);
            break;
        }
        tried++;
        char *level_name = (char *)mem_alloc_or_die(len + 2);
        level_name[0] = '@';
        memcpy(level_name + 1, file, len);
        level_name[len + 1] = '\0';
        Model *level = model_read(level_name);
        free(level_name);
        if (!level) continue;
        level->lod_distance = (float)std::pow(2.0, x);
        ModelPart **slot = &m->lod_next;
        while (*slot && (*slot)->lod_distance < level->lod_distance) slot = &(*slot)->lod_next;
        level->lod_next = *slot;
        *slot = level;
        m->radius = std::fmax(m->radius, level->radius);
    }
    free(prefix);
}

}  // namespace

ModelPart *model_read_part(VFile *f, const char *name, int32_t K)
{
    Room r = model_room();
    r.bytes = UINT64_MAX;
    return read_part(f, name, K, &r);
}

void model_part_tangents(ModelPart *p)
{
    int32_t V = p->vertex_count;
    float *tan = p->tangents;
    memset(tan, 0, 3 * (size_t)V * sizeof(float));
    const float *pos = p->positions, *uv = p->texcoords;
    for (int32_t i = 0; i < p->triangle_count; i++) {
        const int32_t *c = p->triangles + 3 * i;
        const float *P = pos + 3 * c[0], *Q = pos + 3 * c[1], *R = pos + 3 * c[2];
        float e1[3] = { Q[0] - P[0], Q[1] - P[1], Q[2] - P[2] };
        float e2[3] = { R[0] - P[0], R[1] - P[1], R[2] - P[2] };
        float du1 = uv[2 * c[1]] - uv[2 * c[0]], dv1 = uv[2 * c[1] + 1] - uv[2 * c[0] + 1];
        float du2 = uv[2 * c[2]] - uv[2 * c[0]], dv2 = uv[2 * c[2] + 1] - uv[2 * c[0] + 1];
        float det = du1 * dv2 - du2 * dv1;
        float t[3];
        if (std::fabs(det) >= TANGENT_EPS) {
            float bt[3];
            for (int k = 0; k < 3; k++) {
                t[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
                bt[k] = (e2[k] * du1 - e1[k] * du2) / det;
            }
            float txb[3] = { t[1] * bt[2] - t[2] * bt[1], t[2] * bt[0] - t[0] * bt[2],
                             t[0] * bt[1] - t[1] * bt[0] };
            float e2xe1[3] = { e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2],
                               e2[0] * e1[1] - e2[1] * e1[0] };
            if (!(dot3(txb, e2xe1) < 0.0f))
                for (int k = 0; k < 3; k++) t[k] = -t[k];
        } else {
            // No usable texture mapping: a tiny tangent along the longer edge, so the
            // neighbouring triangles decide the direction.
            float l1 = len3(e1);
            float l2 = len3(e2);
            if (l1 > l2) {
                for (int k = 0; k < 3; k++) t[k] = e1[k] / l1 * TANGENT_EPS;
            } else if (l2 > 0.0f) {
                for (int k = 0; k < 3; k++) t[k] = e2[k] / l2 * TANGENT_EPS;
            } else {
                t[0] = TANGENT_EPS;
                t[1] = t[2] = 0.0f;
            }
        }
        for (int v = 0; v < 3; v++)
            for (int k = 0; k < 3; k++) tan[3 * c[v] + k] += t[k];
    }
    for (int32_t i = 0; i < V; i++) {
        float *t = tan + 3 * i;
        float l = len3(t);
        if (l > 0.0f && std::isfinite(l)) {
            t[0] /= l;
            t[1] /= l;
            t[2] /= l;
        } else {
            // A vertex no triangle uses, or sums that cancel: any tangent across the
            // normal keeps the normal-mapped programs finite.
            perpendicular(p->normals + 3 * i, t);
        }
    }
    if (p->bone_count > 0) memcpy(tan + 3 * V, tan, 3 * (size_t)V * sizeof(float));
}

Model *model_read(const char *name)
{
    if (!name) return nullptr;
    VFile *f = vfs_open(name, "rb");
    if (!f) return nullptr;
    model_files_read++;
    char token[16] = "";
    if (vfs_scanf(f, "%15s", token) != 1) {
        vfs_close(f);
        return nullptr;
    }
    Model *first = nullptr;
    bool headerless = false;
    Room room = model_room();
    if (token[0] == 'Z' && token[1] == 'M') {
        int32_t version = 0;
        if (token[2] ? !whole_int32(token + 2, &version) : scan_count(f, name, &version) != 1) version = 0;
        int32_t K = 0;
        if (version == 2) {
            static char bone_name[1024];
            if (scan_count(f, name, &K) != 1 || vfs_scanf(f, "%1023s", bone_name) != 1 || K < 0 ||
                K > MODEL_MAX_BONES) {
                if (K < 0 || K > MODEL_MAX_BONES) con_printf("Bad bone count %d in '%.900s'", (int)K, name);
                vfs_close(f);
                return nullptr;
            }
        } else if (version != 1) {
            vfs_close(f);
            return nullptr;
        }
        // A quit request is answered between parts; a model past its bounds is
        // refused whole (its parts so far freed), as is one the quit cut short.
        ModelPart *last = nullptr;
        bool quit = false;
        while (!(quit = vfs_quit_requested() != 0)) {
            ModelPart *p = read_part(f, name, K, &room);
            if (!p) break;
            if (last)
                last->next = p;
            else
                first = p;
            last = p;
        }
        if (room.refused || quit) {
            model_free_parts(first);
            vfs_close(f);
            return nullptr;
        }
    } else {
        // The first token is the vertex count: a number past int32 is said, any other
        // text is no model of this kind.
        int32_t V = 0, T = 0;
        const bool number = whole_int32(token, &V);
        if (!number && strpbrk(token, "0123456789") && token[strspn(token, "-+0123456789")] == 0)
            con_printf("Bad count %.15s in '%.900s'", token, name);
        if (!number || scan_count(f, name, &T) != 1 || !counts_ok(V, T, name)) {
            vfs_close(f);
            return nullptr;
        }
        ModelPart *p = read_part_body(f, name, V, T, 0, &room);
        if (!p) {
            vfs_close(f);
            return nullptr;
        }
        p->red = p->green = p->blue = 1.0f;
        p->brightness = 1.0f;
        p->shininess = 32.0f;
        first = p;
        headerless = true;
    }
    // A gzip file refused as broken (its line named it) gives no model.
    if (vfs_broken(f)) {
        model_free_parts(first);
        first = nullptr;
    }
    vfs_close(f);
    if (!first) return nullptr;
    if (s_budget_open) s_budget_used += model_bytes(first);
    float far2 = 0.0f;
    for (ModelPart *p = first; p; p = p->next) {
        if (p->reflective) first->reflective = 1;
        for (int32_t i = 0; i < p->vertex_count; i++) {
            const float *v = p->positions + 3 * i;
            far2 = std::fmax(far2, dot3(v, v));
        }
        model_part_tangents(p);
        if (headerless || (p->bone_count == 0 && (p->shininess >= 0.0f || gl_caps.has_fragment_shader)))
            compile_list(p);
    }
    first->radius = std::sqrt(far2);
    return first;
}

void model_free_parts(ModelPart *first)
{
    while (first) {
        ModelPart *next = first->next;
        if (first->display_list) gpu->list_delete(first->display_list);
        free(first);
        first = next;
    }
}

void model_free_lods(ModelPart *level)
{
    while (level) {
        ModelPart *next = level->lod_next;
        model_free_parts(level);
        level = next;
    }
}

const char *model_name(const Model *model) { return model ? model->name : nullptr; }

Model *model_load(const char *name)
{
    if (!name) return nullptr;
    if (!s_made) s_made = grow_init(&s_models, sizeof(Model *)) != 0;
    for (int pass = 0; pass < 2 && s_made; pass++)
        for (int32_t i = 0; i < s_models.count; i++) {
            Model *m = *grow_item<Model *>(&s_models, i);
            if (pass == 0 ? strcmp(m->name, name) != 0 : strcasecmp(m->name, name) != 0) continue;
            if (pass == 1) con_printf("Warning: case mismatch on '%.900s'", name);
            if (s_budget_open && m->generation != 0 && m->generation != model_generation)
                s_budget_used += model_bytes(m);
            m->generation = model_generation;
            return m;
        }

    Model *m = model_read(name);
    if (!m) return nullptr;
    m->lod_distance = 0.0f;
    m->lod_next = nullptr;
    m->generation = model_generation;

    if (name[0] == '@') attach_levels(m, name);
    if (s_made) grow_append(&s_models, &m);  // when the cache cannot grow the model goes uncached
    return m;
}

void model_budget_begin(uint32_t bytes)
{
    s_budget_open = true;
    s_budget_bytes = bytes;
    s_budget_used = 0;
}

void model_budget_end(void)
{
    vfs_warn_end(&s_refused, "the track's models");
    s_budget_open = false;
    s_budget_used = 0;
}

uint32_t model_budget_used(void) { return s_budget_open ? (uint32_t)s_budget_used : 0; }

void model_collect_garbage(void)
{
    if (!s_made) return;
    for (int32_t i = s_models.count - 1; i >= 0; i--) {
        Model *m = *grow_item<Model *>(&s_models, i);
        if (m->generation == 0 || m->generation == model_generation) continue;
        if (asset_debug_level > 0) con_printf("deleting model %.900s", m->name);
        free_model(m);
        Model **items = (Model **)s_models.items;
        memmove(items + i, items + i + 1, (size_t)(s_models.count - i - 1) * sizeof(Model *));
        s_models.count--;
    }
}

void model_write_pov_mesh(const Model *model, VFile *f)
{
    if (!model) return;
    const ModelPart *p = model;
    int32_t V = p->vertex_count, T = p->triangle_count;
    vfs_printf(f, "mesh2 {\n");
    const float *arrays[2] = { p->positions, p->normals };
    const char *titles[2] = { "\tvertex_vectors {\n", "\tnormal_vectors {\n" };
    for (int a = 0; a < 2; a++) {
        vfs_printf(f, "%s", titles[a]);
        vfs_printf(f, "\t\t%d\n", (int)V);
        for (int32_t i = 0; i < V; i++) {
            const float *v = arrays[a] + 3 * i;
            vfs_printf(f, "\t\t<%f,%f,%f>%s\n", v[0], v[1], v[2], i + 1 < V ? "," : "");
        }
        vfs_printf(f, "\t}\n");
    }
    vfs_printf(f, "\tuv_vectors {\n");
    vfs_printf(f, "\t\t%d\n", (int)V);
    for (int32_t i = 0; i < V; i++)
        vfs_printf(f, "\t\t<%f,%f>%s\n", p->texcoords[2 * i], p->texcoords[2 * i + 1], i + 1 < V ? "," : "");
    vfs_printf(f, "\t}\n");
    vfs_printf(f, "\tface_indices {\n");
    vfs_printf(f, "\t\t%d\n", (int)T);
    for (int32_t i = 0; i < T; i++) {
        const int32_t *t = p->triangles + 3 * i;
        vfs_printf(f, "\t\t<%d,%d,%d>%s\n", (int)t[0], (int)t[1], (int)t[2], i + 1 < T ? "," : "");
    }
    vfs_printf(f, "\t}\n");
    vfs_printf(f, "}\n");
}
