// ui: projections, widget drawing, hit tests and key handlers of the widget kit.
#include "ui/ui.h"

#include <GL/gl.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "render/camera.h"
#include "ui/text.h"

// Draws widgets one text line high with fixed-function OpenGL and turns key codes into changes of
// the setting records they show. A begin call sets up the model-view matrix and, for menus, a
// UiLayout describing the same transform in window pixels; ui_cursor_move shifts both together.
// Each widget call first turns that layout into a pixel rectangle in its record and then draws at
// the matrix's current place. The key handlers compare ui_mouse with those rectangles, so a click
// finds a widget where it was last drawn.
MenuKeys menu_keys;
UiMouse ui_mouse;
int32_t ui_window_width, ui_window_height;

const UiColourPair ui_colour_pairs[UI_PAIR_COUNT] = {
    { { 0.2f, 0.2f, 0.2f, 0.25f }, { 0.9f, 0.9f, 0.9f, 0.8f } },  // row
    { { 0.3f, 0.3f, 0.3f, 0.25f }, { 0.9f, 0.9f, 0.9f, 0.8f } },  // stripe
    { { 0.5f, 0.5f, 0.5f, 0.25f }, { 0.9f, 0.9f, 0.9f, 0.8f } },  // normal
    { { 0.9f, 0.9f, 0.9f, 0.8f }, { 0.0f, 0.0f, 0.0f, 1.0f } },   // selected
    { { 0.0f, 1.0f, 0.0f, 0.3f }, { 0.9f, 0.9f, 0.9f, 0.8f } },   // caption
    { { 0.0f, 1.0f, 0.0f, 0.8f }, { 0.9f, 0.9f, 0.9f, 1.0f } },   // strong caption
    { { 0.0f, 0.0f, 0.0f, 0.25f }, { 0.9f, 0.9f, 0.9f, 1.0f } },  // label
    { { 0.0f, 1.0f, 0.0f, 0.5f }, { 0.9f, 0.9f, 0.9f, 1.0f } },   // green
    { { 1.0f, 0.0f, 0.0f, 0.5f }, { 0.0f, 0.0f, 0.0f, 1.0f } },   // red
};
const float ui_dim_colour[4] = { 0.2f, 0.2f, 0.2f, 0.5f };

static const float B = UI_BORDER;

// ---- Projections ---------------------------------------------------------------------

