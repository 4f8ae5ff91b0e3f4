// menu: screen state, dispatch, hover, backdrop, title screen, chooser and the
// texture-variant lists.
#include "ui/menu.h"

#include <GL/gl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/vfs.h"
#include "net/net.h"
#include "platform/tavi_log.h"
#include "race/race.h"
#include "render/camera.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/mem.h"
#include "util/str.h"

// Routes drawing, key codes and mouse hover to the open screen by looking up menu_screen in a
// table of entries, and supplies the frame, title picture and paged chooser that go with it. Hover
// and keys both write menu_selected, an index into the open screen's item list, which the drawing
// code then highlights. The chooser borrows a setting's option array, remembers the screen it was
// opened from and reports the pick through a callback. The texture lists feed that arrangement:
// they are built from data file names, and the appearance settings point straight at the name
// arrays, so a rebuild must be followed by repointing the setting.
int32_t menu_screen = SCREEN_NONE;
int32_t menu_selected;
int32_t menu_blocked;
int32_t quit_requested;
uint32_t menu_title_texture;

const char *const MENU_BUILD_TEXT = "2012-05-24 snapshot";

MenuChooser menu_chooser;
VariantList menu_variants[VARIANT_LISTS];

// ---- Dispatch ------------------------------------------------------------------------

static MenuButton s_cancel = { "Cancel", {} };
static MenuButton s_prev_page = { "Prev Page", {} };
static MenuButton s_next_page = { "Next Page", {} };

// Cancel, Prev Page, the 20 rows, Next Page.
static const UiRect *const s_chooser_items[CHOOSER_ITEMS + 1] = {
    &s_cancel.rect,
    &s_prev_page.rect,
    &menu_chooser.rows[0].rect,
    &menu_chooser.rows[1].rect,
    &menu_chooser.rows[2].rect,
    &menu_chooser.rows[3].rect,
    &menu_chooser.rows[4].rect,
    &menu_chooser.rows[5].rect,
    &menu_chooser.rows[6].rect,
    &menu_chooser.rows[7].rect,
    &menu_chooser.rows[8].rect,
    &menu_chooser.rows[9].rect,
    &menu_chooser.rows[10].rect,
    &menu_chooser.rows[11].rect,
    &menu_chooser.rows[12].rect,
    &menu_chooser.rows[13].rect,
    &menu_chooser.rows[14].rect,
    &menu_chooser.rows[15].rect,
    &menu_chooser.rows[16].rect,
    &menu_chooser.rows[17].rect,
    &menu_chooser.rows[18].rect,
    &menu_chooser.rows[19].rect,
    &s_next_page.rect,
    nullptr,
};

// Screens register their entry at start-up: the race menus (main, new race,
// playback, series list and standings, time trial, exit), the setup screens (bike
// setup, suspension, stability, controls), the graphics, advanced graphics and
// multiplayer screens, and the console (the program's shell). The chooser is ours.
static MenuScreenEntry s_screens[MENU_SCREEN_SLOTS] = {
    {},                                                          // SCREEN_MAIN
    {},                                                          // SCREEN_NEW_RACE
    { menu_screen_chooser, menu_chooser_key, s_chooser_items },  // SCREEN_CHOOSER
};

// The entry is copied, so the caller's struct may be temporary, but the item array it points to is
// kept by address and must stay alive. A second registration for the same slot replaces the first,
// the chooser's own included.
void menu_register_screen(int32_t screen, const MenuScreenEntry &entry)
{
    if (screen < 0 || screen >= MENU_SCREEN_SLOTS) return;
    s_screens[screen] = entry;
}

// Null comes back only for a number outside the table, such as SCREEN_NONE (-1). A slot nobody
// filled still yields a pointer, with null members, so callers test both the entry and the member
// they need.
const MenuScreenEntry *menu_screen_entry(int32_t screen)
{
    if (screen < 0 || screen >= MENU_SCREEN_SLOTS) return nullptr;
    return &s_screens[screen];
}

// The hover position is left as it was, so a mouse that has not moved does not take the selection
// away from item 0 on the new screen.
void menu_open(int32_t screen)
{
    menu_screen = screen;
    menu_selected = 0;
}

void menu_draw_current(void)
{
    const MenuScreenEntry *e = menu_screen_entry(menu_screen);
    if (e && e->draw) e->draw();
}

