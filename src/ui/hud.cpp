// hud: instruments and overlay.
#include "ui/hud.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "net/net.h"
#include "physics/physics_body.h"
#include "physics/bike.h"
#include "race/race.h"
#include "race/series.h"
#include "race/race_gates.h"
#include "terrain/gates_seq.h"
#include "race/race_standings.h"
#include "render/camera.h"
#include "render/render.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "ui/menu.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/con.h"
#include "util/vec3.h"

// Draws what lies over the race picture: a rider's instruments, map and title, the results table,
// the info lines and the messages. hud_draw_rider puts the instruments between begin_instruments
// and end_instruments, which save and restore the GL state they disturb. hud_draw_overlay and
// hud_draw_messages draw in a text overlay whose unit is one line, where each printed line moves
// the origin down for the next. Standings come from race_order, or race_final_order once the race
// is final, and small functions without any drawing turn them into gaps, laps and texts. While a
// menu is open only the newest messages are drawn.
HudTextures hud_textures;
int32_t hud_render_stats;
// Highest value of each counter since the last reset; hud_draw_overlay raises them only while
// hud_render_stats is on.
int32_t hud_render_maxima[HUD_RENDER_COUNTERS];

void hud_reset_render_maxima(void) { memset(hud_render_maxima, 0, sizeof hud_render_maxima); }

static const float NEEDLE_COLOUR[3] = { 0.75f, 0.0f, 0.0f };
// Row 0 colours the inner edge of the lean arc and row 1 the outer, so the arc fades from a
// quarter opaque to nothing toward the centre.
static const float LEAN_NORMAL[2][4] = { { 0, 0, 0, 0 }, { 0, 0, 0, 0.25f } };
static const float LEAN_WARNING[2][4] = { { 1, 0, 0, 0 }, { 1, 0, 0, 0.25f } };
static const float BAND_COLOUR[4] = { 0.0f, 0.5f, 1.0f, 0.5f };
// How long after passing a gate the viewed rider can still be matched there in hud_lapping_line;
// at 128 ticks a second.
static const int32_t LAPPING_WINDOW_TICKS = 1920;  // 15 s

// ---- Arithmetic --------------------------------------------------------------------------

float hud_needle_degrees(float rpm) { return (rpm * 0.000046875f - 0.375f) * 360.0f; }

// Cell of the 3 by 3 shifter picture, counted along the rows from the top left: gear 4 gives
// column 1, row 1. Negative gears share cell 0, and gear 9 would wrap round to it, so the cell
// stays inside the picture.
void hud_gear_cell(int32_t gear, int32_t *column, int32_t *row)
{
    const int32_t g = gear < 0 ? 0 : gear;
    *column = g % 3;
    *row = (g / 3) % 3;
}

// In a time trial both times come from the lap timer's globals, not from the bike's gate times. In
// a race the last lap counts from lap 2 on; before that it is 0, which draw_pitboard takes as
// nothing to show.
void hud_lap_ticks(const Bike *bike, int32_t *last, int32_t *best)
{
    if (time_trial) {
        *last = lap_last_ticks;
        *best = lap_best_ticks;
        return;
    }
    const int32_t laps = race_lap_number(bike);
    *last = laps >= 2 ? race_lap_ticks(bike, laps) : 0;
    race_best_lap(bike, best);
}

// The lap being ridden is one past race_lap_number, but a finished rider rides no further lap:
// with 5 laps the board says L6 during the race and L5 after the finish.
int32_t hud_pitboard_lap(const Bike *bike)
{
    const int32_t laps = race_lap_number(bike);
    return race_progress_view(bike)->finished ? laps : laps + 1;
}

void hud_format_lap(char *out, size_t size, const char *label, int32_t ticks)
{
    // Cut off, not rounded, to tenths: 12000 ticks are 93.75 s, so 937 tenths, printed as 1:33.7.
    const int32_t tenths = (int32_t)((double)ticks * TICK_SECONDS * 10.0);
    snprintf(out, size, "%s - %d:%02d.%d", label, tenths / 600, tenths / 10 % 60, tenths % 10);
}

// Null for a slot outside the table as well as for an empty one, so callers need a single test.
static const Bike *bike_of(int32_t slot)
{
    return slot >= 0 && slot < MAX_RIDERS ? race.bikes[slot] : nullptr;
}

// Tick at which the slot's rider passed gate position, counted from 0 over the whole race; -1
// without a bike.
static int32_t tick_at(int32_t slot, int32_t position)
{
    const Bike *b = bike_of(slot);
    return b ? race_gate_time(b, position) : -1;
}

