// edit_brush: Raise, Lower, Smooth, Smudge, Snap and the gradient paint step.
#include "editor/edit_brush.h"
#include "editor/edit_gradient.h"
#include "editor/edit_state.h"

#include "terrain/ground_tex.h"
#include "terrain/terrain.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Turns held-button steps into height edits: a press restarts the step counter, held steps run an
// application when the counter reaches the tool's cadence, and an application walks the grid
// vertices near the cursor. The brushes blend from editor.pre_stroke and store into the terrain's
// live heights, so repeated applications of one stroke settle on a target. Terrain, mode, counter
// and smudge anchor are shared through the global editor. Heights are stored through write_height,
// and finish_application then refreshes what is drawn.
enum { SMOOTH_MAX_RADIUS = 1024 };

// The terrain must be loaded, as it is read without a test. A window height of 0 counts as 1 to
// avoid a division by zero. A 64 pixel radius in a 1024 pixel window over a 4096 unit world gives
// 256 units at zoom 0 and 128 at zoom 1.
float edit_brush_outer_radius(const EditBrush *b)
{
    const Terrain *t = editor.terrain;
    const int32_t h = b->window_height > 0 ? b->window_height : 1;
    return b->radius * t->world_size / ((float)h * exp2f(b->zoom));
}

// Relies on the modes from Raise to Snap being consecutive; the gradient tools fall outside, so
// their press and release commit nothing.
static bool is_height_brush(int32_t mode) { return mode >= EDIT_MODE_RAISE && mode <= EDIT_MODE_SNAP; }

void edit_brush_press(const EditBrush *b)
{
    editor.stroke_steps = 0;
    if (editor.mode == EDIT_MODE_SMUDGE) {
        editor.smudge_x = b->x;
        editor.smudge_z = b->z;
    }
    if (is_height_brush(editor.mode)) edit_undo_commit();
}

void edit_brush_release(void)
{
    if (is_height_brush(editor.mode)) edit_undo_commit();
}

void edit_brush_held_step(const EditBrush *b)
{
    if (!editor.terrain) return;
    // The old count is tested, so a press acts on its first step: a brush runs on steps 0, 32, 64
    // and Snap on 0, 16, 32.
    const uint32_t step = editor.stroke_steps++;
    const int32_t mode = editor.mode;
    if (mode == EDIT_MODE_SNAP) {
        if (step % EDIT_SNAP_CADENCE == 0) edit_snap_apply(b);
    } else if (mode >= EDIT_MODE_RAISE && mode <= EDIT_MODE_GRADIENT_RADIAL_ADD) {
        if (step % EDIT_BRUSH_CADENCE == 0) edit_brush_apply(mode, b);
    }
}

// Grid index of a world coordinate, rounded by `round` and clamped to the grid.
static int32_t grid_index(double v, double spacing, double (*round)(double), int32_t n)
{
    const double g = round(v / spacing);
    if (!(g > 0)) return 0;  // NaN too
    return g > n - 1 ? n - 1 : (int32_t)g;
}

// Stores a brush result under the grid and lock rules of every height tool.
static void write_height(Terrain *t, size_t k, float value)
{
    if (t->locked) return;
    t->modified = 1;
    if (value > t->max_height) t->max_height = value;
    if (value < t->min_height) t->min_height = value;
    t->heights[k] = value;
}

// The end of every application, written or not: the mesh and the ground over the
// rectangle are brought up to date.
static void finish_application(Terrain *t, int32_t x0, int32_t z0, int32_t x1, int32_t z1)
{
    editor.dirty = 1;
    editor.status = "Update needed!";
    terrain_reshade_region(t, x0, z0, x1, z1);
    t->generation++;
}

// Smooth's disc: the sum of the pre-stroke heights around (i, j), edge-clamped.
struct SmoothDisc {
    int32_t r;
    std::vector<int32_t> half;  // half-width of row offset 0 .. r - 1
    double sum = 0;
    int32_t samples = 1;
    // No grid index directly follows -2, so the first call sums a fresh disc.
    int32_t last_i = -2, last_j = -2;
};

