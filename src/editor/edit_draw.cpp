// edit_draw: the editor frame from above, its markers and the tool panel.
#include "editor/edit_draw.h"
#include "editor/edit_decal.h"
#include "editor/edit_gradient.h"
#include "editor/edit_input.h"
#include "editor/edit_objects.h"
#include "editor/edit_state.h"

#include "data/model.h"
#include "data/tex.h"
#include "platform/glcaps.h"
#include "render/model_gl.h"
#include "render/ground_gl.h"
#include "render/camera.h"
#include "render/render.h"
#include "render/shader.h"
#include "terrain/gates.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/vec3.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws an editor frame as a top view: the ground first, then statues and the current tool's
// markers clipped to the area right of the panel, then the panel itself. edit_draw runs this
// sequence and first stores the cursor's world position and the pick size in file variables, which
// the marker functions read. Markers lie in the y = 0 plane in world units, and later shapes cover
// earlier ones. Panel rows share one layout cursor that moves down as they are drawn.
static const float WHITE[3] = { 1, 1, 1 };
static const float BLACK[3] = { 0, 0, 0 };
static const float GREY[3] = { 0.5f, 0.5f, 0.5f };

// ---- Primitives ----------------------------------------------------------------------------

void edit_draw_ring(float x, float z, float r, float w)
{
    // The band is centred on r: half of w lies inside it and half outside. The loop runs to 64
    // inclusive so that the last vertex pair repeats the first and closes the strip.
    const float r0 = r - w * 0.5f, r1 = r + w * 0.5f;
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= 64; i++) {
        const float a = (float)i * PI_F / 32.0f, s = sinf(a), c = cosf(a);
        glVertex3f(x + s * r0, 0, z + c * r0);
        glVertex3f(x + s * r1, 0, z + c * r1);
    }
    glEnd();
}

void edit_draw_circle(float x, float z, float r)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 64; i++) {
        const float a = (float)i * 2.0f * PI_F / 64.0f;
        glVertex3f(x + sinf(a) * r, 0, z + cosf(a) * r);
    }
    glEnd();
}

// A stroke of width w from (x0, z0) to (x1, z1).
static void stroke(float x0, float z0, float x1, float z1, float w)
{
    float dx = x1 - x0, dz = z1 - z0;
    const float l = sqrtf(dx * dx + dz * dz);
    // A zero length has no direction and would divide by zero; NaN is turned away as well.
    if (!(l > 0)) return;
    const float nx = -dz / l * w * 0.5f, nz = dx / l * w * 0.5f;
    glBegin(GL_QUADS);
    glVertex3f(x0 + nx, 0, z0 + nz);
    glVertex3f(x1 + nx, 0, z1 + nz);
    glVertex3f(x1 - nx, 0, z1 - nz);
    glVertex3f(x0 - nx, 0, z0 - nz);
    glEnd();
}

// Points along -z in local units. With r = 0.5 and length 4 the rings sit at z 0 and -4, the shaft
// runs from -0.5 to -3.5, and the two barbs end 1 unit back from the tip and 1 to either side.
void edit_draw_arrow(float r, float length, float w)
{
    edit_draw_ring(0, 0, r, w);
    edit_draw_ring(0, -length, r, w);
    const float tip = r - length, arm = length * 0.25f;
    stroke(0, -r, 0, tip, w);
    stroke(0, tip, -arm, tip + arm, w);
    stroke(0, tip, arm, tip + arm, w);
}

// An outer handle ring in one colour and an inner ring in another: two rings of 65
// vertex pairs.
static constexpr int32_t HANDLE_VERTICES = 2 * 2 * 65;
// The wider band goes first and the narrower one covers its middle, which leaves an outline on
// both edges. For a pick size of 1 the outer colour spans radii 0.3125 to 0.6875 and the inner one
// 0.375 to 0.625.
static void handle(float x, float z, float pick, const float outer[3], const float inner[3], float alpha = 1)
{
    glColor4f(outer[0], outer[1], outer[2], alpha);
    edit_draw_ring(x, z, 0.5f * pick, 0.375f * pick);
    glColor4f(inner[0], inner[1], inner[2], alpha);
    edit_draw_ring(x, z, 0.5f * pick, 0.25f * pick);
}

// ---- Heights --------------------------------------------------------------------------------