// Time between entry i and the one ahead of it, or the second entry for the leader. The sign
// follows from other minus own: if the leader passes a gate at tick 1000 and the next rider at
// 1128, the leader gets +1.0 and the chaser -1.0. It is 0 when there is nobody to compare with or
// a time is missing.
float hud_gap_seconds(const Standing *order, int32_t count, int32_t i)
{
    if (count < 2 || i < 0 || i >= count) return 0.0f;
    const Standing &own = order[i];
    const Standing &other = order[i == 0 ? 1 : i - 1];
    int32_t own_tick, other_tick;
    // With equal gate counts the two last ticks belong to the same gate and compare directly.
    if (own.gates == other.gates) {
        own_tick = own.tick;
        other_tick = other.tick;
    } else {
        // Otherwise both are timed at the last gate that both have passed: with 12 and 10 gates
        // that is position 9, the tenth gate.
        const int32_t p = (own.gates < other.gates ? own.gates : other.gates) - 1;
        own_tick = tick_at(own.slot, p);
        other_tick = tick_at(other.slot, p);
    }
    if (own_tick < 1 || other_tick < 1) return 0.0f;
    return (float)((double)(other_tick - own_tick) * TICK_SECONDS);
}

// Lists riders who are ahead in the order but close behind on the ground, about to lap the viewed
// rider. Returns the length of the text, 0 when there is none or the viewed rider has not yet
// completed the first lap.
size_t hud_lapping_line(const Standing *order, int32_t count, int32_t i, char *out, size_t size)
{
    if (size == 0) return 0;
    out[0] = 0;
    if (i < 0 || i >= count) return 0;
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    const Standing &own = order[i];
    if (N <= 0 || own.gates < F) return 0;
    size_t used = 0;
    // Only entries before i can have passed more gates, so the search stops at the viewed rider.
    for (int32_t j = 0; j < i; j++) {
        const Standing &e = order[j];
        const int32_t d = e.gates, own_passed = own.gates;
        if (d <= own_passed) continue;
        // The latest of the viewed rider's positions at the same gate as the entry's
        // last one.
        const int32_t q = d - own_passed - 1;
        // Steps back whole laps of N gates from the entry's last position, d - 1, until the viewed
        // rider has been there. With N = 10, 25 gates passed and d = 37, q is 11 and k is 16:
        // position 26 is still ahead of the viewed rider, 16 is the latest one passed.
        const int32_t k = d - N * (q / N) - N - 1;
        const int32_t t = tick_at(own.slot, k);
        // Skips an entry that reached the gate before the viewed rider did, and a viewed rider
        // whose last gate came more than 15 s after this one, since the old time then says little
        // about the distance now.
        if (t < 0 || e.tick < t || own.tick > t + LAPPING_WINDOW_TICKS) continue;
        const float gap = (float)((double)(e.tick - t) * TICK_SECONDS);
        // The gap is how long after the viewed rider the entry came through the same gate; only
        // those within 3 s are listed.
        if (!(gap > 0.0f && gap <= 3.0f)) continue;
        const Bike *b = bike_of(e.slot);
        int n = snprintf(out + used, size - used, " %.5s (%.1f) ", b ? b->number : "", gap);
        if (n < 0) break;
        used += (size_t)n;
        // snprintf returns the length the text would have had, so a cut text can push used past
        // the buffer; it is set back to the length really stored.
        if (used >= size) {
            used = size - 1;
            break;
        }
    }
    return used;
}

// Opaque for two seconds, then fading through the third: 2.25 s gives 0.75. Negative means draw
// nothing, and the negated test sends a NaN there too.
float hud_title_alpha(double seconds)
{
    if (!(seconds < 3.0)) return -1.0f;
    const double a = 3.0 - seconds;
    return a > 1.0 ? 1.0f : (float)a;
}

// One of a thing is said in the singular: "1 lap", "1 minute".
static const char *plural(int32_t n, const char *one, const char *many) { return n == 1 ? one : many; }

// ---- Drawing helpers ------------------------------------------------------------------

