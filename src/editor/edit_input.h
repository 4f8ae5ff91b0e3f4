// edit_input: the editor's input — the view mapping between window pixels and world
// points, the pick size, the tool panel's widgets (static setting records that keep
// their values across tracks), the event handler the main loop calls for every input
// event in the editor view, the panel widgets' actions, and the per-step update that
// pans, drags sliders and runs the held tool.
// The view shows the terrain from above, world x to the right and world z downward;
// at Zoom 0 the window height spans the whole terrain. Window pixels: x right, y down
// (ui_mouse, ui_window_width / ui_window_height). Game thread only.
#pragma once
#include <cstdint>

#include "settings/settings.h"

struct EditBrush;

// Panel widgets in the order of the panel's hit list; the index is the hovered value.
enum EditWidget {
    EDIT_WIDGET_TOOLS = 0,  // 0 .. 15: the tool buttons
    EDIT_WIDGET_SUBMODE = 16,
    EDIT_WIDGET_SAVE = 17,
    EDIT_WIDGET_ZOOM = 18,
    EDIT_WIDGET_STRENGTH = 19,
    EDIT_WIDGET_FOCUS = 20,
    EDIT_WIDGET_RADIUS = 21,
    EDIT_WIDGET_BILLBOARD_SPACING = 22,
    EDIT_WIDGET_BILLBOARD_HEIGHT = 23,
    EDIT_WIDGET_NEW_GRADIENT = 24,
    EDIT_WIDGET_COPY_GRADIENT = 25,
    EDIT_WIDGET_SEGMENT_TYPE = 26,
    EDIT_WIDGET_GRANULARITY = 27,
    EDIT_WIDGET_SET_FROM_TERRAIN = 28,
    EDIT_WIDGET_FLATTEN = 29,
    EDIT_WIDGET_SET_SWITCH = 30,
    EDIT_WIDGET_CLEAR_SWITCH = 31,
    EDIT_WIDGET_TILE = 32,
    EDIT_WIDGET_DECAL_SPACING = 33,
    EDIT_WIDGET_ORIENTATION = 34,
    EDIT_WIDGET_HIDE_DIFFERENT = 35,
    EDIT_WIDGET_PANEL = 36,  // the panel background: hovering, nothing else
    EDIT_WIDGET_COUNT = 37,
    // The tool-specific widgets, first to last: only the current tool's rows show theirs.
    EDIT_WIDGET_TOOL_FIRST = EDIT_WIDGET_BILLBOARD_SPACING,
    EDIT_WIDGET_TOOL_LAST = EDIT_WIDGET_HIDE_DIFFERENT,
};
// Left state of a press on a widget: its index plus this.
constexpr int32_t EDIT_LEFT_WIDGET = 0x10000;

extern MenuButton edit_tool_buttons[16];
extern SettingChoice edit_submode;
extern MenuButton edit_save_button;
extern SettingNumber edit_zoom, edit_strength, edit_focus, edit_radius;
extern SettingNumber edit_billboard_spacing, edit_billboard_height;
extern MenuButton edit_new_gradient_button, edit_copy_gradient_button;
extern SettingChoice edit_segment_type;
extern SettingNumber edit_granularity;
extern MenuButton edit_set_from_terrain_button, edit_flatten_button;
extern MenuButton edit_set_switch_button, edit_clear_switch_button;
extern SettingNumber edit_tile;
extern SettingNumber edit_decal_spacing;
extern SettingChoice edit_orientation, edit_hide_different;
extern UiRect edit_panel_rect;
// The rectangles of every widget by index, null-terminated (for ui_hit_list); the
// drawing writes them.
extern UiRect *const edit_panel_hit_list[EDIT_WIDGET_COUNT + 1];

// 2^Zoom as the mapping and the markers use it. Zoom has no upper limit ("=" goes on
// past the slider's maximum), so the exponent is held to a range where the view stays
// finite and one pixel keeps a non-zero size.
double edit_zoom_scale(void);
// The window height in pixels, at least 1.
int32_t edit_view_height(void);
// World units shown per window pixel: world size / (H x 2^Zoom).
double edit_pixel_size(void);
// The world point under window pixel (px, py).
void edit_screen_to_world(int32_t px, int32_t py, float *x, float *z);
// The cursor's world point (ui_mouse).
void edit_cursor_world(float *x, float *z);
// max(1, world size / 2^Zoom x 0.01): a handle is hit within half of it.
float edit_pick_size(void);
// The brush record of this step from the sliders and the cursor.
void edit_panel_brush(EditBrush *b);
// Tests: no widget hovered and no hover test made yet, so the next event or step tests
// the mouse wherever it is, also where the last hover test left it.
void edit_hover_reset_for_test(void);
// The editor started on a track: the "Tile" slider's maximum from the plain tile types.
void edit_panel_reset_tile(int32_t tile_max);

// One input event (code as the window delivers it, pressed 1 / 0); 1 when consumed,
// 0 when the main loop may handle it further (always for Tab).
int edit_handle_input(int32_t code, int32_t pressed);
// The hovered widget's action for a key code (or UI_KEY_DRAG).
void edit_panel_activate(int32_t code);
// Once per simulation step in the editor view: hover, panning, widget drags, held tool.
void edit_update(void);
