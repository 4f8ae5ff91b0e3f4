// edit_gradient: gradient profiles, their operations and handles, and the LOD samplers.
#include "editor/edit_gradient.h"
#include "editor/edit_state.h"

#include "terrain/terrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

constexpr float GRADIENT_NEW_LENGTH = 50;   // a new gradient's axis, along +x
constexpr float GRADIENT_COPY_OFFSET = 10;  // a copy lies this far to the side of its source
enum {
    // Set From Terrain takes at most this many samples. A gradient read from a damaged
    // edinfo can be absurdly long; the cap keeps the button from running without end.
    PROFILE_MAX_SAMPLES = 1 << 20,
};

// ---- Selection and profile storage -----------------------------------------------------

Gradient *edit_selected_gradient(void)
{
    // Callers test the result for null before using it, so having no gradient selected is an
    // ordinary state here.
    return grow_item<Gradient>(&editor.gradients, editor.selected_gradient);
}

static int32_t point_count(const Gradient *g) { return g->points.count; }
static GradientPoint *gradient_point_at(const Gradient *g, int32_t i)
{
    return grow_item<GradientPoint>(&g->points, i);
}
// Entry i describes the segment from point i to point i + 1. The last point carries an entry too,
// which starts no segment but keeps both arrays the same length.
static uint8_t *segment(const Gradient *g, int32_t i) { return grow_item<uint8_t>(&g->types, i); }

// Appends a point and its segment type; a failed growth leaves the profile as it was.
static int append_point(Gradient *g, float distance, float height, uint8_t type)
{
    const GradientPoint p = { distance, height };
    if (!grow_append(&g->points, &p)) return 0;
    if (!grow_append(&g->types, &type)) {
        // Points and types must stay equally long, so the point just added is dropped again when
        // its type finds no room.
        g->points.count--;
        return 0;
    }
    return 1;
}

// The type at i leaves with the point, so the merged segment from i - 1 to the old i + 1 keeps the
// type of segment i - 1. Removing point 1 of 4 moves two entries down. An index out of range
// changes nothing.
static void remove_point(Gradient *g, int32_t i)
{
    const int32_t n = point_count(g);
    if (i < 0 || i >= n) return;
    GradientPoint *p = gradient_point_at(g, 0);
    uint8_t *t = segment(g, 0);
    memmove(p + i, p + i + 1, (size_t)(n - i - 1) * sizeof *p);
    memmove(t + i, t + i + 1, (size_t)(n - i - 1));
    g->points.count--;
    g->types.count--;
}

// Inserts at index i (0 .. count); 0 when the arrays cannot grow.
static int insert_point(Gradient *g, int32_t i, float distance, float height, uint8_t type)
{
    // Appending first makes the room and settles failure before anything moves. The array pointers
    // are taken after it, because growth may move the storage.
    if (!append_point(g, distance, height, type)) return 0;
    const int32_t n = point_count(g);
    GradientPoint *p = gradient_point_at(g, 0);
    uint8_t *t = segment(g, 0);
    // n already counts the new entry, so n - 1 - i old entries shift up. Inserting at 1 among 3
    // points gives n = 4 and moves two; inserting at the old count moves none.
    memmove(p + i + 1, p + i, (size_t)(n - 1 - i) * sizeof *p);
    memmove(t + i + 1, t + i, (size_t)(n - 1 - i));
    p[i] = GradientPoint{ distance, height };
    t[i] = type;
    return 1;
}

static float axis_length(const Gradient *g)
{
    const float dx = g->end_x - g->start_x, dz = g->end_z - g->start_z;
    return sqrtf(dx * dx + dz * dz);
}