static void begin_instruments(void)
{
    // The attribute stack does not hold matrices, so the modelview matrix is pushed separately
    // below; end_instruments must undo both.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_POLYGON_BIT);
    // Without the depth test later drawing covers earlier drawing, which the needle, the map's
    // squares and its arrow rely on.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

static void end_instruments(void)
{
    // glPopMatrix works on the current matrix mode, so the mode is chosen again in case a drawing
    // step changed it.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

static void blend_on(void)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// A textured quad from (x0, y0) to (x1, y1) showing texture box (s0, t0) .. (s1, t1),
// t0 at the top edge.
static void textured_quad(uint32_t texture, float x0, float y0, float x1, float y1, float s0, float t0,
                          float s1, float t1)
{
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Modulate multiplies the picture by the current colour, hence the white below; a colour left
    // by an earlier instrument would tint it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    blend_on();
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y1);
    glEnd();
}

// Texturing and blending stay on after textured_quad, so plain coloured shapes drawn after it need
// this first.
static void solid_off(void)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// Emits four vertices only; the caller must be between glBegin(GL_QUADS) and glEnd. r is half the
// side.
static void square(float x, float y, float r)
{
    glVertex2f(x - r, y - r);
    glVertex2f(x + r, y - r);
    glVertex2f(x + r, y + r);
    glVertex2f(x - r, y + r);
}

// Place of a slot in race_order, from 0, or -1 when it is not listed; the gap and lapping
// functions accept the -1.
static int32_t order_index(int32_t slot)
{
    for (int32_t i = 0; i < race_order_count; i++)
        if (race_order[i].slot == slot) return i;
    return -1;
}

// ---- Instruments ------------------------------------------------------------------------

static void draw_tach(const Bike *b)
{
    const float w = view_half_width, h = view_half_height;
    glPushMatrix();
    // Puts the origin in the bottom right corner; after the scaling, the shift by (-1, 1) makes
    // the square from -1 to 1 just touch both edges.
    glTranslatef(w, -h, -1.0f);
    const float s = 0.23340251273656992f * h;
    glScalef(s, s, s);
    glTranslatef(-1.0f, 1.0f, 0.0f);
    if (hud_textures.tach) textured_quad(hud_textures.tach, -1, -1, 1, 1, 0, 0, 1, 1);
    solid_off();
    glPushMatrix();
    // glRotatef turns counter-clockwise for positive angles, so the sign is flipped. The needle is
    // modelled pointing up, which is 8000 rpm; at 0 rpm it stands 135 degrees to the left.
    glRotatef(-hud_needle_degrees(bike_get_rpm(b)), 0, 0, 1);  // clockwise
    glColor3fv(NEEDLE_COLOUR);
    glBegin(GL_TRIANGLES);
    glVertex2f(0.0f, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();
    if (hud_textures.shifter) {
        int32_t c, r;
        hud_gear_cell(bike_get_gear(b), &c, &r);
        const float third = 1.0f / 3.0f;
        // The gear cell fills the middle third of the dial, over the foot of the picture but
        // inside the needle's path, which starts at 0.25 from the centre on its axis.
        textured_quad(hud_textures.shifter, -third, -third, third, third, c * third, r * third,
                      (c + 1) * third, (r + 1) * third);
    }
    glPopMatrix();
}

// Works down the board from the rider's number: the translations and scalings add up within one
// pushed matrix, so moving or dropping one shifts every line after it.
static void draw_pitboard(int32_t slot, const Bike *b)
{
    const float w = view_half_width, h = view_half_height;
    glPushMatrix();
    glTranslatef(-w, -h, -1.0f);
    const float s = 0.6227179039811686f * h;
    glScalef(s, s, s);
    if (hud_textures.pitboard)
        textured_quad(hud_textures.pitboard, 0.0f, 0.125f, 1.0f, 0.8125f, 0.0f, 0.1875f, 1.0f, 0.875f);
    const float lh = 0.0703125f;
    glTranslatef(0.37109375f, 0.6796875f - lh, 0.0f);
    glScalef(lh, lh, lh);
    text_draw(0, 0, 0, 1, b->number);

    char text[64];
    const int32_t i = order_index(slot);
    // A rider not in the order is shown one place behind the last listed one.
    const int32_t position = i >= 0 ? i : race_order_count;
    glTranslatef(0.0f, -2.0f, 0.0f);
    glScalef(1.25f, 1.25f, 1.25f);
    if (time_trial)
        snprintf(text, sizeof text, "P%d", position + 1);
    else
        snprintf(text, sizeof text, "L%d P%d", hud_pitboard_lap(b), position + 1);
    text_draw(0, 0, 0, 1, text);
    glTranslatef(0.0f, -1.0f, 0.0f);
    // Positive for the leader's margin over the second rider, normally negative for a rider
    // chasing the one ahead.
    snprintf(text, sizeof text, "%+.1f ", hud_gap_seconds(race_order, race_order_count, i));
    text_draw(0, 0, 0, 1, text);
    int32_t last, best;
    hud_lap_ticks(b, &last, &best);
    // The step to the left holds for the best lap line too.
    glTranslatef(-2.0f, -1.0f, 0.0f);
    if (last > 0) {
        hud_format_lap(text, sizeof text, "Last", last);
        // The bound leaves out the text already there and the terminator, as strncat counts only
        // the characters it may add.
        strncat(text, " ", sizeof text - strlen(text) - 1);
        text_draw(0, 0, 0, 1, text);
    }
    // Moves down even when no last lap was drawn, so the best lap keeps its row.
    glTranslatef(0.0f, -1.0f, 0.0f);
    if (best > 0) {
        hud_format_lap(text, sizeof text, "Best", best);
        text_draw(0, 0, 0, 1, text);
    }
    glPopMatrix();
}

static void draw_lapping_band(int32_t slot)
{
    char line[1024];
    if (!hud_lapping_line(race_order, race_order_count, order_index(slot), line, sizeof line)) return;
    // A line is a thirtieth of the view's height. After scaling by lh, widths are in line units,
    // hence w / lh for the text's limits.
    const float w = view_half_width, h = view_half_height, lh = h / 15.0f;
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -1.0f);
    ui_fill_quad(BAND_COLOUR[0], BAND_COLOUR[1], BAND_COLOUR[2], BAND_COLOUR[3], -w, -h, w, -h + lh);
    glTranslatef(0.0f, -h, 0.0f);
    glScalef(lh, lh, lh);
    text_draw_centered(1, 1, 1, 1, -w / lh, w / lh, line);
    glPopMatrix();
}

// Draws a ring section between two radii, blending from the inner to the outer colour. Angles are
// in radians from straight up, growing clockwise, and a0 may be greater than a1.
void hud_arc_strip(float a0, float a1, float inner, float outer, const float inner_colour[4],
                   const float outer_colour[4])
{
    // About one segment per tenth of a radian: a quarter circle gives n = 15 and 16 segments.
    // Dividing by n + 1 keeps an arc of no length from dividing by zero.
    const int32_t n = (int32_t)(std::fabs(a1 - a0) * 9.867606471697511594);
    glBegin(GL_QUAD_STRIP);
    for (int32_t i = 0; i <= n + 1; i++) {
        const float a = a0 + (a1 - a0) * (float)i / (float)(n + 1);
        glColor4fv(inner_colour);
        glVertex2f(inner * std::sin(a), inner * std::cos(a));
        glColor4fv(outer_colour);
        glVertex2f(outer * std::sin(a), outer * std::cos(a));
    }
    glEnd();
}

// Shows the lean against the ground's slope, not against the vertical: the terrain normal under
// the bike is turned into the frame's own axes and its sideways tilt measured. Draws nothing
// unless the setting's index is 1, or without terrain or a frame body.
void hud_lean_indicator(const Bike *bike)
{
    if (setting_lean_indicator.index != 1 || !terrain) return;
    dBodyID frame = bike->bodies[BIKE_FRAME];
    if (!frame) return;
    const dReal *p = physics_body_position(frame);
    float n[3];
    terrain_normal_at(terrain, (float)p[0], (float)p[2], n);
    dVector3 local;
    physics_body_vector_to_local(frame, n[0], n[1], n[2], local);
    const float a = (float)std::atan2(local[0], local[1]);
    const float half_pi = (float)(PI / 2.0);
    // The warning colour starts beyond a fifth of pi, 36 degrees, to either side.
    const float(*c)[4] = std::fabs(a) > 0.6283185307179586f ? LEAN_WARNING : LEAN_NORMAL;
    const float h = view_half_height;
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -1.0f);
    const float s = 0.9336100509462797f * h;
    glScalef(s, s, s);
    glDisable(GL_TEXTURE_2D);
    blend_on();
    // The arc grows upward from the horizontal by the lean angle, on the left for a positive angle
    // and on the right for a negative one; at 0 it has no length.
    if (a >= 0.0f)
        hud_arc_strip(a - half_pi, -half_pi, 0.5f, 1.0f, c[0], c[1]);
    else
        hud_arc_strip(half_pi, a + half_pi, 0.5f, 1.0f, c[0], c[1]);
    glDisable(GL_BLEND);
    glPopMatrix();
}