float edit_terrain_height(const Terrain *t, float x, float z)
{
    if (!t || !t->heights || t->grid_size < 2) return 0.0f;
    const int32_t N = t->grid_size;
    const double u = (double)x / t->spacing, v = (double)z / t->spacing;
    double fi = std::floor(u), fj = std::floor(v);
    // The cell is clamped to 0 .. N - 2 so that i + 1 and j + 1 stay on the grid. The negated
    // tests also send NaN to cell 0.
    if (!(fi >= 0)) fi = 0;
    if (!(fj >= 0)) fj = 0;
    if (fi > N - 2) fi = N - 2;
    if (fj > N - 2) fj = N - 2;
    const int32_t i = (int32_t)fi, j = (int32_t)fj;
    // Measured from the clamped cell, so a point off the grid gets a fraction outside 0 .. 1 and
    // continues the plane of a border triangle: u = -0.5 gives fx = -0.5 in cell 0.
    const float fx = (float)(u - fi), fz = (float)(v - fj);
    const float *h = t->heights;
    const float h00 = h[(size_t)j * N + i], h10 = h[(size_t)j * N + i + 1];
    const float h01 = h[(size_t)(j + 1) * N + i], h11 = h[(size_t)(j + 1) * N + i + 1];
    // The diagonal alternates like a chessboard, and the height comes from the plane of the
    // triangle that holds the point. In an even cell with h00 = 0, h10 = 4 and h11 = 8, the point
    // fx = 0.5, fz = 0.25 gives 0 + 2 + 1 = 3.
    if (((i + j) & 1) == 0) {
        // Split along (i, j) - (i+1, j+1).
        if (fx >= fz) return h00 + fx * (h10 - h00) + fz * (h11 - h10);
        return h00 + fz * (h01 - h00) + fx * (h11 - h01);
    }
    // Split along (i+1, j) - (i, j+1).
    if (fx + fz <= 1) return h00 + fx * (h10 - h00) + fz * (h01 - h00);
    return h11 + (1 - fx) * (h01 - h11) + (1 - fz) * (h10 - h11);
}

// ---- Markers --------------------------------------------------------------------------------

static float cursor_x, cursor_z, pick_size;

void edit_draw_brush(void)
{
    // The radius slider is in window pixels, so the pixel size turns it into world units. Focus 0
    // has no inner circle to draw.
    const float k = (float)edit_pixel_size();
    const float r = (float)edit_radius.value * k, focus = (float)edit_focus.value;
    glColor3f(1, 1, 1);
    if (focus > 0) edit_draw_circle(cursor_x, cursor_z, r * focus);
    edit_draw_circle(cursor_x, cursor_z, r);
}

static void draw_snap_cell(void)
{
    const Terrain *t = editor.terrain;
    const float want = exp2f((float)edit_strength.value);
    float s = t->spacing;
    // Doubles the spacing until it reaches 2^strength, the rule edit_snap_apply uses for its
    // block: spacing 2 and strength 3 give a square of 8 units. The count of 64 ends the loop even
    // for a spacing of 0.
    for (int k = 0; k < 64 && s < want; k++) s *= 2;
    const float x0 = floorf(cursor_x / s) * s, z0 = floorf(cursor_z / s) * s;
    glColor3f(1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0, z0);
    glVertex3f(x0 + s, 0, z0);
    glVertex3f(x0 + s, 0, z0 + s);
    glVertex3f(x0, 0, z0 + s);
    glEnd();
}

static const GradientPoint *gradient_point(const Gradient *g, int32_t i)
{
    return grow_item<GradientPoint>(&g->points, i);
}

void edit_draw_gradient(int32_t index)
{
    const Gradient *g = grow_item<Gradient>(&editor.gradients, index);
    if (!g) return;
    const bool selected = index == editor.selected_gradient;
    // Full opacity is kept for the selected gradient while gradients are being placed; otherwise
    // the lines and handles are faint.
    const bool lit = selected && editor.mode == EDIT_MODE_GRADIENT_PLACEMENT;
    const float a = lit ? 1.0f : 0.25f, p = pick_size;
    // The blend, texture and colour state set below is undone by glPopAttrib, so it does not carry
    // over to the graph or the brush circles drawn next.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, a);
    glBegin(GL_LINES);
    glVertex3f(g->start_x, 0, g->start_z);
    glVertex3f(g->end_x, 0, g->end_z);
    glVertex3f(g->start_x - 2 * p, 0, g->start_z);
    glVertex3f(g->start_x + 2 * p, 0, g->start_z);
    glVertex3f(g->start_x, 0, g->start_z - 2 * p);
    glVertex3f(g->start_x, 0, g->start_z + 2 * p);
    glEnd();
    handle(g->start_x, g->start_z, p, BLACK, WHITE, a);
    handle(g->end_x, g->end_z, p, BLACK, WHITE, a);
    if (selected) {
        float r;
        // While points are edited the circle passes through the selected point; otherwise, or
        // without such a point, its radius is the gradient's length: offsets 3 and 4 give 5.
        const GradientPoint *sp = editor.mode == EDIT_MODE_GRADIENT_EDIT
                                      ? gradient_point(g, editor.selected_point)
                                      : nullptr;
        if (sp) {
            r = sp->distance;
        } else {
            const float dx = g->end_x - g->start_x, dz = g->end_z - g->start_z;
            r = sqrtf(dx * dx + dz * dz);
        }
        glColor4f(1, 1, 1, 0.25f);
        edit_draw_circle(g->start_x, g->start_z, r);
    }
    glPopAttrib();
}