// Appends a gradient from (x, z) to (x + 50, z) with empty profile arrays and selects it.
static Gradient *append_gradient(float x, float z)
{
    Gradient g;
    // The zero fill also gives grow_free a defined g.types to work on when the first grow_init
    // fails and the second never runs.
    memset(&g, 0, sizeof g);
    g.start_x = x;
    g.start_z = z;
    g.end_x = x + GRADIENT_NEW_LENGTH;
    g.end_z = z;
    if (!grow_init(&g.points, sizeof(GradientPoint)) || !grow_init(&g.types, 1) ||
        !grow_append(&editor.gradients, &g)) {
        grow_free(&g.points);
        grow_free(&g.types);
        return nullptr;
    }
    // The new gradient sits at the end of the list. On this path its arrays belong to the list
    // entry, so they are freed only in the failure branch above.
    editor.selected_gradient = editor.gradients.count - 1;
    return edit_selected_gradient();
}

// ---- New, Flatten, Copy, segment types --------------------------------------------------

void edit_gradient_new(void)
{
    // Flatten works on the selected gradient, which append_gradient has just set. It fills the
    // empty profile with points at distances 0 and 50.
    if (append_gradient(editor.view_x, editor.view_z)) edit_gradient_flatten();
}

// The profile becomes one straight segment at height 0, as long as the current axis. The selected
// point is cleared because its index referred to the old points.
void edit_gradient_flatten(void)
{
    Gradient *g = edit_selected_gradient();
    if (!g) return;
    g->points.count = 0;
    g->types.count = 0;
    append_point(g, 0, 0, EDIT_SEGMENT_LINE);
    append_point(g, axis_length(g), 0, EDIT_SEGMENT_LINE);
    editor.selected_point = -1;
}

int edit_gradient_copy(void)
{
    // The source is remembered by index because append_gradient changes the selection and may move
    // the list's items. Its pointer is therefore looked up again after the append.
    const int32_t source = editor.selected_gradient;
    if (!edit_selected_gradient()) {
        editor.status = "No gradient selected";
        return 0;
    }
    Gradient *copy = append_gradient(0, 0);
    if (!copy) return 0;
    const Gradient *src = grow_item<Gradient>(&editor.gradients, source);
    float ax = src->end_x - src->start_x, az = src->end_z - src->start_z;
    const float len = sqrtf(ax * ax + az * az);
    if (len > 0) {
        ax /= len;
        az /= len;
    } else {
        ax = 1;  // a point-like gradient: the side of a +x axis
        az = 0;
    }
    // The unit axis turned by a right angle gives the sideways offset. For an axis along +x, (ax,
    // az) = (1, 0) and the copy lies at offset (0, -10).
    const float ox = az * GRADIENT_COPY_OFFSET, oz = -ax * GRADIENT_COPY_OFFSET;
    copy->start_x = src->start_x + ox;
    copy->start_z = src->start_z + oz;
    copy->end_x = src->end_x + ox;
    copy->end_z = src->end_z + oz;
    for (int32_t i = 0; i < point_count(src); i++)
        append_point(copy, gradient_point_at(src, i)->distance, gradient_point_at(src, i)->height,
                     *segment(src, i));
    return 1;
}

// The type applies to the segment that starts at the selected point. Every value other than
// EDIT_SEGMENT_CURVE is stored as a line.
void edit_gradient_set_segment_type(int32_t type)
{
    Gradient *g = edit_selected_gradient();
    uint8_t *t = g ? segment(g, editor.selected_point) : nullptr;
    if (t) *t = type == EDIT_SEGMENT_CURVE ? EDIT_SEGMENT_CURVE : EDIT_SEGMENT_LINE;
}

// ---- Evaluation ----------------------------------------------------------------------------

// Slope between points a and b; 0 where they share a distance.
static float chord_slope(const Gradient *g, int32_t a, int32_t b)
{
    const GradientPoint *pa = gradient_point_at(g, a), *pb = gradient_point_at(g, b);
    const float dd = pb->distance - pa->distance;
    return dd != 0 ? (pb->height - pa->height) / dd : 0.0f;
}