void hud_draw_map(int32_t slot)
{
    if (!map_texture || !terrain || !(terrain->world_size > 0.0f)) return;
    const float w = view_half_width, h = view_half_height, W = terrain->world_size;
    glPushMatrix();
    glTranslatef(w, h, -1.0f);
    const float s = 0.46680502547313985f * h;
    glScalef(s, s, s);
    // After this the map covers x from 0 to 1 and y from -1 to 0, so a world position divided by W
    // needs only its z negated: x = z = W / 4 lands at (0.25, -0.25).
    glTranslatef(-1.0f, 0.0f, 0.0f);
    // Map units: x = world x / W to the right, world z / W downward.
    textured_quad(map_texture, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f);
    solid_off();
    glBegin(GL_QUADS);
    glColor3f(0, 0, 0);
    // Larger black squares for all bikes come first and form the rims of the coloured ones, also
    // for bikes that are not in the standings.
    for (int32_t i = 0; i < MAX_RIDERS; i++) {
        const Bike *b = race.bikes[i];
        if (!b || !b->bodies[BIKE_FRAME]) continue;
        const dReal *p = physics_body_position(b->bodies[BIKE_FRAME]);
        square((float)p[0] / W, -(float)p[2] / W, 1.0f / 64.0f);
    }
    // From last to first, so that the leader's square ends up on top where riders crowd together.
    for (int32_t i = race_order_count - 1; i >= 0; i--) {
        const Bike *b = bike_of(race_order[i].slot);
        if (!b || !b->bodies[BIKE_FRAME]) continue;
        // Tested before the place, so a leader who has finished turns grey like the others.
        if (race_progress_view(b)->finished)
            glColor3f(0.25f, 0.25f, 0.25f);
        else if (i == 0)
            glColor3f(0, 1, 0);
        else
            glColor3f(1, 1, 1);
        const dReal *p = physics_body_position(b->bodies[BIKE_FRAME]);
        square((float)p[0] / W, -(float)p[2] / W, 1.0f / 128.0f);
    }
    glEnd();
    const Bike *v = bike_of(slot);
    if (v && v->bodies[BIKE_FRAME]) {
        const dReal *p = physics_body_position(v->bodies[BIKE_FRAME]);
        // ODE stores the rotation as rows of four, so elements 2 and 10 are the x and z parts of
        // the body's third axis.
        const dReal *R = physics_body_rotation(v->bodies[BIKE_FRAME]);
        // Heading: minus the third axis on the ground, in map units (z downward).
        float fx = -(float)R[2], fy = (float)R[10];
        const float len = std::sqrt(fx * fx + fy * fy);
        // A bike pointing straight up or down has no heading on the ground; the arrow then points
        // up the map.
        if (len > 0.0f)
            fx /= len, fy /= len;
        else
            fx = 0.0f, fy = 1.0f;
        const float cx = (float)p[0] / W, cy = -(float)p[2] / W;
        // Arrow frame: x right, y down, tip toward -y.
        auto vertex = [&](float ax, float ay) { glVertex2f(cx + ax * fy - ay * fx, cy - ax * fx - ay * fy); };
        // Each row is one triangle as three x, y pairs: the head, then the tail. The red set below
        // is the same shape drawn smaller and later, which leaves a black edge.
        static const float black[2][6] = {
            { 0, -0.03515625f, -0.03515625f, 0.03515625f, 0.03515625f, 0.03515625f },
            { 0, -0.03515625f, -0.0234375f, 0.05859375f, 0.0234375f, 0.05859375f },
        };
        static const float red[2][6] = {
            { 0, -0.0234375f, -0.0234375f, 0.0234375f, 0.0234375f, 0.0234375f },
            { 0, -0.0234375f, -0.01171875f, 0.046875f, 0.01171875f, 0.046875f },
        };
        glBegin(GL_TRIANGLES);
        glColor3f(0, 0, 0);
        for (const auto &t : black) vertex(t[0], t[1]), vertex(t[2], t[3]), vertex(t[4], t[5]);
        glColor3f(1, 0, 0);
        for (const auto &t : red) vertex(t[0], t[1]), vertex(t[2], t[3]), vertex(t[4], t[5]);
        glEnd();
    }
    glPopMatrix();
}