void menu_handle_key(int32_t code)
{
    if (menu_blocked) return;
    // The exit screen is answered before the table lookup, so a key handler registered for that
    // slot is not reached; its draw function still is.
    if (menu_screen == SCREEN_EXIT) {
        quit_requested = 1;
        return;
    }
    const MenuScreenEntry *e = menu_screen_entry(menu_screen);
    if (e && e->key) e->key(code);
}

// INT32_MIN stands for "no position yet": it differs from any real mouse position, so the first
// hover call after start or reset counts as a move.
static UiMouse s_hover_mouse = { INT32_MIN, INT32_MIN };

void menu_hover_reset(void) { s_hover_mouse = { INT32_MIN, INT32_MIN }; }

void menu_hover_select(void)
{
    // A resting mouse must not override a selection made with the keys, so only a change of
    // position goes further. The new position is stored before the item list is checked, so a move
    // over a screen without items is used up too.
    if (ui_mouse.x == s_hover_mouse.x && ui_mouse.y == s_hover_mouse.y) return;
    s_hover_mouse = ui_mouse;
    const MenuScreenEntry *e = menu_screen_entry(menu_screen);
    if (!e || !e->items) return;
    const int32_t i = ui_hit_list(e->items);
    if (i >= 0) menu_selected = i;
}

// Returns 1 even when the selection was already at the end and did not move, which tells the
// caller the key has been consumed. Code 0 matches nothing, even if a binding holds 0.
int menu_step_selection(int32_t code, int32_t item_count)
{
    int32_t s = menu_selected;
    if (code != 0 && code == menu_keys.down)
        s++;
    else if (code != 0 && code == menu_keys.up)
        s--;
    else
        return 0;
    // The upper clamp has to come first: with item_count 0 it gives -1, which the lower clamp then
    // turns into 0.
    if (s > item_count - 1) s = item_count - 1;
    if (s < 0) s = 0;
    menu_selected = s;
    return 1;
}

// ---- Backdrop, frame and title screen ---------------------------------------------------

void menu_draw_view_quad(float r, float g, float b, float a, int blend)
{
    const float w = view_half_width, h = view_half_height;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Texturing and blending are off on return and the current colour is changed, whatever they
    // were before. Callers in this file that need the old state wrap the call in glPushAttrib. The
    // depth test is left to the caller.
    glDisable(GL_TEXTURE_2D);
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(-w, -h, -1.0f);
    glVertex3f(w, -h, -1.0f);
    glVertex3f(w, h, -1.0f);
    glVertex3f(-w, h, -1.0f);
    glEnd();
    glDisable(GL_BLEND);
    glPopMatrix();
}

void menu_draw_build_text(void)
{
    const float h = view_half_height;
    // The saved groups do not include the matrix mode, so GL_MODELVIEW is the current matrix mode
    // on return.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The origin moves to the corner before scaling, so the offset is in view units while the text
    // is laid out in line units. With a half height of 1 the scale is 0.0625.
    glTranslatef(view_half_width, -h, -1.0f);
    const float s = h / 16.0f;  // a line is 1/16 of the half height
    glScalef(s, s, s);
    text_draw_right_shadow(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, MENU_BUILD_TEXT);
    glPopMatrix();
    glPopAttrib();
}

void menu_draw_background(void)
{
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    menu_draw_view_quad(ui_dim_colour[0], ui_dim_colour[1], ui_dim_colour[2], ui_dim_colour[3], 1);
    glPopAttrib();
    menu_draw_build_text();
}

void menu_draw_title_screen(const char *message)
{
    const float h = view_half_height;
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    // With the alpha test off, and blending turned off by the view quad below, the picture is
    // drawn opaque whatever its alpha channel holds.
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    menu_draw_view_quad(0.0f, 0.0f, 0.0f, 1.0f, 0);
    if (menu_title_texture) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, menu_title_texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        const float r = h * 0.5f;  // side: the view's half height
        glBegin(GL_QUADS);
        // The v coordinate is 1 at the bottom and 0 at the top, so the first row of the texture
        // data appears at the top of the picture.
        glTexCoord2f(0.0f, 1.0f);
        glVertex3f(-r, -r, -1.0f);
        glTexCoord2f(1.0f, 1.0f);
        glVertex3f(r, -r, -1.0f);
        glTexCoord2f(1.0f, 0.0f);
        glVertex3f(r, r, -1.0f);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(-r, r, -1.0f);
        glEnd();
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDisable(GL_TEXTURE_2D);
        glPopMatrix();
    }
    glPopAttrib();
    if (message && message[0]) {
        // Each call with a message writes a log line, so redrawing the same message logs it again.
        // The message is passed as an argument, not as the format, so percent signs in it are
        // printed as they are.
        tavi_log("%s\n", message);
        ui_begin_overlay(25.0f);
        text_draw_white(message);
        ui_end();
    }
    menu_draw_build_text();
}