static void begin_2d(void)
{
    // The mask covers what the drawing below changes: enables, blend function, texture binding and
    // colour. The matrix mode is not in it, so ui_end selects the model-view matrix itself before
    // popping.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void ui_begin_menu(float lines, float x, float y, UiLayout *layout)
{
    const float hx = view_half_width, hy = view_half_height;
    const float W = (float)ui_window_width, H = (float)ui_window_height;
    begin_2d();
    // A window wider than 4:3 limits the menu by its height. With half extents 16 x 9 and 30
    // lines, a unit is 0.6 and the area starts at -12, leaving a side margin of 4, which is 6.67
    // units.
    if (hx / hy > 4.0f / 3.0f) {
        const float s = 2.0f * hy / lines;
        glTranslatef(-hy * 4.0f / 3.0f, hy, -1.0f);
        glScalef(s, s, s);
        // The margin is added in units because origin times scale must count from the window's
        // left edge: 6.67 units at 1080 / 30 = 36 pixels give the 240 pixels beside a 1440 pixel
        // area in a 1920 pixel window.
        layout->origin[0] = x + (hx - hy * 4.0f / 3.0f) * lines / (2.0f * hy);
        layout->origin[1] = y;
        layout->scale[0] = H / lines;
        layout->scale[1] = -H / lines;
    } else {
        // Here the width is the limit: the area is 2 hx wide and 1.5 hx high, so its top lies at
        // 0.75 hx. In a 1280 x 1024 window with 30 lines a unit is 32 pixels, and the margin above
        // is (1024 - 960) / 2 = 32 pixels, or 1 unit taken off the origin's y.
        const float s = 1.5f * hx / lines;
        glTranslatef(-hx, 0.75f * hx, -1.0f);
        glScalef(s, s, s);
        layout->origin[0] = x;
        layout->origin[1] = y - (hy - 0.75f * hx) * 2.0f * lines / (3.0f * hx);
        layout->scale[0] = 3.0f * W / (4.0f * lines);
        layout->scale[1] = -3.0f * W / (4.0f * lines);
    }
    // Comes after the scaling, so x and y count in units; the layout origin already includes them.
    glTranslatef(x, y, 0.0f);
}

void ui_begin_overlay(float lines)
{
    const float hx = view_half_width, hy = view_half_height;
    const float a = 2.0f * hy / lines;
    begin_2d();
    // One unit is taken off the top edge because a line occupies y 0 to 1 above its origin.
    glTranslatef(-hx, hy - a, -1.0f);
    glScalef(a, a, a);
}

void ui_end(void)
{
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

void ui_cursor_move(UiLayout *layout, float dx, float dy)
{
    // The matrix and the origin must move by the same amount, or the recorded rectangles would
    // drift away from what is drawn.
    glTranslatef(dx, dy, 0.0f);
    layout->origin[0] += dx;
    layout->origin[1] += dy;
}

// ---- Drawing -------------------------------------------------------------------------

void ui_fill_quad(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    // Texturing stays off after the call; between a begin and ui_end the pushed attributes restore
    // it at the end.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x0, y1);
    glVertex2f(x1, y1);
    glVertex2f(x1, y0);
    glEnd();
    glDisable(GL_BLEND);
}

static void fill(const float c[4], float x0, float y0, float x1, float y1)
{
    ui_fill_quad(c[0], c[1], c[2], c[3], x0, y0, x1, y1);
}

// The four border strips and then the whole padded box of an inner area from x0 to x1.
static void frame(const float c[4], float x0, float x1, float inner_left)
{
    // The strips are blended under the full box of the same colour, so the border is covered twice
    // and looks denser than the inside: an alpha of 0.25 becomes 1 - 0.75 * 0.75 = 0.44 there.
    fill(c, x0 - B, 1.0f, x1 + B, 1.0f + B);
    fill(c, x0 - B, -B, x1 + B, 0.0f);
    fill(c, x0 - B, 0.0f, inner_left, 1.0f);
    fill(c, x1, 0.0f, x1 + B, 1.0f);
    fill(c, x0 - B, -B, x1 + B, 1.0f + B);
}

void ui_draw_text_box(const char *text, const float text_colour[4], const float box_colour[4],
                      float min_width, float align)
{
    const float tw = text_width(text);
    // Text wider than min_width widens the box; the slack box - tw is then 0 and align has no
    // effect. Otherwise a text of 5 units in a box of 15 with align 0.5 moves right by 5.
    const float box = tw > min_width ? tw : min_width;
    frame(box_colour, 0.0f, box, 0.0f);
    glPushMatrix();
    glTranslatef((box - tw) * align, 0.0f, 0.0f);
    text_draw(text_colour[0], text_colour[1], text_colour[2], text_colour[3], text);
    glPopMatrix();
}

UiRect ui_rect_at(const UiLayout *l, float width)
{
    const float ox = l->origin[0], oy = l->origin[1], sx = l->scale[0], sy = l->scale[1];
    // The negative y scale makes the upper edge the smaller pixel value, which keeps y0 below y1:
    // origin y -3 at -36 pixels per unit gives y0 = 72 and y1 = 108.
    return { (int32_t)(ox * sx), (int32_t)((oy + 1.0f) * sy), (int32_t)((ox + width) * sx),
             (int32_t)(oy * sy) };
}

static const UiColourPair &pair(int selected)
{
    return ui_colour_pairs[selected ? UI_PAIR_SELECTED : UI_PAIR_NORMAL];
}

static const UiColourPair &label_pair(void) { return ui_colour_pairs[UI_PAIR_LABEL]; }

void ui_label(MenuButton *button, int, const UiLayout *layout, float width, float align,
              const float text_colour[4], const float box_colour[4])
{
    button->rect = ui_rect_at(layout, width);
    ui_draw_text_box(button->label, text_colour, box_colour, width, align);
}

void ui_button(MenuButton *button, int selected, const UiLayout *layout, float width, float align)
{
    button->rect = ui_rect_at(layout, width);
    const UiColourPair &p = pair(selected);
    ui_draw_text_box(button->label, p.text, p.box, width, align);
}

void ui_list_entry(MenuButton *button, int selected, const UiLayout *layout, float width, float align,
                   int32_t row)
{
    button->rect = ui_rect_at(layout, width);
    const UiColourPair &p = selected ? pair(1) : ui_colour_pairs[(row & 1) ? UI_PAIR_STRIPE : UI_PAIR_ROW];
    ui_draw_text_box(button->label, p.text, p.box, width, align);
}

// The label box of a two-part widget.
static void draw_label(const char *label, float min_width, float align)
{
    ui_draw_text_box(label ? label : "", label_pair().text, label_pair().box, min_width, align);
}

void ui_choice(SettingChoice *choice, int selected, const UiLayout *layout, float width, float align, float f)
{
    choice->rect = ui_rect_at(layout, width);
    // Both inner boxes give up one border width so that their frames meet at width * f. With width
    // 15 and f 0.4 the label's frame ends at 6, and the value's inside runs from 6.125 to 15.
    draw_label(choice->label, width * f - B, align);
    // A choice without options (an empty track list) has no current text.
    const bool valid = choice->options && choice->index >= 0 && choice->index < choice->count;
    const char *option = valid ? choice->options[choice->index] : "";
    const UiColourPair &p = pair(selected);
    glPushMatrix();
    glTranslatef(width * f + B, 0.0f, 0.0f);
    ui_draw_text_box(option, p.text, p.box, width * (1.0f - f) - B, align);
    glPopMatrix();
}

void ui_slider(SettingNumber *n, int selected, const UiLayout *layout, float width, float align, float f)
{
    n->rect = ui_rect_at(layout, width);
    // Large enough for any finite double in this format: at most 309 digits before the point, plus
    // sign, point, two decimals and the terminator.
    char text[400];
    // The value column is sized from the range, not from the current value, so it does not change
    // width while the slider moves. The floor of 1000 gives sliders with smaller maxima the same
    // column.
    snprintf(text, sizeof text, "%.2f", n->maximum > 1000.0 ? n->maximum : 1000.0);
    const float vw = text_width(text);
    snprintf(text, sizeof text, "%.2f", n->value);
    float fill_fraction = (float)((n->value - n->minimum) / (n->maximum - n->minimum));
    // Written as a negated test so that the NaN of 0 / 0, when minimum, maximum and value are
    // equal, also ends up as 0.
    if (!(fill_fraction > 0.0f)) fill_fraction = 0.0f;
    if (fill_fraction > 1.0f) fill_fraction = 1.0f;

    const float L = width * f, X = L + B;
    // Three borders come off: the label's right one and both of the value box, whose frame then
    // ends at L, where the bar's frame begins.
    draw_label(n->label, L - vw - 3.0f * B, align);
    glPushMatrix();
    glTranslatef(L - vw - B, 0.0f, 0.0f);
    ui_draw_text_box(text, label_pair().text, label_pair().box, vw, 1.0f);
    glPopMatrix();

    const float ox = layout->origin[0], sx = layout->scale[0];
    // These pixel ends are what ui_slider_key uses to turn a mouse position into a value, so they
    // leave out the border.
    n->bar_x0 = (int32_t)((ox + X) * sx);
    n->bar_x1 = (int32_t)((ox + width) * sx);
    const UiColourPair &p = pair(selected);
    // The same doubly blended border as in frame, around the bar's inside from X to width.
    fill(p.box, L, 1.0f, width + B, 1.0f + B);
    fill(p.box, L, -B, width + B, 0.0f);
    fill(p.box, L, 0.0f, X, 1.0f);
    fill(p.box, width, 0.0f, width + B, 1.0f);
    fill(p.box, L, -B, width + B, 1.0f + B);
    fill(p.text, X, 0.0f, X + (width - X) * fill_fraction, 1.0f);
}

void ui_text_field(SettingText *t, int selected, const UiLayout *layout, float width, float align, float f)
{
    t->rect = ui_rect_at(layout, width);
    draw_label(t->label, width * f - B, align);
    const float A = width * (1.0f - f) - B;
    const UiColourPair &p = pair(selected);
    // A field that is not selected keeps its cursor at the end of its text, so that
    // whichever way it is entered (keys, the mouse, a screen opening on it) typing
    // goes on after what is there rather than in front of it.
    if (!selected) t->cursor = (int32_t)strlen(t->buffer);
    glPushMatrix();
    glTranslatef(width * f + B, 0.0f, 0.0f);
    frame(p.box, 0.0f, A, 0.0f);
    // Drawn before the text, since the caret is an opaque block that would otherwise hide its
    // character.
    if (selected) ui_text_caret(t, 0.5f, 0.5f, 0.5f, t->cursor);
    text_draw(p.text[0], p.text[1], p.text[2], p.text[3], t->buffer);
    glPopMatrix();
}

void ui_text_caret(const SettingText *t, float r, float g, float b, int32_t position)
{
    const size_t len = strlen(t->buffer);
    if (position < 0 || (size_t)position > len) return;
    // Measuring the text up to the cursor puts the block exactly where text of that length ends,
    // whatever the widths of the characters.
    const float x0 = text_width_n(t->buffer, (size_t)position);
    const float x1 = (size_t)position < len ? text_width_n(t->buffer, (size_t)position + 1)
                                            : x0 + text_font.advance[(unsigned char)' '];
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex2f(x0, 0.0f);
    glVertex2f(x1, 0.0f);
    glVertex2f(x1, 1.0f);
    glVertex2f(x0, 1.0f);
    glEnd();
}

// With equal edges the strict comparisons in ui_mouse_in cannot both hold, even for a mouse at -1.
void ui_rect_clear(UiRect *rect) { rect->x0 = rect->y0 = rect->x1 = rect->y1 = -1; }

// ---- Hit tests and input ---------------------------------------------------------------

int ui_mouse_in(const UiRect *r)
{
    return r->x0 < ui_mouse.x && ui_mouse.x < r->x1 && r->y0 < ui_mouse.y && ui_mouse.y < r->y1;
}

int32_t ui_hit_list(const UiRect *const *rects)
{
    // A null array counts as an empty one, and where rectangles overlap the earlier index wins.
    for (int32_t i = 0; rects && rects[i]; i++)
        if (ui_mouse_in(rects[i])) return i;
    return -1;
}

// A menu key code matches only when the key is known.
static bool is_key(int32_t code, int32_t key) { return key != 0 && code == key; }

static bool is_accept(int32_t code)
{
    return is_key(code, menu_keys.enter) || is_key(code, menu_keys.keypad_enter) || code == UI_KEY_BLANK;
}

int ui_button_pressed(const MenuButton *button, int32_t code)
{
    // The accept keys count wherever the mouse is, so the caller decides which button receives
    // them; only the click is tied to the rectangle.
    if (is_accept(code)) return 1;
    return is_key(code, menu_keys.cursor_left) && ui_mouse_in(&button->rect);
}

int32_t ui_choice_key(SettingChoice *c, int32_t code)
{
    // Without this a step to the left with no options would store count - 1 = -1 as the index.
    if (c->count <= 0) return c->index;
    int32_t i = c->index;
    if (is_accept(code) || is_key(code, menu_keys.right) ||
        (is_key(code, menu_keys.cursor_left) && ui_mouse_in(&c->rect)))
        i++;
    else if (is_key(code, menu_keys.left))
        i--;
    else
        return c->index;
    // Kept from before the wrap so that the caller can tell a wrap from a plain step: with 3
    // options, a step right from 2 stores 0 and returns 3, and a step left from 0 stores 2 and
    // returns -1.
    const int32_t stepped = i;
    if (i < 0)
        i = c->count - 1;
    else if (i >= c->count)
        i = 0;
    c->index = i;
    return stepped;
}

void ui_slider_key(SettingNumber *n, int32_t code)
{
    double v;
    if (is_key(code, menu_keys.left)) {
        v = n->value - n->step;
    } else if (is_key(code, menu_keys.right)) {
        // The last two conditions guard the divisions below by the bar's length and by the step. A
        // mouse in the 15 pixel slack gives a share below 0 or above 1, which the clamp turns into
        // an end of the range, making the ends easy to reach.
        v = n->value + n->step;
    } else if ((is_key(code, menu_keys.cursor_left) || code == UI_KEY_DRAG) && ui_mouse_in(&n->rect) &&
               ui_mouse.x >= n->bar_x0 - 15 && ui_mouse.x <= n->bar_x1 + 15 && n->bar_x1 > n->bar_x0 &&
               n->step > 0.0) {
        const double along = (double)(ui_mouse.x - n->bar_x0) / (double)(n->bar_x1 - n->bar_x0);
        // Steps count from the minimum. For a range 0 to 1 with step 0.1 and a bar from 100 to
        // 300, a mouse at 171 gives 0.355, then floor(3.55 + 0.5) = 4 steps, so 0.4.
        v = n->minimum + n->step * floor(along * (n->maximum - n->minimum) / n->step + 0.5);
    } else {
        return;
    }
    float value = (float)v;
    // The bounds are rounded the same way as the value, so a value at an end equals the
    // single-precision bound exactly.
    const float lo = (float)n->minimum, hi = (float)n->maximum;
    if (value < lo) value = lo;
    if (value > hi) value = hi;
    n->value = value;
}

void ui_text_key(SettingText *t, int32_t code)
{
    char *s = t->buffer;
    const int32_t len = (int32_t)strlen(s);
    // The cursor is brought into the text before any branch uses it, because the moves below take
    // their addresses and lengths from it.
    if (t->cursor < 0) t->cursor = 0;
    if (t->cursor > len) t->cursor = len;
    if (is_key(code, menu_keys.left)) {
        if (t->cursor > 0) t->cursor--;
    } else if (is_key(code, menu_keys.right)) {
        if (t->cursor < len) t->cursor++;
    } else if (is_key(code, menu_keys.home)) {
        t->cursor = 0;
    } else if (is_key(code, menu_keys.end)) {
        t->cursor = len;
    } else if (code == UI_KEY_BACKSPACE) {
        if (t->cursor > 0) {
            t->cursor--;
            // The count includes the terminator: in "abcd" with the cursor at 2, the cursor drops
            // to 1 and 3 bytes move down, giving "acd".
            memmove(s + t->cursor, s + t->cursor + 1, (size_t)(len - t->cursor));
        }
    } else if (code == UI_KEY_DELETE) {
        if (t->cursor < len) memmove(s + t->cursor, s + t->cursor + 1, (size_t)(len - t->cursor));
    } else if (code >= 0 && code <= 255 && isprint(code)) {
        const int32_t max = t->max_length;
        // At the maximum a typed character is dropped in both modes. The terminator may land at
        // index max, so the buffer needs max_length + 1 bytes.
        if (t->cursor >= max) return;
        if (t->insert_mode) {
            // Shift right within the buffer: what is pushed past the maximum is lost.
            memmove(s + t->cursor + 1, s + t->cursor, (size_t)(max - 1 - t->cursor));
            s[max] = 0;
        }
        s[t->cursor] = (char)code;
        t->cursor++;
    }
}