// Gives the tangent of the profile at point i, which eval_of uses at both ends of a curve. The end
// points have one neighbour and take the slope of their only segment; fewer than two points give
// 0.
static float slope_of(const Gradient *g, int32_t i)
{
    const int32_t n = point_count(g);
    if (n < 2) return 0;
    if (i < 1) return chord_slope(g, 0, 1);
    if (i >= n - 1) return chord_slope(g, n - 2, n - 1);
    // A curve takes the slope of a straight neighbour, so the two join without a kink.
    if (*segment(g, i - 1) == EDIT_SEGMENT_LINE) return chord_slope(g, i - 1, i);
    if (*segment(g, i) == EDIT_SEGMENT_LINE) return chord_slope(g, i, i + 1);
    // Between two curves the tangent is the plain mean of both chord slopes, whatever their
    // lengths: 0.2 and 0.4 give 0.3.
    return (chord_slope(g, i - 1, i) + chord_slope(g, i, i + 1)) / 2;
}

// Evaluates the cubic Hermite curve from point i to i + 1, with t running from 0 to 1. It does not
// look at the segment type; height_of does that first. An index below 0 counts as 0, and one at or
// past the last point gives the last height.
static double eval_of(const Gradient *g, int32_t i, double t)
{
    const int32_t n = point_count(g);
    if (n == 0) return 0;
    if (i < 0) i = 0;
    if (i >= n - 1) return gradient_point_at(g, n - 1 < i ? n - 1 : i)->height;
    const GradientPoint *p0 = gradient_point_at(g, i), *p1 = gradient_point_at(g, i + 1);
    const float span = p1->distance - p0->distance;
    // Slopes are height per unit of distance, while the cubic runs over t, so they are scaled by
    // the segment's span. With both slopes 0 and heights 0 and 10, t = 0.5 gives 7.5 - 2.5 = 5.
    const double m0 = (float)(slope_of(g, i) * span), m1 = (float)(slope_of(g, i + 1) * span);
    const double h0 = p0->height, h1 = p1->height;
    return h0 + m0 * t + (3 * (h1 - h0) - 2 * m0 - m1) * t * t + (2 * (h0 - h1) + m0 + m1) * t * t * t;
}

// Looks the profile up at distance x. Before the first point it holds the first height, and past
// the last point the last height.
static float height_of(const Gradient *g, float x)
{
    const int32_t n = point_count(g);
    if (n == 0) return 0;
    if (x < gradient_point_at(g, 0)->distance) return gradient_point_at(g, 0)->height;
    for (int32_t i = 0; i + 1 < n; i++) {
        const GradientPoint *p0 = gradient_point_at(g, i), *p1 = gradient_point_at(g, i + 1);
        // The interval is half open, so a shared point belongs to the segment after it. Two points
        // at one distance never match, which keeps the divisions below from dividing by zero.
        if (!(p0->distance <= x && x < p1->distance)) continue;
        if (*segment(g, i) == EDIT_SEGMENT_CURVE)
            return (float)eval_of(g, i, (x - p0->distance) / (p1->distance - p0->distance));
        // For points (0, 0) and (50, 10), x = 25 gives 0 + 25 * 10 / 50 = 5.
        return p0->height + (x - p0->distance) * (p1->height - p0->height) / (p1->distance - p0->distance);
    }
    return gradient_point_at(g, n - 1)->height;
}

float edit_profile_slope(int32_t i)
{
    const Gradient *g = edit_selected_gradient();
    return g ? slope_of(g, i) : 0.0f;
}

double edit_profile_eval(int32_t i, double t)
{
    const Gradient *g = edit_selected_gradient();
    return g ? eval_of(g, i, t) : 0.0;
}

float edit_profile_height(float x)
{
    const Gradient *g = edit_selected_gradient();
    return g ? height_of(g, x) : 0.0f;
}