void menu_begin_screen(const char *caption, UiLayout *layout)
{
    menu_draw_background();
    // This opens a menu area that stays open on return: the caller draws its items through the
    // layout and finishes with ui_end, as menu_screen_chooser does.
    ui_begin_menu(32.0f, 0.0f, -1.125f, layout);
    const UiColourPair &p = ui_colour_pairs[UI_PAIR_LABEL];
    ui_draw_text_box(caption, p.text, p.box, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(layout, 0.0f, -2.0f);
}

// ---- List chooser ------------------------------------------------------------------------

static const float CHOOSER_WIDTH = 41.99667f;

// Must run after each change of target or page, since drawing and keys look only at the row
// labels. With 45 options, page 2 puts options 40 to 44 in rows 0 to 4 and null in the other
// fifteen. The labels are the option pointers themselves, not copies of the text.
static void chooser_fill_rows(void)
{
    const SettingChoice *t = menu_chooser.target;
    const int32_t count = t ? t->count : 0;
    for (int32_t r = 0; r < CHOOSER_ROWS; r++) {
        const int32_t i = menu_chooser.page * CHOOSER_ROWS + r;
        menu_chooser.rows[r].label = i < count ? t->options[i] : nullptr;
    }
}

void menu_chooser_open(SettingChoice *target, const char *title, void (*on_choose)(int32_t))
{
    // Has to be read before menu_screen is overwritten at the end, or the way back would be lost.
    menu_chooser.return_screen = menu_screen;
    menu_selected = 0;
    menu_chooser.title = title;
    menu_chooser.target = target;
    menu_chooser.on_choose = on_choose;
    menu_chooser.page = 0;
    chooser_fill_rows();
    menu_screen = SCREEN_CHOOSER;
}

void menu_screen_chooser(void)
{
    UiLayout l;
    menu_begin_screen(menu_chooser.title ? menu_chooser.title : "", &l);
    ui_button(&s_cancel, menu_selected == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.33f, -2.0f);
    ui_button(&s_prev_page, menu_selected == 1, &l, CHOOSER_WIDTH, 0.5f);
    ui_cursor_move(&l, 0.0f, -0.125f);
    for (int32_t r = 0; r < CHOOSER_ROWS; r++) {
        ui_cursor_move(&l, 0.0f, -1.25f);
        MenuButton *row = &menu_chooser.rows[r];
        // Item numbers are shifted by two because Cancel and Prev Page come first in the item
        // list. An empty row's rectangle is cleared so that the place it had on a fuller page no
        // longer answers to the mouse.
        if (row->label)
            ui_list_entry(row, menu_selected == r + 2, &l, CHOOSER_WIDTH, 0.0f, r);
        else
            ui_rect_clear(&row->rect);
    }
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_button(&s_next_page, menu_selected == CHOOSER_ITEMS - 1, &l, CHOOSER_WIDTH, 0.5f);
    ui_end();
}

static void chooser_return(void)
{
    menu_screen = menu_chooser.return_screen;
    menu_selected = 0;
}

// Moves the selection first, then offers the same code to the item now selected, so one call
// handles both navigation and activation.
void menu_chooser_key(int32_t code)
{
    const int32_t count = menu_chooser.target ? menu_chooser.target->count : 0;
    const int32_t next = CHOOSER_ITEMS - 1;  // 22
    int32_t dir = 1;
    int32_t s = menu_selected;
    if (code != 0 && code == menu_keys.down)
        s++;
    else if (code != 0 && code == menu_keys.up)
        s--, dir = -1;
    // Empty rows are skipped in the direction of travel: down lands on Next Page, up
    // on the last filled row.
    const int32_t n = count - menu_chooser.page * CHOOSER_ROWS;
    // Selection values 2 to n + 1 are filled rows. With 5 rows filled, down from 6 gives 7 and
    // runs on to 22, while up from 22 gives 21 and runs back to 6. With no rows filled, up from
    // Next Page ends on Prev Page. A full page has n + 2 equal to next, so nothing is skipped.
    if (n <= CHOOSER_ROWS)
        while (n + 2 <= s && s < next) s += dir;
    if (s < 0) s = 0;
    if (s > next) s = next;
    menu_selected = s;

    if (s == 0) {
        if (ui_button_pressed(&s_cancel, code)) chooser_return();
        return;
    }
    if (s == 1 || s == next) {
        const MenuButton *b = s == 1 ? &s_prev_page : &s_next_page;
        if (!ui_button_pressed(b, code)) return;
        // Rounds up: 45 options give 64 / 20 = 3 pages, numbered 0 to 2. An empty list counts as
        // one page, otherwise the clamp below would set the page to -1. The selection stays on the
        // button, so pressing again turns another page.
        int32_t pages = (count + CHOOSER_ROWS - 1) / CHOOSER_ROWS;
        if (pages < 1) pages = 1;
        int32_t p = menu_chooser.page + (s == 1 ? -1 : 1);
        if (p < 0) p = 0;
        if (p > pages - 1) p = pages - 1;
        menu_chooser.page = p;
        chooser_fill_rows();
        return;
    }
    const MenuButton *row = &menu_chooser.rows[s - 2];
    if (!row->label || !ui_button_pressed(row, code)) return;
    // On page 2 with selection 4 this is 40 + 2 = 42, an index into the target's whole option
    // list.
    const int32_t entry = menu_chooser.page * CHOOSER_ROWS + (s - 2);
    // The chooser closes before the callback runs, so a callback that opens another screen, or the
    // chooser again, is not undone afterwards.
    chooser_return();
    if (menu_chooser.on_choose) menu_chooser.on_choose(entry);
}

void menu_chooser_store_index(int32_t entry)
{
    // The target is still set here because closing the chooser does not clear it. Only the index
    // is written; a choice with side effects needs its own callback, such as
    // menu_bike_model_changed.
    SettingChoice *t = menu_chooser.target;
    if (t && entry >= 0 && entry < t->count) t->index = entry;
}

// ---- Texture variants ----------------------------------------------------------------------

static int ends_with(const char *s, size_t n, const char *suffix)
{
    const size_t k = strlen(suffix);
    return n >= k && memcmp(s + n - k, suffix, k) == 0;
}

static void append_pair(GrowArray *paths, GrowArray *names, const char *path, const char *name)
{
    // A list that cannot grow loses the entry; the two stay of equal length.
    if (!grow_append(paths, &path)) return;
    if (!grow_append(names, &name)) paths->count--;
}

// The lists hold interned pointers, which is why the caller can free its temporary buffers right
// after appending and why freeing a list releases no strings.
static const char *intern_or_die(const char *text)
{
    const char *s = str_intern(text);
    if (!s) mem_out_of_memory_exit();
    return s;
}

void menu_list_texture_variants(GrowArray *paths, GrowArray *names, const char *prefix)
{
    if (!paths->items && !grow_init(paths, (int32_t)sizeof(const char *))) mem_out_of_memory_exit();
    if (!names->items && !grow_init(names, (int32_t)sizeof(const char *))) mem_out_of_memory_exit();
    // Resetting the count refills the existing arrays from the start. Entry 0 is then the
    // "default" pair, whose null path means that no variant file is chosen.
    paths->count = 0;
    names->count = 0;
    append_pair(paths, names, nullptr, intern_or_die("default"));
    const size_t plen = strlen(prefix);
    const char *const *files = vfs_list_data_files();
    for (int32_t i = 0; files && files[i]; i++) {
        const char *f = files[i];
        const size_t n = strlen(f);
        if (!ends_with(f, n, ".png") || ends_with(f, n, "_norm.png") || ends_with(f, n, "_spec.png"))
            continue;
        const char *slash = strrchr(f, '/');
        const char *base = slash ? slash + 1 : f;
        const size_t blen = strlen(base);
        // The length test keeps nlen below from wrapping when the prefix would overlap the ".png"
        // ending. For the prefix "rider_body-" (11), the file "gear/rider_body-red.png" has a base
        // name of 18 characters, so nlen is 3: the name is "red" and the path
        // "@gear/rider_body-red.png".
        if (blen < plen + 4 || strncmp(base, prefix, plen) != 0) continue;
        // Two bytes more than the file name: one for the "@" and one for the terminator, which the
        // copy of n + 1 bytes brings along.
        char *path = (char *)mem_alloc_or_die(n + 2);
        path[0] = '@';
        memcpy(path + 1, f, n + 1);
        const size_t nlen = blen - plen - 4;
        char *name = (char *)mem_alloc_or_die(nlen + 1);
        memcpy(name, base + plen, nlen);
        name[nlen] = 0;
        append_pair(paths, names, intern_or_die(path), intern_or_die(name));
        free(path);
        free(name);
    }
}

// Indexed by the VARIANT_ constants, so the order must match them, as must the prefixes in
// menu_build_all_variants.
static SettingChoice *const s_variant_choices[VARIANT_LISTS] = {
    &setting_rider_texture,
    &setting_head_texture,
    &setting_bike_texture,
    &setting_wheel_texture,
};

static const char *bike_prefix(void)
{
    // An index outside the model table falls back to the first model's prefix, so the list builder
    // gets a prefix from the table either way.
    const int32_t b = setting_bike.index;
    return b >= 0 && b < BIKE_MODEL_COUNT ? bike_graphics_prefixes[b] : bike_graphics_prefixes[0];
}

// Points a choice at its name list; the index is kept when it is still in range.
static void use_variants(int which)
{
    SettingChoice *c = s_variant_choices[which];
    const GrowArray *names = &menu_variants[which].names;
    // Needed after each rebuild, because appending may have moved the array. The index is a
    // position, not a name: if it stays in range, it may now mean a different texture.
    c->options = (const char *const *)names->items;
    c->count = names->count;
    if (c->index < 0 || c->index >= c->count) c->index = 0;
}

void menu_build_all_variants(void)
{
    // The bike slot is null because its prefix depends on the chosen model and is looked up when
    // the list is built.
    static const char *const prefixes[VARIANT_LISTS] = { "rider_body-", "rider_head-", nullptr, "wheels-" };
    for (int w = 0; w < VARIANT_LISTS; w++) {
        menu_list_texture_variants(&menu_variants[w].paths, &menu_variants[w].names,
                                   prefixes[w] ? prefixes[w] : bike_prefix());
        use_variants(w);
    }
}

void menu_rebuild_bike_graphics(void)
{
    VariantList *v = &menu_variants[VARIANT_BIKE];
    menu_list_texture_variants(&v->paths, &v->names, bike_prefix());
    use_variants(VARIANT_BIKE);
}

void menu_bike_model_changed(int32_t entry)
{
    // Picking the current bike again changes nothing, so its graphics choice survives.
    if (entry == setting_bike.index || entry < 0 || entry >= setting_bike.count) return;
    // Stored before the hook runs, since the rebuild takes its file prefix from this index.
    setting_bike.index = entry;
    settings_bike_changed();  // the rebuild hook, then "default"
    rider_info_changed = 1;
}

const char *menu_variant_path(int which, int32_t index)
{
    if (which < 0 || which >= VARIANT_LISTS) return nullptr;
    const char *const *p = grow_item<const char *>(&menu_variants[which].paths, index);
    // A valid index 0 also gives null, because the stored path is null, so callers cannot tell
    // "default" from a bad index.
    return p ? *p : nullptr;
}

// Only the arrays are released here. The four choices keep their option pointers into the name
// arrays, so those options must not be read after this.
void menu_free_variants(void)
{
    for (int w = 0; w < VARIANT_LISTS; w++) {
        grow_free(&menu_variants[w].paths);
        grow_free(&menu_variants[w].names);
    }
}

void menu_install_hooks(void) { settings_set_bike_graphics_rebuild(menu_rebuild_bike_graphics); }

// The chooser's target and page and the texture lists are left as they are.
void menu_reset_for_test(void)
{
    menu_screen = SCREEN_NONE;
    menu_selected = 0;
    menu_blocked = 0;
    quit_requested = 0;
    rider_info_changed = 0;
    menu_hover_reset();
}