// Sums rows of 2w + 1 samples. Radius 2 has half-widths 2 and 1, so 3 + 5 + 3 = 11 samples.
// Off-grid positions repeat the edge height, which keeps the count equal at every vertex and lets
// smooth_slide leave it alone.
static void smooth_fresh(SmoothDisc *d, const Terrain *t, const float *h, int32_t i, int32_t j)
{
    const int32_t n = t->grid_size;
    double sum = 0;
    int32_t count = 0;
    for (int32_t k = j - (d->r - 1); k <= j + (d->r - 1); k++) {
        const int32_t w = d->half[(size_t)std::abs(k - j)];
        const size_t row = (size_t)std::clamp(k, 0, n - 1) * n;
        for (int32_t c = i - w; c <= i + w; c++) sum += h[row + std::clamp(c, 0, n - 1)];
        count += 2 * w + 1;
    }
    d->sum = sum;
    d->samples = count > 0 ? count : 1;
}

// The disc moved one vertex to the right: each row drops its left sample and takes
// the one at its new right edge.
static void smooth_slide(SmoothDisc *d, const Terrain *t, const float *h, int32_t i, int32_t j)
{
    const int32_t n = t->grid_size;
    for (int32_t k = j - (d->r - 1); k <= j + (d->r - 1); k++) {
        const int32_t w = d->half[(size_t)std::abs(k - j)];
        const size_t row = (size_t)std::clamp(k, 0, n - 1) * n;
        d->sum -= h[row + std::clamp(i - 1 - w, 0, n - 1)];
        d->sum += h[row + std::clamp(i + w, 0, n - 1)];
    }
}

// Slides the running disc when the vertex is the right neighbour of the last one, otherwise sums
// it anew, as at the start of a row. The caller's left-to-right order is what makes the sliding
// possible.
static float smooth_target(SmoothDisc *d, const Terrain *t, const float *h, int32_t i, int32_t j)
{
    if (j == d->last_j && i == d->last_i + 1)
        smooth_slide(d, t, h, i, j);
    else
        smooth_fresh(d, t, h, i, j);
    d->last_i = i;
    d->last_j = j;
    return (float)(d->sum / d->samples);
}