// The dot product with the unit axis turns the world point into a distance along the gradient; the
// sideways offset has no effect. With an axis from (0, 0) to (50, 0), the point (20, 7) reads the
// profile at 20. A zero-length axis has no direction and reads it at 0.
float edit_gradient_linear_height(float x, float z)
{
    const Gradient *g = edit_selected_gradient();
    if (!g) return 0;
    const float len = axis_length(g);
    if (len <= 0) return height_of(g, 0);
    const float ux = (g->end_x - g->start_x) / len, uz = (g->end_z - g->start_z) / len;
    return height_of(g, (x - g->start_x) * ux + (z - g->start_z) * uz);
}

float edit_gradient_radial_height(float x, float z)
{
    const Gradient *g = edit_selected_gradient();
    if (!g) return 0;
    const float ex = x - g->start_x, ez = z - g->start_z;
    const float ax = g->end_x - g->start_x, az = g->end_z - g->start_z;
    float distance;
    // A negative dot product means the point lies behind the start. A zero-length axis gives 0
    // here and so never reaches the division by len.
    if (ex * ax + ez * az < 0) {
        // Behind the start the profile runs on as a ridge along the axis.
        const float len = sqrtf(ax * ax + az * az);
        const float ux = ax / len, uz = az / len, along = ex * ux + ez * uz;
        const float px = ex - ux * along, pz = ez - uz * along;
        // Only the offset across the axis counts behind the start. With the start at the origin
        // and the axis along +x, (3, 4) is at distance 5 and (-3, 4) at distance 4. On the
        // dividing line both branches agree.
        distance = sqrtf(px * px + pz * pz);
    } else {
        distance = sqrtf(ex * ex + ez * ez);
    }
    return height_of(g, distance);
}

// ---- Set From Terrain -----------------------------------------------------------------------

// Height of the line through points a and b at point i's distance.
static float chord_at(const Gradient *g, int32_t a, int32_t b, int32_t i)
{
    const GradientPoint *pa = gradient_point_at(g, a), *pb = gradient_point_at(g, b),
                        *pi = gradient_point_at(g, i);
    const float dd = pb->distance - pa->distance;
    if (dd == 0) return pa->height;
    return pa->height + (pi->distance - pa->distance) * (pb->height - pa->height) / dd;
}

// Replaces the selected profile with heights sampled along the axis, then removes points that
// their neighbours already describe. The heights come through edit_lod_height_at at the finest
// level, so they are the pre-stroke ones while such a copy exists for this terrain.
void edit_gradient_set_from_terrain(void)
{
    Gradient *g = edit_selected_gradient();
    const Terrain *t = editor.terrain;
    if (!g || !t) return;
    g->points.count = 0;
    g->types.count = 0;
    const int32_t full = t->grid_log2;
    const float dx = g->end_x - g->start_x, dz = g->end_z - g->start_z;
    const float len = axis_length(g);
    if (len > 0) {
        for (int32_t k = 0; k < PROFILE_MAX_SAMPLES; k++) {
            const float d = (float)k * t->spacing;
            // Written so that a NaN distance also ends the loop.
            if (!(d < len)) break;
            const float h = edit_lod_height_at(t, full, g->start_x + dx * d / len, g->start_z + dz * d / len);
            if (!append_point(g, d, h, EDIT_SEGMENT_LINE)) break;
        }
    }
    // The end is sampled separately so that the profile reaches the full axis length. With a
    // length of 10 and a spacing of 4 the samples lie at 0, 4, 8 and 10. A zero-length axis leaves
    // this one point.
    append_point(g, len, edit_lod_height_at(t, full, g->end_x, g->end_z), EDIT_SEGMENT_LINE);
    // Every segment starts as a curve, so that after the first pass a line type marks a run found
    // to be straight.
    for (int32_t i = 0; i < point_count(g); i++) *segment(g, i) = EDIT_SEGMENT_CURVE;

    // Straight runs become line segments...
    for (int32_t i = point_count(g) - 2; i >= 1; i--) {
        // Running from the end down keeps the indices still to be visited valid after a removal.
        // Evenly spaced heights 0, 1, 2, 3 lose point 2, then point 1, and leave one line segment
        // from 0 to 3.
        if (fabsf(gradient_point_at(g, i)->height - chord_at(g, i - 1, i + 1, i)) <= 1.0f / 1024) {
            remove_point(g, i);
            *segment(g, i - 1) = EDIT_SEGMENT_LINE;
        }
    }
    // ...and curved runs are thinned.
    for (int32_t i = point_count(g) - 2; i >= 1; i--) {
        // Points touching a line segment stay, so the straight runs keep their ends. The tolerance
        // here is 64 times that of the first pass.
        if (*segment(g, i - 1) == EDIT_SEGMENT_CURVE && *segment(g, i) == EDIT_SEGMENT_CURVE &&
            fabsf(gradient_point_at(g, i)->height - chord_at(g, i - 1, i + 1, i)) <= 0.0625f)
            remove_point(g, i);
    }
    editor.selected_point = -1;
}