// Counts from race tick 0, so the title shows during the first three seconds of the race's ticks.
static void draw_title(void)
{
    const float alpha = hud_title_alpha((double)race.tick * TICK_SECONDS);
    if (alpha < 0.0f) return;
    // During a series event the title is the event's name alone.
    if (series_in_progress >= 0 && series_in_progress < series_count && series_event_in_progress >= 0 &&
        series_event_in_progress < series_list[series_in_progress].event_count) {
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, -1.0f);
        glScalef(0.1f, 0.1f, 0.1f);
        text_draw_centered(1, 1, 1, alpha, -10.0f, 10.0f,
                           series_list[series_in_progress].events[series_event_in_progress].name);
        glPopMatrix();
        return;
    }
    // The long name is null without a loaded track.
    if (!track_longname) return;
    char length[64];
    race_format_length(length, sizeof length, race.time_limit, race.laps);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glScalef(0.1f, 0.1f, 0.1f);
    text_draw_centered(1, 1, 1, alpha, -10.0f, 10.0f, track_longname);
    glTranslatef(0.0f, -1.0f, 0.0f);
    text_draw_centered(1, 1, 1, alpha, -10.0f, 10.0f, length);
    glPopMatrix();
}

// Names the rider being watched, only in an online race and only when it is not the player's own
// slot.
static void draw_online_name(int32_t slot)
{
    if (!race_online || slot == race_net.own_slot || slot < 0 || slot >= MAX_RIDERS) return;
    const char *name = race_net.riders[slot].name;
    if (!name || !name[0]) return;
    ui_begin_overlay(30.0f);
    glTranslatef(0.0f, -28.0f, 0.0f);
    // In overlay units the view is 30 lines high, so its width is 30 times the aspect ratio.
    text_draw_centered_shadow(1, 1, 1, 1, 0.0f, 30.0f * view_half_width / view_half_height, name);
    ui_end();
}