void edit_brush_apply(int32_t mode, const EditBrush *b)
{
    Terrain *t = editor.terrain;
    if (!t || !editor.pre_stroke) return;
    const float *pre = editor.pre_stroke;
    const int32_t n = t->grid_size;
    const float sp = t->spacing;
    const float a = exp2f(b->strength);
    const float r_out = edit_brush_outer_radius(b), r_in = r_out * b->focus;
    float ux = 0, uz = 0;

    if (mode == EDIT_MODE_SMUDGE) {
        const float dx = editor.smudge_x - b->x, dz = editor.smudge_z - b->z;
        const float len2 = dx * dx + dz * dz;
        if (len2 < 1) return;  // waits for one unit of movement
        const float len = sqrtf(len2);
        ux = dx / len;
        uz = dz / len;
        // The anchor trails one unit behind the cursor, so the next direction follows the recent
        // movement.
        editor.smudge_x = b->x + ux;
        editor.smudge_z = b->z + uz;
    }

    const int32_t x0 = grid_index((double)b->x - r_out, sp, floor, n);
    const int32_t x1 = grid_index((double)b->x + r_out, sp, ceil, n);
    const int32_t z0 = grid_index((double)b->z - r_out, sp, floor, n);
    const int32_t z1 = grid_index((double)b->z + r_out, sp, ceil, n);

    SmoothDisc disc;
    if (mode == EDIT_MODE_SMOOTH) {
        disc.r = std::clamp((int32_t)std::min(a, (float)SMOOTH_MAX_RADIUS), 1, (int32_t)SMOOTH_MAX_RADIUS);
        disc.half.resize((size_t)disc.r);
        for (int32_t j = 0; j < disc.r; j++)
            disc.half[(size_t)j] = (int32_t)sqrt((double)disc.r * disc.r - (double)j * j);
    }
    // Smudge averages half-spacing samples along a trail of a grid spacings: a = 4 gives 8
    // samples, at 0 to 3.5 spacings.
    int32_t smudge_samples = 1;
    while ((float)smudge_samples * (sp * 0.5f) < a * sp) smudge_samples++;
    const bool gradient_limit = mode >= EDIT_MODE_GRADIENT_LINEAR_PAINT &&
                                mode <= EDIT_MODE_GRADIENT_RADIAL_ADD;
    const float rate = std::clamp(a, 0.0f, 1.0f);

    for (int32_t j = z0; j <= z1; j++) {
        for (int32_t i = x0; i <= x1; i++) {
            const float vx = (float)i * sp, vz = (float)j * sp;
            const float ddx = vx - b->x, ddz = vz - b->z;
            const float dist = sqrtf(ddx * ddx + ddz * ddz);
            if (dist >= r_out) continue;
            float f = 1;
            if (dist >= r_in) {
                // A focus of 1 never gets here, so the divisor is not zero. The cubic falls from 1
                // at the inner radius through 0.5 midway to 0 at the rim.
                const float tt = (dist - r_in) / (r_out - r_in);
                f = 2 * tt * tt * tt - 3 * tt * tt + 1;
            }
            const size_t k = (size_t)j * n + i;
            const float h0 = pre[k];
            float target = h0;
            switch (mode) {
            case EDIT_MODE_RAISE: target = h0 + a; break;
            case EDIT_MODE_LOWER: target = h0 - a; break;
            case EDIT_MODE_SMOOTH: target = smooth_target(&disc, t, pre, i, j); break;
            case EDIT_MODE_SMUDGE: {
                double sum = 0;
                for (int32_t s = 0; s < smudge_samples; s++) {
                    const float d = (float)s * (sp * 0.5f);
                    sum += edit_lod_height_at(t, t->grid_log2, vx + ux * d, vz + uz * d);
                }
                target = (float)(sum / smudge_samples);
                break;
            }
            case EDIT_MODE_GRADIENT_LINEAR_PAINT: target = edit_gradient_linear_height(vx, vz); break;
            case EDIT_MODE_GRADIENT_LINEAR_ADD: target = h0 + edit_gradient_linear_height(vx, vz); break;
            case EDIT_MODE_GRADIENT_RADIAL_PAINT: target = edit_gradient_radial_height(vx, vz); break;
            case EDIT_MODE_GRADIENT_RADIAL_ADD: target = h0 + edit_gradient_radial_height(vx, vz); break;
            default: return;
            }
            float value = h0 + (target - h0) * f;
            const float cur = t->heights[k];
            // A stroke never takes back its own larger effect.
            if (fabsf(value - h0) <= fabsf(cur - h0)) continue;
            if (gradient_limit) {
                // Gradient tools approach by a fixed share of the full change: at strength -2 the
                // rate is 0.25, so a rise of 8 arrives as 2, 4, 6, 8.
                const float step = rate * (value - h0);
                value = step >= 0 ? std::min(value, cur + step) : std::max(value, cur + step);
            }
            // Comes after the limits, so a change in the barred direction writes the pre-stroke
            // height back.
            if (b->submode == EDIT_SUBMODE_RAISE_ONLY && value < h0) value = h0;
            if (b->submode == EDIT_SUBMODE_LOWER_ONLY && value > h0) value = h0;
            write_height(t, k, value);
        }
    }
    finish_application(t, x0, z0, x1, z1);
}

void edit_snap_apply(const EditBrush *b)
{
    Terrain *t = editor.terrain;
    if (!t || !editor.pre_stroke) return;
    const int32_t n = t->grid_size;
    const float sp = t->spacing;
    const float a = exp2f(b->strength);
    // Finds the smallest block of 2^l spacings that is at least a wide: spacing 2 and a = 8 give l
    // = 2 and blocks of 4 cells. The cap of 24 keeps the shift within an int.
    int32_t l = 0;
    while (l < 24 && sp * exp2f((float)l) < a) l++;
    const int32_t s = 1 << l, level = t->grid_log2 - l;

    auto block_start = [&](float v) {
        const double g = floor((double)v / sp);
        // Clamped before the conversion to int, then floored to a multiple of s: with spacing 2
        // and s = 4, v = 13 is vertex 6 and its block starts at 4.
        const double c = std::clamp(g, -2.0 * s, (double)n + 2.0 * s);
        const int32_t m = (int32_t)floor(c / s) * s;
        return std::clamp(m, 0, n - 1);
    };
    const int32_t x0 = block_start(b->x), z0 = block_start(b->z);
    const int32_t x1 = std::clamp(x0 + s, 0, n - 1), z1 = std::clamp(z0 + s, 0, n - 1);
    for (int32_t j = z0; j <= z1; j++)
        for (int32_t i = x0; i <= x1; i++)
            write_height(t, (size_t)j * n + i, edit_lod_height_vertex(t, level, i, j));
    // One vertex beyond the block on each side is refreshed too, since it borders changed heights.
    finish_application(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
}