// ---- Gradient Placement ---------------------------------------------------------------------

static bool within(float x, float z, float px, float pz, float pick)
{
    // pick is a diameter: a pick of 8 reaches 4 units from the centre, edge included.
    const float dx = x - px, dz = z - pz, r = pick * 0.5f;
    return dx * dx + dz * dz <= r * r;
}

// Fresh: nothing raised yet (at most two points, all at height 0).
static bool is_flat(const Gradient *g, int32_t max_points)
{
    if (point_count(g) > max_points) return false;
    for (int32_t i = 0; i < point_count(g); i++)
        if (gradient_point_at(g, i)->height != 0) return false;
    return true;
}

// The selected gradient's handles are tried first, the start before the end, so they win where
// handles overlap. A press on another gradient only selects it and starts no drag. The loop does
// not stop at a match, so the last one in the list is selected.
void edit_placement_press(float x, float z, float pick)
{
    const Gradient *g = edit_selected_gradient();
    if (!g) return;
    if (within(x, z, g->start_x, g->start_z, pick)) {
        editor.drag_handle = 1;
        return;
    }
    if (within(x, z, g->end_x, g->end_z, pick)) {
        editor.drag_handle = 2;
        return;
    }
    editor.drag_handle = 0;
    for (int32_t i = 0; i < editor.gradients.count; i++) {
        const Gradient *o = grow_item<Gradient>(&editor.gradients, i);
        if (within(x, z, o->start_x, o->start_z, pick) || within(x, z, o->end_x, o->end_z, pick)) {
            editor.selected_gradient = i;
            editor.selected_point = -1;
        }
    }
}

void edit_placement_drag(float x, float z)
{
    Gradient *g = edit_selected_gradient();
    if (!g) return;
    const bool fresh = is_flat(g, 2);
    if (editor.drag_handle == 1) {
        if (!fresh) {
            // A shaped gradient moves as a whole. The end must be shifted before the start is
            // overwritten, since the shift is measured from the old start.
            g->end_x += x - g->start_x;
            g->end_z += z - g->start_z;
        }
        g->start_x = x;
        g->start_z = z;
    } else if (editor.drag_handle == 2) {
        if (fresh) {
            g->end_x = x;
            g->end_z = z;
            return;
        }
        // A shaped gradient keeps its length and turns about its start.
        const float vx = x - g->start_x, vz = z - g->start_z, len = sqrtf(vx * vx + vz * vz);
        if (len <= 0 || point_count(g) == 0) return;
        // The last profile distance is the length the shape was made for. With 50 kept and the
        // cursor at (6, 8) from the start, the end goes to (30, 40) from the start.
        const float keep = gradient_point_at(g, point_count(g) - 1)->distance;
        g->end_x = g->start_x + vx / len * keep;
        g->end_z = g->start_z + vz / len * keep;
    }
}

// Dragging a fresh gradient changes its axis length, so its flat profile is rebuilt to reach the
// new end. A shaped one keeps its length and its points.
void edit_placement_release(void)
{
    const Gradient *g = edit_selected_gradient();
    if (g && (editor.drag_handle == 1 || editor.drag_handle == 2) && is_flat(g, 2)) edit_gradient_flatten();
}