void hud_draw_rider(int32_t slot)
{
    // An open menu owns the window: instruments under its rows would show through them.
    if (menu_screen != SCREEN_NONE) return;
    begin_instruments();
    const Bike *b = bike_of(slot);
    if (b) {
        draw_tach(b);
        draw_pitboard(slot, b);
        draw_lapping_band(slot);
        hud_lean_indicator(b);
        hud_draw_map(slot);
    }
    // Outside the test for a bike: the title also shows when the viewed slot is empty.
    draw_title();
    end_instruments();
    // Comes after end_instruments because it opens an overlay of its own.
    if (b) draw_online_name(slot);
}

// ---- Overlay ------------------------------------------------------------------------------

static void clock_text(char *out, size_t size, const char *fmt, int32_t ticks)
{
    const int32_t ms = (int32_t)((double)ticks * TICK_SECONDS * 1000.0);
    snprintf(out, size, fmt, ms / 60000, ms / 1000 % 60, ms % 1000);
}

// Fills rows with indices into *order, not with slots, and returns their number. Nothing is listed
// until the leader of race_order has finished; then come the finished riders, and once the race is
// final everyone who has a bike.
int32_t hud_results_rows(const Standing **order, int32_t *rows, int32_t max_rows)
{
    *order = race_final ? race_final_order : race_order;
    if (race_order_count <= 0) return 0;
    Bike *first = race.bikes[race_order[0].slot];
    if (!first || !race_check_finished(first)) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < race_order_count && n < max_rows; i++) {
        const Bike *b = bike_of((*order)[i].slot);
        if (b && (race_final || race_progress_view(b)->finished)) rows[n++] = i;
    }
    return n;
}

// The penalty line of final-order entry i ("  7 penalized 1 lap 0.50 seconds for
// cutting track"): 1 when the rider was penalized, the text then in the buffer.
static int penalty_line(const Standing *order, int32_t i, char *text, size_t size)
{
    const Bike *b = bike_of(order[i].slot);
    if (!b) return 0;
    // The bike keeps the gates and times as ridden, while the final order holds the penalized
    // ones; the difference between them is the penalty. A final tick of 12064 against 12000 ridden
    // reads as 0.50 seconds.
    const int32_t real_gates = race_gates_passed(b);
    const int32_t real_tick = real_gates > 0 ? race_gate_time(b, real_gates - 1) : 0;
    if (order[i].tick <= real_tick) return 0;
    int n = snprintf(text, size, "%3s penalized ", b->number);
    const int32_t lost = gates_laps_at(real_gates) - gates_laps_at(order[i].gates);
    if (lost > 0) n += snprintf(text + n, size - (size_t)n, "%d %s ", lost, plural(lost, "lap", "laps"));
    snprintf(text + n, size - (size_t)n, "%.2f seconds for cutting track",
             (double)(order[i].tick - real_tick) * TICK_SECONDS);
    return 1;
}

// The results table's own backing, under every line it draws: over a pale sky the
// white and grey text needs the dark behind it to be read.
constexpr float RESULTS_BACKING_ALPHA = 0.7f;
constexpr float RESULTS_WIDTH = 19.0f;