// Vertices sent for the last profile graph, handles included. draw_profile_graph sets it to 0 at
// its start, so in frames of other tools it keeps the old value.
int32_t edit_profile_vertices;

// Takes z and not a height, so callers pass heights negated.
static void graph_vertex(float d, float z)
{
    glVertex3f(d, 0, z);
    edit_profile_vertices++;
}

// A graph's regular samples never come closer than this many to a window pixel: finer
// ones land on pixels already drawn.
static constexpr double GRAPH_SAMPLES_PER_PIXEL = 8;

// The spacing of a graph's regular samples: `step`, or the least multiple of it that
// keeps them within GRAPH_SAMPLES_PER_PIXEL of a pixel.
static double sample_step(double step, double pixel)
{
    // A step of 0.25 with a pixel of 10 units gives m = 5 and a spacing of 1.25, eight samples to
    // the pixel. Whole multiples keep the coarser samples on positions of the regular ones.
    const double m = std::ceil(pixel / (GRAPH_SAMPLES_PER_PIXEL * step));
    return m > 1 ? step * m : step;
}

// The run of sample indices k of the positions base + k x step, first <= k <= last,
// that the window's range [lo, hi] of graph distances needs: those inside it and one
// beyond it on each side, so no line into the window is cut short. The count, at most
// (hi - lo) / step + 3, bounds the work whatever the profile's distances are. Returns
// the count (0 when none) and the first index in *k0.
static int32_t visible_run(double base, double step, double lo, double hi, double first, double last,
                           double *k0)
{
    // For base 0, step 10 and a window of 25 to 47, with the limits further out, a is 3 - 1 = 2
    // and b is 4 + 1 = 5: the positions 20, 30, 40 and 50.
    const double a = std::fmax(first, std::ceil((lo - base) / step) - 1);
    const double b = std::fmin(last, std::floor((hi - base) / step) + 1);
    *k0 = a;
    if (!(b >= a)) return 0;
    const double n = b - a + 1;
    return n < 1e9 ? (int32_t)n : 1000000000;
}