// ---- Gradient Edit --------------------------------------------------------------------------

int32_t edit_profile_click(float x, float z, float pick)
{
    Gradient *g = edit_selected_gradient();
    if (!g) return -1;
    const float sx = g->start_x, sz = g->start_z;
    for (int32_t k = 0; k < point_count(g); k++) {
        const GradientPoint *p = gradient_point_at(g, k);
        if (within(x, z, sx + p->distance, sz - p->height, pick)) {
            editor.selected_point = k;
            editor.drag_handle = 1;
            return *segment(g, k);
        }
    }
    editor.drag_handle = 0;
    for (int32_t i = 1; i < point_count(g); i++) {
        const float x0 = sx + gradient_point_at(g, i - 1)->distance,
                    x1 = sx + gradient_point_at(g, i)->distance;
        // Strictly between two points, so a click beyond either end of the profile adds nothing.
        if (!(x0 < x && x < x1)) continue;
        // The new point splits the segment without changing its kind.
        const uint8_t type = *segment(g, i - 1);
        if (!insert_point(g, i, x - sx, sz - z, type)) return -1;
        editor.selected_point = i;
        editor.drag_handle = 1;
        return type;
    }
    return -1;
}

void edit_profile_drag(float x, float z, float granularity)
{
    Gradient *g = edit_selected_gradient();
    const int32_t k = editor.selected_point, n = g ? point_count(g) : 0;
    if (!g || editor.drag_handle != 1 || k < 0 || k >= n) return;
    float d = x - g->start_x, h = g->start_z - z;
    if (granularity != 0) {
        // Rounds to the nearest multiple, and floorf treats negative values the same way: with a
        // granularity of 5, 12.6 becomes 15 and -3 becomes -5. A granularity of 0 leaves the
        // cursor position as it is.
        d = floorf(d / granularity + 0.5f) * granularity;
        h = floorf(h / granularity + 0.5f) * granularity;
    }
    GradientPoint *p = gradient_point_at(g, k);
    // The end points move only in height, so the profile keeps spanning the same length.
    if (k == 0 || k == n - 1) {
        p->height = h;
        return;
    }
    // Distances must keep rising from point to point, as the segment search in height_of relies on
    // it. Rounding can also put d exactly on a neighbour, which fails this test.
    if (gradient_point_at(g, k - 1)->distance < d && d < gradient_point_at(g, k + 1)->distance) {
        p->distance = d;
        p->height = h;
        return;
    }
    // Dragged onto or past a neighbour: the point goes.
    remove_point(g, k);
    // Ending the drag keeps further held steps from moving the point that has taken over index k.
    editor.drag_handle = 0;
    editor.selected_point = -1;
}

// ---- Level-of-detail heights ------------------------------------------------------------------

static const float *source_heights(const Terrain *t)
{
    // During a stroke the live heights are already changing, so samples of the edited terrain come
    // from the copy taken before it. Another terrain, or no copy, uses the live heights.
    return editor.terrain == t && editor.pre_stroke ? editor.pre_stroke : t->heights;
}

// Heights are stored row by row along z. Clamping repeats the edge vertices outward, so cells that
// reach past the grid can still be read.
static float vertex_height(const Terrain *t, const float *h, int32_t i, int32_t j)
{
    const int32_t n = t->grid_size;
    i = std::clamp(i, 0, n - 1);
    j = std::clamp(j, 0, n - 1);
    return h[(size_t)j * n + i];
}

// The finest level, grid_log2, gives shift 0, and each level below it doubles the cell. With
// grid_log2 10, level 7 has cells of 8 vertices.
static int32_t cell_shift(const Terrain *t, int32_t level) { return std::clamp(t->grid_log2 - level, 0, 24); }