// Results table; returns 1 when it was drawn.
static int draw_results(int32_t slot)
{
    const Standing *order;
    int32_t rows[MAX_RIDERS];
    const int32_t row_count = hud_results_rows(&order, rows, MAX_RIDERS);
    if (row_count == 0) return 0;  // the leader has not finished
    const int32_t F = timing_gates.first_lap_count, N = timing_gates.normal_lap_count;
    char text[96];
    // The lines under the title: the header, the rows, and once final the total, a
    // blank line and the penalty lines.
    int32_t penalties = 0;
    // A first pass only to count, with text as scratch space; the backing must be sized and drawn
    // before the lines that lie on it.
    if (race_final)
        for (int32_t i = 0; i < race_order_count; i++) penalties += penalty_line(order, i, text, sizeof text);
    // Five rows and two penalties in a final table make 1 + 5 + 1 + 3 = 10 lines below the title.
    const float below = 1.0f + (float)row_count + (race_final ? 1.0f : 0.0f) +
                        (penalties ? 1.0f + (float)penalties : 0.0f);
    glTranslatef(0.25f, -0.25f, 0.0f);
    ui_fill_quad(0, 0, 0, RESULTS_BACKING_ALPHA, 0.0f, 1.0f, RESULTS_WIDTH, -below);
    text_draw_centered(1, 1, 1, 1, 0.0f, RESULTS_WIDTH, race_final ? "Final Results" : "Unofficial Results");
    // The header at the rows' size, each title centred over its column.
    glTranslatef(0.0f, -1.0f, 0.0f);
    static const struct {
        const char *text;
        float x0, x1;
    } heads[] = {
        { "Pos.", 0, 2 },
        { "No.", 2, 4 },
        { "Lap", 4, 6.25f },
        { "Gap", 6.25f, 11.5f },
        { "Best Time", 11.5f, 16.5f },
        { "BLap", 16.5f, RESULTS_WIDTH },
    };
    for (const auto &hd : heads) text_draw_centered_shadow(1, 1, 1, 1, hd.x0, hd.x1, hd.text);
    // The last column ends a quarter line inside the table, clear of its edge.
    const float last_right = RESULTS_WIDTH - UI_BORDER * 2.0f;
    for (int32_t row = 0; row < row_count; row++) {
        // i is the place in the full order, so the printed position stays right when unfinished
        // riders are left out between rows.
        const int32_t i = rows[row];
        const Bike *b = bike_of(order[i].slot);
        glTranslatef(0.0f, -1.0f, 0.0f);
        if (row % 2 == 1) ui_fill_quad(1, 1, 1, 0.25f, 0.0f, 0.0f, RESULTS_WIDTH, 1.0f);
        const float c = order[i].slot == slot ? 1.0f : 0.75f;
        snprintf(text, sizeof text, "%d", i + 1);
        text_draw_right_shadow(c, c, c, 1, 1.5f, text);
        snprintf(text, sizeof text, "%3s", b->number);
        text_draw_right_shadow(c, c, c, 1, 4.0f, text);
        const int32_t passed = order[i].gates;
        // Completed laps: the first has F gates, each later one N. With F = 8 and N = 10, 7 gates
        // give L0, 8 give L1 and 18 give L2.
        snprintf(text, sizeof text, "L%d", passed < F || N <= 0 ? 0 : (passed - F) / N + 1);
        text_draw_right_shadow(c, c, c, 1, 6.25f, text);
        // The sign is turned so that time lost to the rider directly ahead, not to the leader,
        // reads as positive.
        const float gap = i == 0 ? 0.0f : -hud_gap_seconds(order, race_order_count, i);
        snprintf(text, sizeof text, "%7.3f", gap);
        text_draw_right_shadow(c, c, c, 1, 11.0f, text);
        // The best lap counts from lap 2 on: a rider with fewer laps has none, and a
        // dash says so where a time of zero would read as a fault.
        int32_t best_ticks = 0;
        const int32_t best = race_best_lap(b, &best_ticks);
        if (best > 0 && best_ticks > 0)
            clock_text(text, sizeof text, "%d:%02d.%03d", best_ticks);
        else
            snprintf(text, sizeof text, "-");
        text_draw_right_shadow(c, c, c, 1, 16.5f, text);
        // Without a best lap the text is still the dash, which then fills this column as well.
        if (best > 0 && best_ticks > 0) snprintf(text, sizeof text, "(%d)", best);
        text_draw_right_shadow(c, c, c, 1, last_right, text);
    }
    if (race_final) {
        glTranslatef(0.0f, -1.0f, 0.0f);
        // The winner's time, counted from the gate drop and not from tick 0.
        clock_text(text, sizeof text, "Total Race Time: %d:%02d.%03d", order[0].tick - race.drop_tick);
        text_draw_shadow(0.75f, 0.75f, 0.75f, 1, text);
        // The penalty lines at the rows' size, so they read as well as the times they
        // change; the longest one still fits the table's width.
        glTranslatef(0.0f, -2.0f, 0.0f);
        glPushMatrix();
        for (int32_t i = 0; i < race_order_count; i++) {
            if (!penalty_line(order, i, text, sizeof text)) continue;
            text_draw_shadow(1, 0, 0, 1, text);
            glTranslatef(0.0f, -1.0f, 0.0f);
        }
        glPopMatrix();
    }
    return 1;
}

static void overlay_line(const char *text)
{
    text_draw_shadow_white(text);
    glTranslatef(0.0f, -1.0f, 0.0f);
}

// The shown message lines, oldest first, from the overlay's current line down.
static void draw_message_lines(void)
{
    for (int32_t i = message_log.visible_count - 1; i >= 0; i--) overlay_line(con_line(i));
}