// The selected gradient's profile at world scale from its start: point (d, h) at
// (d, 0, -h), so positive heights go up the screen. The grid lines and the curve
// samples are drawn only over the distances the window shows, at most a few to a
// pixel, so the work per frame follows the window and not the profile's length.
static void draw_profile_graph(void)
{
    edit_profile_vertices = 0;
    const Gradient *g = edit_selected_gradient();
    if (!g || g->points.count == 0) return;
    const int32_t n = g->points.count;
    // The first and last points bound the graph, so the points are expected in order of distance.
    const float d0 = gradient_point(g, 0)->distance, d1 = gradient_point(g, n - 1)->distance;
    // The window's extent in graph coordinates (distance along x from the start).
    float wx0, wz0, wx1, wz1;
    edit_screen_to_world(0, 0, &wx0, &wz0);
    edit_screen_to_world(ui_window_width, edit_view_height(), &wx1, &wz1);
    const double lo = (double)wx0 - g->start_x, hi = (double)wx1 - g->start_x;
    const double pixel = edit_pixel_size();
    glPushMatrix();
    glTranslatef(g->start_x, 0, g->start_z);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    graph_vertex(d0, 0);
    graph_vertex(d1, 0);
    graph_vertex(d1, -100);
    graph_vertex(d0, -100);
    glEnd();
    // Coarse pass, then fine: lines every 10 units at a quarter opacity and every 2.5 at a
    // sixteenth. Over the height of 100 that makes 11 and 41 horizontal lines.
    for (int fine = 0; fine < 2; fine++) {
        const float step = fine ? 2.5f : 10.0f;
        glColor4f(0, 0, 0, fine ? 0.0625f : 0.25f);
        glBegin(GL_LINES);
        for (int k = 0; k <= (int)(100.0f / step); k++) {
            const float h = (float)k * step;
            graph_vertex(d0, -h);
            graph_vertex(d1, -h);
        }
        const double st = sample_step(step, pixel);
        double k0;
        const int32_t lines = visible_run(d0, st, lo, hi, 0, std::floor(((double)d1 - d0) / st), &k0);
        for (int32_t k = 0; k < lines; k++) {
            const float d = (float)(d0 + (k0 + k) * st);
            // Rounding to float can carry the last line past d1, where the background ends.
            if (!(d <= d1)) break;
            graph_vertex(d, 0);
            graph_vertex(d, -100);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
    glColor3f(0, 0, 0);
    // One closed outline: up from the baseline at d0, along the profile, down at d1 and back. The
    // profile points are sent even when off the window, since dropping one would change the
    // outline's shape.
    glBegin(GL_LINE_LOOP);
    graph_vertex(d0, 0);
    const double curve_step = sample_step(0.25, pixel);
    for (int32_t i = 0; i < n; i++) {
        const GradientPoint *pt = gradient_point(g, i);
        const uint8_t *type = grow_item<uint8_t>(&g->types, i);
        graph_vertex(pt->distance, -pt->height);
        // A straight segment needs only its end points. A curve adds inner samples from index 1,
        // as index 0 is the point just sent: span 1 with step 0.25 gives 0.25, 0.5 and 0.75. A
        // span of 0 makes the last index -1, so no sample is taken and nothing is divided by it.
        if (i + 1 < n && type && *type == EDIT_SEGMENT_CURVE) {
            const double span = (double)gradient_point(g, i + 1)->distance - pt->distance;
            double k0;
            // Samples strictly inside the segment: k x step < span.
            const int32_t count = visible_run(pt->distance, curve_step, lo, hi, 1,
                                              std::ceil(span / curve_step) - 1, &k0);
            for (int32_t k = 0; k < count; k++) {
                const double d = (k0 + k) * curve_step;
                if (!(d < span)) break;
                graph_vertex((float)(pt->distance + d), -(float)edit_profile_eval(i, d / span));
            }
        }
    }
    graph_vertex(d1, 0);
    glEnd();
    // Handles off the window are not drawn (each costs two rings).
    const double margin = pick_size;
    // A margin of one pick size keeps handles whose centre is just outside but whose ring, 0.6875
    // pick sizes in radius, still reaches in.
    const double top = (double)wz0 - g->start_z - margin, bottom = (double)wz1 - g->start_z + margin;
    for (int32_t i = 0; i < n; i++) {
        const GradientPoint *pt = gradient_point(g, i);
        if (!(pt->distance >= lo - margin && pt->distance <= hi + margin && -pt->height >= top &&
              -pt->height <= bottom))
            continue;
        const bool sel = i == editor.selected_point;
        handle(pt->distance, -pt->height, pick_size, sel ? BLACK : GREY, sel ? WHITE : BLACK);
        edit_profile_vertices += HANDLE_VERTICES;
    }
    glPopMatrix();
}

static void draw_gates(void)
{
    for (int32_t i = 0; i < timing_gates.checkpoint_count; i++) {
        const Checkpoint *c = &timing_gates.checkpoints[i];
        const bool sel = i == editor.selected_gate;
        const float x = c->position[0], z = c->position[2], w = c->width;
        const float a = atan2f(c->direction[0], c->direction[2]);
        glColor3fv(sel ? WHITE : BLACK);
        // A half disc facing the gate's direction: 33 points from 90 degrees on one side to 90 on
        // the other, at a distance of the gate's width, closed through the centre.
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k <= 32; k++) {
            const float th = a - PI_F / 2 + (float)k * PI_F / 32;
            glVertex3f(x + w * sinf(th), 0, z + w * cosf(th));
        }
        glVertex3f(x, 0, z);
        glEnd();
        const float dl = sqrtf(c->direction[0] * c->direction[0] + c->direction[2] * c->direction[2]);
        // A direction without horizontal length gives (0, 0), and the second handle falls on the
        // centre.
        const float ux = dl > 0 ? c->direction[0] / dl : 0, uz = dl > 0 ? c->direction[2] / dl : 0;
        handle(x, z, pick_size, sel ? BLACK : GREY, sel ? WHITE : BLACK);
        handle(x + ux * w, z + uz * w, pick_size, sel ? BLACK : GREY, sel ? WHITE : BLACK);
        char text[16];
        snprintf(text, sizeof text, "%d", i);
        glPushMatrix();
        glTranslatef(x, 0, z);
        // Lays the text flat on the ground with its top toward -z, which is up on the screen.
        glRotatef(-90, 1, 0, 0);
        glScalef(25, 25, 25);
        text_draw_white(text);
        glPopMatrix();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
    }
}

void edit_draw_billboard_marker(const Billboard *b, const float colour[3], const float ring[3])
{
    // The circle is as wide as the billboard, aspect x size, so its radius is half of that.
    glColor3fv(colour);
    edit_draw_circle(b->x, b->z, b->aspect * b->size * 0.5f);
    handle(b->x, b->z, pick_size, ring, colour);
}

static void draw_billboards(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // Starts at first_file_billboard, so earlier entries of the shared list get no marker here.
    for (int32_t i = first_file_billboard; i < billboards.count; i++)
        edit_draw_billboard_marker(grow_item<Billboard>(&billboards, i), BLACK, GREY);
    const Billboard *sel = grow_item<Billboard>(&billboards, editor.selected_billboard);
    // Drawn again over its black marker, so the selection lies on top of its neighbours.
    if (sel) edit_draw_billboard_marker(sel, WHITE, BLACK);
}

// A statue or decal arrow: outer grey (black when selected), inner black (white).
static void object_arrow(float x, float z, float angle, bool selected)
{
    glPushMatrix();
    glTranslatef(x, 0, z);
    glRotatef(angle * 180.0f / PI_F, 0, 1, 0);
    // Scaling by the pick size puts the arrow's far ring four pick sizes from the centre, which is
    // where edit_decal_pick looks for a decal's turning handle.
    glScalef(pick_size, pick_size, pick_size);
    glColor3fv(selected ? BLACK : GREY);
    edit_draw_arrow(0.5f, 4, 0.375f);
    glColor3fv(selected ? WHITE : BLACK);
    edit_draw_arrow(0.5f, 4, 0.25f);
    glPopMatrix();
}

static void draw_statue_arrows(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    for (int32_t i = 0; i < statues.count; i++) {
        const Statue *s = grow_item<Statue>(&statues, i);
        object_arrow(s->x, s->z, s->angle, i == editor.selected_statue);
    }
}

enum { DECAL_MARKER_REACH = 100 };

void edit_draw_decal_markers(void)
{
    Terrain *t = editor.terrain;
    if (!t || t->decals.count == 0) return;
    const float r = DECAL_MARKER_REACH;
    // The grid query narrows the list to a square around the cursor; the distance test in the loop
    // then cuts it to a disc.
    const GrowArray *near = decal_grid_query(t, cursor_x - r, cursor_z - r, cursor_x + r, cursor_z + r);
    if (!near) return;
    const Decal *sel = grow_item<Decal>(&t->decals, editor.selected_decal);
    const bool hide = edit_hide_different.index == 1;
    for (int32_t k = 0; k < near->count; k++) {
        const int32_t i = *grow_item<int32_t>(near, k);
        const Decal *d = grow_item<Decal>(&t->decals, i);
        if (!d) continue;
        const float dx = d->x - cursor_x, dz = d->z - cursor_z;
        if (!(dx * dx + dz * dz <= r * r)) continue;
        // The same filter as in picking, so a decal hidden here is also passed over by a press.
        if (hide && sel && !edit_decal_same_kind(d, sel)) continue;
        object_arrow(d->x, d->z, d->angle, i == editor.selected_decal);
    }
}

void edit_draw_statue_outlines(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor3f(0, 0, 0);
    for (int32_t i = 0; i < statues.count; i++) {
        const Statue *s = grow_item<Statue>(&statues, i);
        if (!s->model) continue;
        render_push_statue_transform(s);
        model_gl_draw_wireframe(s->model);
        glPopMatrix();
    }
}

void edit_draw_texture_quad(uint32_t texture)
{
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL_DECAL shows the picture's own colours instead of tinting them with the current one. The
    // mode persists in the context, so it goes back to GL_MODULATE at the end.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor3f(1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 1);
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}

static void draw_markers(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    const int32_t mode = editor.mode;
    switch (mode) {
    case EDIT_MODE_RAISE:
    case EDIT_MODE_LOWER:
    case EDIT_MODE_SMOOTH:
    case EDIT_MODE_SMUDGE:
    case EDIT_MODE_TILEMAP: edit_draw_brush(); break;
    case EDIT_MODE_SNAP: draw_snap_cell(); break;
    case EDIT_MODE_GRADIENT_LINEAR_PAINT:
    case EDIT_MODE_GRADIENT_LINEAR_ADD:
    case EDIT_MODE_GRADIENT_RADIAL_PAINT:
    case EDIT_MODE_GRADIENT_RADIAL_ADD:
    case EDIT_MODE_GRADIENT_PLACEMENT:
    case EDIT_MODE_GRADIENT_EDIT:
        // All gradients are shown in the six gradient modes. Editing then adds the graph and the
        // four paint tools add the brush; placement needs neither.
        for (int32_t i = 0; i < editor.gradients.count; i++) edit_draw_gradient(i);
        if (mode == EDIT_MODE_GRADIENT_EDIT)
            draw_profile_graph();
        else if (mode != EDIT_MODE_GRADIENT_PLACEMENT)
            edit_draw_brush();
        break;
    case EDIT_MODE_TIMING_GATE: draw_gates(); break;
    case EDIT_MODE_BILLBOARDS: draw_billboards(); break;
    case EDIT_MODE_STATUES: draw_statue_arrows(); break;
    case EDIT_MODE_DECALS: edit_draw_decal_markers(); break;
    default: break;
    }
}

// ---- Panel ---------------------------------------------------------------------------------

static constexpr float PANEL_WIDTH = 20.0f, LABEL_FRACTION = 0.5f;
// The panel's shade reaches 21 units, its fading edge 21.25.
static constexpr float PANEL_SHADE_RIGHT = 21.25f;

int32_t edit_panel_right(void)
{
    // A panel unit is 1/64 of the view height: 768 pixels make 12 per unit, so the edge is at
    // 21.25 x 12 = 255. Rounding up keeps a partly shaded column out of the view.
    return (int32_t)std::ceil(PANEL_SHADE_RIGHT * (float)edit_view_height() / 64.0f);
}

// Where the next row goes. draw_panel resets it for each frame and the row functions move it down
// before they draw, so the order of calls is the order on the screen.
static UiLayout panel_layout;

static void row(void) { ui_cursor_move(&panel_layout, 0, -1.5f); }

static bool hovered(int32_t widget) { return editor.hovered_widget == widget; }

static void text_row(const char *text)
{
    row();
    const UiColourPair &p = ui_colour_pairs[UI_PAIR_LABEL];
    ui_draw_text_box(text, p.text, p.box, PANEL_WIDTH, 0);
}

static void button_row(MenuButton *b, int32_t widget, bool also = false)
{
    row();
    ui_button(b, hovered(widget) || also, &panel_layout, PANEL_WIDTH, 0);
}

static void slider_row(SettingNumber *n, int32_t widget)
{
    row();
    ui_slider(n, hovered(widget), &panel_layout, PANEL_WIDTH, 0, LABEL_FRACTION);
}

static void choice_row(SettingChoice *c, int32_t widget)
{
    row();
    ui_choice(c, hovered(widget), &panel_layout, PANEL_WIDTH, 0, LABEL_FRACTION);
}

// The rectangles of every tool-specific widget; the current tool's rows draw theirs again.
static void clear_tool_rects(void)
{
    // Must run before tool_rows: a rectangle left from the previous tool would still answer the
    // cursor where its widget is no longer drawn.
    for (int32_t w = EDIT_WIDGET_TOOL_FIRST; w <= EDIT_WIDGET_TOOL_LAST; w++)
        ui_rect_clear(edit_panel_hit_list[w]);
}

static void tool_rows(void)
{
    char text[128];
    switch (editor.mode) {
    case EDIT_MODE_BILLBOARDS: {
        slider_row(&edit_billboard_spacing, EDIT_WIDGET_BILLBOARD_SPACING);
        slider_row(&edit_billboard_height, EDIT_WIDGET_BILLBOARD_HEIGHT);
        const Billboard *b = grow_item<Billboard>(&billboards, editor.selected_billboard);
        const char *name = b ? tex_name(b->texture) : nullptr;
        text_row(name && *name ? name : "[none]");
        break;
    }
    case EDIT_MODE_GRADIENT_PLACEMENT: {
        button_row(&edit_new_gradient_button, EDIT_WIDGET_NEW_GRADIENT);
        button_row(&edit_copy_gradient_button, EDIT_WIDGET_COPY_GRADIENT);
        const Gradient *g = edit_selected_gradient();
        if (g) {
            const float dx = g->end_x - g->start_x, dz = g->end_z - g->start_z;
            snprintf(text, sizeof text, "Length: %.2f", sqrtf(dx * dx + dz * dz));
            text_row(text);
        }
        break;
    }
    case EDIT_MODE_GRADIENT_EDIT: {
        choice_row(&edit_segment_type, EDIT_WIDGET_SEGMENT_TYPE);
        slider_row(&edit_granularity, EDIT_WIDGET_GRANULARITY);
        ui_cursor_move(&panel_layout, 0, -1.5f);
        button_row(&edit_set_from_terrain_button, EDIT_WIDGET_SET_FROM_TERRAIN);
        button_row(&edit_flatten_button, EDIT_WIDGET_FLATTEN);
        const Gradient *g = edit_selected_gradient();
        const GradientPoint *pt = g ? gradient_point(g, editor.selected_point) : nullptr;
        if (pt) {
            const uint8_t *type = grow_item<uint8_t>(&g->types, editor.selected_point);
            const bool curve = type && *type == EDIT_SEGMENT_CURVE;
            snprintf(text, sizeof text, "Slope: %.3f",
                     edit_profile_slope(curve ? editor.selected_point : editor.selected_point + 1));
            text_row(text);
            snprintf(text, sizeof text, "Height: %.2f", pt->height);
            text_row(text);
        }
        break;
    }
    case EDIT_MODE_TIMING_GATE: {
        const char *use = edit_gate_switch_text();
        if (use) text_row(use);
        button_row(&edit_set_switch_button, EDIT_WIDGET_SET_SWITCH);
        button_row(&edit_clear_switch_button, EDIT_WIDGET_CLEAR_SWITCH);
        break;
    }
    case EDIT_MODE_TILEMAP: {
        slider_row(&edit_tile, EDIT_WIDGET_TILE);
        // Moves to the lower left corner of the preview, which grows 4 units up and so leaves half
        // a unit below the slider row's position. The indent is taken back after the picture.
        ui_cursor_move(&panel_layout, 0.5f, -4.5f);
        int32_t tile = (int32_t)edit_tile.value;
        // The value indexes the terrain's tile tables, so it is held to 0 .. 255 whatever the
        // slider gives.
        if (tile < 0) tile = 0;
        if (tile > 255) tile = 255;
        // The software ground method keeps tile pictures as pixels only: the preview
        // then loads the tile's texture by its name.
        const Terrain *t = editor.terrain;
        uint32_t tex = t ? t->tile_texture[tile] : 0;
        if (!tex && t && tile < t->tile_type_count && t->tile_name[tile]) tex = tex_load(t->tile_name[tile]);
        if (tex) {
            glPushMatrix();
            glScalef(4, 4, 1);
            edit_draw_texture_quad(tex);
            glPopMatrix();
        }
        ui_cursor_move(&panel_layout, -0.5f, 0);
        break;
    }
    case EDIT_MODE_DECALS:
        slider_row(&edit_decal_spacing, EDIT_WIDGET_DECAL_SPACING);
        choice_row(&edit_orientation, EDIT_WIDGET_ORIENTATION);
        choice_row(&edit_hide_different, EDIT_WIDGET_HIDE_DIFFERENT);
        break;
    default: break;
    }
}

static void draw_panel(void)
{
    const float H = (float)edit_view_height();
    ui_begin_overlay(64);
    glTranslatef(0, 1, 0);  // the window's top-left corner
    // There are H / 64 pixels to a unit; the second scale is negative because window pixels count
    // downward while panel units count upward.
    panel_layout = UiLayout{ { 0, 0 }, { H / 64.0f, -H / 64.0f } };
    edit_panel_rect = UiRect{ -1, -1, (int32_t)(PANEL_WIDTH * H / 64.0f), (int32_t)H + 1 };

    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(0, 0);
    glVertex2f(0, -64);
    glVertex2f(21, -64);
    glVertex2f(21, 0);
    // A strip a quarter unit wide whose colour runs from half black to clear, which softens the
    // panel's edge.
    glVertex2f(21, 0);
    glVertex2f(21, -64);
    glColor4f(0, 0, 0, 0);
    glVertex2f(PANEL_SHADE_RIGHT, -64);
    glVertex2f(PANEL_SHADE_RIGHT, 0);
    glEnd();
    glDisable(GL_BLEND);

    ui_cursor_move(&panel_layout, 0.5f, 0);
    for (int32_t i = 0; i < EDIT_MODE_COUNT; i++)
        button_row(&edit_tool_buttons[i], EDIT_WIDGET_TOOLS + i, i == editor.mode);
    choice_row(&edit_submode, EDIT_WIDGET_SUBMODE);
    button_row(&edit_save_button, EDIT_WIDGET_SAVE);
    slider_row(&edit_zoom, EDIT_WIDGET_ZOOM);
    slider_row(&edit_strength, EDIT_WIDGET_STRENGTH);
    slider_row(&edit_focus, EDIT_WIDGET_FOCUS);
    slider_row(&edit_radius, EDIT_WIDGET_RADIUS);
    char text[160];
    const float k = (float)edit_pixel_size();
    // Radius 100 at 0.5 units a pixel with focus 0.4 prints 50.00 (20.00), outer then inner.
    snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", edit_radius.value * k,
             edit_radius.value * edit_focus.value * k);
    text_row(text);
    snprintf(text, sizeof text, "Actual Strength: %.3f", exp2(edit_strength.value));
    text_row(text);

    clear_tool_rects();
    tool_rows();

    snprintf(text, sizeof text, "%.2f %.2f %.2f", cursor_x,
             edit_terrain_height(editor.terrain, cursor_x, cursor_z), cursor_z);
    text_row(text);
    text_row(editor.status ? editor.status : "");
    ui_end();
}