// Height on the level's triangle for a point at cell corner (x0, z0) + (fx, fz).
static float cell_height(const Terrain *t, int32_t shift, int32_t x0, int32_t z0, float fx, float fz)
{
    const float *h = source_heights(t);
    const int32_t s = 1 << shift;
    const float fs = (float)s;
    int32_t bx_i, bz_i, xx, xz, zx, zz;  // corners B, X, Z
    float bx, bz;                        // distances from B along x and z
    // The diagonal alternates between neighbouring cells like a checkerboard. In each triangle B
    // is the right-angled corner, X its neighbour along x and Z its neighbour along z.
    if ((((x0 >> shift) + (z0 >> shift)) & 1) == 0) {
        // Diagonal from (x0, z0) to (x0 + s, z0 + s).
        if (fz <= fx) {
            bx_i = x0 + s, bz_i = z0, xx = x0, xz = z0, zx = x0 + s, zz = z0 + s;
            bx = fs - fx, bz = fz;
        } else {
            bx_i = x0, bz_i = z0 + s, xx = x0 + s, xz = z0 + s, zx = x0, zz = z0;
            bx = fx, bz = fs - fz;
        }
    } else {
        // Diagonal from (x0 + s, z0) to (x0, z0 + s).
        if (fx + fz <= fs) {
            bx_i = x0, bz_i = z0, xx = x0 + s, xz = z0, zx = x0, zz = z0 + s;
            bx = fx, bz = fz;
        } else {
            bx_i = x0 + s, bz_i = z0 + s, xx = x0, xz = z0 + s, zx = x0 + s, zz = z0;
            bx = fs - fx, bz = fs - fz;
        }
    }
    const float hb = vertex_height(t, h, bx_i, bz_i);
    const float hx = vertex_height(t, h, xx, xz), hz = vertex_height(t, h, zx, zz);
    // Starting at B, the height changes linearly along both legs. In an even cell of size 4, (fx,
    // fz) = (3, 1) gives bx = bz = 1; with B 10, X 2 and Z 6 the result is 10 - 2 - 1 = 7.
    return hb + (hx - hb) * bx / fs + (hz - hb) * bz / fs;
}

float edit_lod_height_vertex(const Terrain *t, int32_t level, int32_t vx, int32_t vz)
{
    if (!t->heights) return 0;
    const int32_t n = t->grid_size;
    vx = std::clamp(vx, 0, n - 1);
    vz = std::clamp(vz, 0, n - 1);
    const int32_t shift = cell_shift(t, level), s = 1 << shift;
    // The cell size is a power of two, so the mask rounds down to the cell corner: vertex 13 with
    // cells of 8 gives corner 8 and offset 5.
    const int32_t x0 = vx & ~(s - 1), z0 = vz & ~(s - 1);
    return cell_height(t, shift, x0, z0, (float)(vx - x0), (float)(vz - z0));
}

float edit_lod_height_at(const Terrain *t, int32_t level, float x, float z)
{
    if (!t->heights || !(t->spacing > 0)) return 0;
    const int32_t shift = cell_shift(t, level), s = 1 << shift;
    // Beyond a cell past the edge every corner is an edge vertex: the bound only keeps
    // the integer corner in range.
    const float bound = (float)t->grid_size + 2.0f * (float)s;
    float gx = x / t->spacing, gz = z / t->spacing;
    // A non-finite coordinate becomes 0, because converting NaN or infinity to an integer is
    // undefined.
    gx = std::isfinite(gx) ? std::clamp(gx, -bound, bound) : 0.0f;
    gz = std::isfinite(gz) ? std::clamp(gz, -bound, bound) : 0.0f;
    // floorf keeps the offset inside the cell for negative positions too: -3 with cells of 8 gives
    // corner -8 and offset 5, where truncation would give corner 0 and offset -3.
    const int32_t x0 = (int32_t)floorf(gx / (float)s) * s, z0 = (int32_t)floorf(gz / (float)s) * s;
    return cell_height(t, shift, x0, z0, gx - (float)x0, gz - (float)z0);
}