// While a menu is open only the newest message lines are shown, right-aligned in the
// window's top-right corner: every screen starts its rows lower (its caption sits on
// the left), so up to three lines fit there without covering any of them.
static void draw_messages_over_menu(void)
{
    if (menu_screen == SCREEN_CONSOLE) return;  // the console lists the messages itself
    const int32_t shown = message_log.visible_count < 3 ? message_log.visible_count : 3;
    if (shown <= 0 || !(view_half_height > 0.0f)) return;
    // The view's width in overlay lines, less a quarter line of margin.
    const float right = 50.0f * view_half_width / view_half_height - 0.25f;
    ui_begin_overlay(50.0f);
    for (int32_t i = shown - 1; i >= 0; i--) {
        // A line keeps the line break it was printed with, which would measure it as
        // empty: the text is aligned by what comes before the break.
        char line[MESSAGE_LINE_SIZE];
        snprintf(line, sizeof line, "%s", con_line(i));
        line[strcspn(line, "\r\n")] = 0;
        text_draw_right_shadow(1, 1, 1, 1, right, line);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    ui_end();
}

// The messages alone, without results or info lines.
void hud_draw_messages(void)
{
    if (menu_screen != SCREEN_NONE) {
        draw_messages_over_menu();
        return;
    }
    ui_begin_overlay(50.0f);
    draw_message_lines();
    ui_end();
}

// Takes the frame step extremes gathered by the caller and resets them on every call, so each
// reading covers only the time since the last one. Either pointer may be null.
void hud_draw_overlay(int32_t slot, double *longest_step, double *shortest_step, float left_pixels)
{
    if (menu_screen != SCREEN_NONE) {
        // Reset here too, or the steps gathered while the menu was open would show in the first
        // rate after it closes.
        if (longest_step) *longest_step = 0.0;
        if (shortest_step) *shortest_step = 1.0;
        draw_messages_over_menu();
        return;
    }
    ui_begin_overlay(50.0f);
    // Turns pixels into overlay lines, of which 50 fill the window's height: 540 pixels of 1080
    // are 25.
    if (left_pixels > 0.0f && ui_window_height > 0)
        glTranslatef(left_pixels * 50.0f / (float)ui_window_height, 0.0f, 0.0f);
    glPushMatrix();
    const int results = draw_results(slot);
    glPopMatrix();
    // Puts the info lines beside the table, whose right edge lies at 19.25.
    if (results) glTranslatef(19.5f, 0.0f, 0.0f);
    char text[128];
    if (draw_fps) {
        // Before the first frame time is measured there is no rate to show.
        const double longest = longest_step ? *longest_step : 0.0;
        snprintf(text, sizeof text, "FPS - %d", longest > 0.0 ? (int32_t)(1.0 / longest) : 0);
        overlay_line(text);
    }
    if (longest_step) *longest_step = 0.0;
    if (shortest_step) *shortest_step = 1.0;
    if (draw_time) {
        // Stays at zero until the gate drops.
        const int32_t t = race.tick > race.drop_tick ? race.tick - race.drop_tick : 0;
        const int32_t tenths = (int32_t)((double)t * TICK_SECONDS * 10.0);
        snprintf(text, sizeof text, "Time - %d:%02d.%d ", tenths / 600, tenths / 10 % 60, tenths % 10);
        overlay_line(text);
    }
    if (draw_ping && net_client.socket >= 0 && net_client.own_slot >= 0 && net_client.own_slot < MAX_RIDERS) {
        // In double: a server far ahead of the race tick is more milliseconds than 32 bits
        // hold, so the offset is clamped to them.
        const int32_t ping_ms = (int32_t)(ping_ticks[net_client.own_slot] * TICK_SECONDS * 1000.0);
        const double offset = ((double)net_client.server_tick_estimate - race.tick) * TICK_SECONDS * 1000.0;
        const int32_t offset_ms = (int32_t)(offset > INT32_MAX   ? INT32_MAX
                                            : offset < INT32_MIN ? INT32_MIN
                                                                 : offset);
        snprintf(text, sizeof text, "Ping - %dms (%dms offset)", ping_ms, offset_ms);
        overlay_line(text);
    }
    if (hud_render_stats) {
        // Must keep the same order as the names below, since both arrays and the maxima share one
        // index.
        const int32_t values[HUD_RENDER_COUNTERS] = {
            render_stats.ground_polygons, render_stats.model_polygons,  render_stats.billboards,
            render_stats.decals,          render_stats.texture_changes, render_stats.shader_changes,
        };
        static const char *const names[HUD_RENDER_COUNTERS] = {
            "Ground polygons", "Model polygons", "Billboards", "Decals", "Texture Changes", "Shader Changes",
        };
        for (int k = 0; k < HUD_RENDER_COUNTERS; k++) {
            if (values[k] > hud_render_maxima[k]) hud_render_maxima[k] = values[k];
            snprintf(text, sizeof text, "%s - %d max=%d", names[k], values[k], hud_render_maxima[k]);
            overlay_line(text);
        }
    }
    // Last, so the messages follow directly under however many info lines were switched on.
    draw_message_lines();
    ui_end();
}