// ---- The frame ----------------------------------------------------------------------------

void edit_draw(void)
{
    Terrain *t = editor.terrain;
    if (!t || !t->heights) return;
    // Both are set before any marker is drawn; the marker functions would otherwise work with the
    // last frame's values.
    edit_cursor_world(&cursor_x, &cursor_z);
    pick_size = edit_pick_size();
    const bool decals = editor.mode == EDIT_MODE_DECALS;

    t->cam_pos[0] = cursor_x;
    t->cam_pos[1] = 0;
    t->cam_pos[2] = cursor_z;
    t->cam_dir[0] = t->cam_dir[1] = t->cam_dir[2] = 0;
    for (int i = 0; i < (decals ? 4 : 1); i++) ground_gl_update(t);

    const float hx = view_half_width, hy = view_half_height;
    glViewport(0, 0, ui_window_width, ui_window_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-hx, hx, -hy, hy, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (gl_caps.has_fragment_shader) {
        static const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        shader_set_envmat(identity);
    }

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // At a zoom scale of 1 the world's size times s is 2 x hy, so the whole world fills the view's
    // height; a scale of 2 shows half of it.
    const float s = (float)(2.0 * edit_zoom_scale() / t->world_size * hy);
    // The calls apply to a vertex from the last to the first: shift to the view's centre, scale,
    // lower by 1, then turn so that x goes right and z goes down the screen.
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    glScalef(s, s, s);
    glTranslatef(-editor.view_x, 0, -editor.view_z);

    // The level is a global, so it is changed for this one draw and then put back.
    const int32_t level = terrain_first_window_level;
    if (!decals) terrain_first_window_level = 6;
    ground_gl_draw(t);
    terrain_first_window_level = level;

    // The statues and the markers belong to the view: cut off where the panel begins,
    // so that none is drawn under the panel's widgets and text (the ground alone shows
    // through its shade).
    const int32_t left = edit_panel_right();
    glEnable(GL_SCISSOR_TEST);
    // A window narrower than the panel gives width 0, as glScissor rejects a negative width.
    glScissor(left, 0, ui_window_width > left ? ui_window_width - left : 0, ui_window_height);
    render_set_sun();
    // Statues need a real depth test so that their nearer parts hide the farther ones. The alpha
    // test drops fragments with an alpha of 0.75 or less.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);
    edit_draw_statue_outlines();
    const float eye[3] = { cursor_x, 0, cursor_z };
    render_statues(eye);
    if (gl_caps.has_fragment_shader) shader_use(SHADER_FIXED);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    // Markers lie at y = 0 and would vanish behind higher ground and statues under a real depth
    // test.
    glDepthFunc(GL_ALWAYS);

    draw_markers();
    // The panel lies in the part the scissor cuts off, so the test has to end first.
    glDisable(GL_SCISSOR_TEST);
    draw_panel();
}
