// edit_state: the track editor's shared state — the one EditorState record, its start
// with a loaded track and its end, the undo ring of heights and shading, the save of
// every track file the editor can change, the "edinfo" file that keeps the gradients
// between sessions, and the editor's own 15-bit random numbers.
// The editor works on the live Terrain and track lists in place. It exists only with
// --editor: race_track_load starts it (edit_init) and race_track_free ends it
// (edit_free) through the race hooks edit_track_hooks_install fills. Game thread only; units are feet.
#pragma once
#include <cstdint>

#include "util/grow.h"

struct Terrain;
struct VFile;

enum { EDIT_UNDO_LEVELS = 8, EDIT_STATUS_SIZE = 112, EDIT_LINE_SIZE = 1000 };

// The 16 tools, in the order of the panel's buttons.
enum EditMode {
    EDIT_MODE_RAISE = 0,
    EDIT_MODE_LOWER = 1,
    EDIT_MODE_SMOOTH = 2,
    EDIT_MODE_SMUDGE = 3,
    EDIT_MODE_SNAP = 4,
    EDIT_MODE_GRADIENT_LINEAR_PAINT = 5,
    EDIT_MODE_GRADIENT_LINEAR_ADD = 6,
    EDIT_MODE_GRADIENT_RADIAL_PAINT = 7,
    EDIT_MODE_GRADIENT_RADIAL_ADD = 8,
    EDIT_MODE_GRADIENT_PLACEMENT = 9,
    EDIT_MODE_GRADIENT_EDIT = 10,
    EDIT_MODE_TIMING_GATE = 11,
    EDIT_MODE_BILLBOARDS = 12,
    EDIT_MODE_STATUES = 13,
    EDIT_MODE_TILEMAP = 14,
    EDIT_MODE_DECALS = 15,
    EDIT_MODE_COUNT = 16,
};
extern const char *const edit_mode_labels[EDIT_MODE_COUNT];  // the button texts

enum { EDIT_SEGMENT_LINE = 0, EDIT_SEGMENT_CURVE = 1 };

struct GradientPoint {
    float distance;  // along the axis from the start
    float height;    // absolute (Paint tools) or offset (Add tools)
};

// A straight ramp: an axis from start to end and a height profile along it. The
// segment type of point i governs the segment from point i to point i + 1.
struct Gradient {
    float start_x, start_z, end_x, end_z;
    GrowArray points;  // GradientPoint, increasing distance
    GrowArray types;   // uint8_t per point: EDIT_SEGMENT_*
};

struct UndoSlot {
    uint8_t *shading;  // N x N x 3, the terrain's vertex shading
    float *heights;    // N x N
};

struct EditorState {
    int32_t hovered_widget;  // panel hit-list index, -1 none (kept across tracks)
    char status_buffer[EDIT_STATUS_SIZE];
    int32_t hover_mouse_x, hover_mouse_y;
    Terrain *terrain;
    float *pre_stroke;     // heights at the last snapshot; the brushes read it
    int32_t dirty;         // heights changed since the last snapshot
    float view_x, view_z;  // world point at the window centre
    int32_t left_state;    // 0, 1 in the view, widget index + 0x10000
    int32_t right_state;
    uint32_t stroke_steps;  // editor steps since the last left press
    float pan_anchor_x, pan_anchor_y;
    int32_t mode;  // EditMode
    int32_t selected_gate;
    int32_t drag_handle;       // 0 nothing, 1 start / point, 2 end (kept across tracks)
    float smudge_x, smudge_z;  // trails the cursor in the Smudge tool
    GrowArray gradients;       // Gradient
    int32_t selected_point;
    int32_t selected_gradient;
    int32_t selected_billboard;
    int32_t last_placed_billboard;
    int32_t selected_statue;
    int32_t selected_decal;
    UndoSlot undo[EDIT_UNDO_LEVELS];
    int32_t undo_next;    // slot the next snapshot fills
    int32_t undo_filled;  // valid snapshots, 0 .. 8
    const char *status;   // the status line under the panel
    // The panel's "Tile" slider runs 0 .. this: the leading plain tile types minus 1.
    int32_t tile_max;
    char save_status[EDIT_STATUS_SIZE];  // the status of a failed save
    uint32_t rand_state;
};

extern EditorState editor;

// Starts the editor on a loaded terrain: state reset, undo buffers, first snapshot,
// the Tile maximum and the track's "edinfo" (when track_dir is set and it opens).
void edit_init(Terrain *t);
// Frees the undo buffers, the pre-stroke copy and every gradient. Safe when not started.
void edit_free(void);
// Installs edit_init / edit_free as the race's track-load editor hooks (start-up, --editor).
void edit_track_hooks_install(void);

void edit_undo_snapshot(void);  // heights and shading into the ring; dirty = 0
void edit_undo_commit(void);    // status "OK"; a snapshot when dirty
void edit_undo_step(void);      // one level back, or "No more undo levels!"
// The editor view is entered: ground changed by riding since the newest snapshot
// (ruts, thrown dirt) becomes a snapshot of its own, so strokes start from what is
// shown and undo never returns to heights that were never on screen.
void edit_enter(void);
// Makes a tool current; switching to a different tool commits the stroke first.
void edit_set_mode(int32_t mode);

// Writes billboards, timing gates, the terrain files, statues and edinfo: each to a
// temporary file first, then all put in place together. 1 when every one landed (status
// "Saved!"), else 0 with the failure, naming its file, in the status and every old file
// kept.
int edit_save_all(void);
// Writes "@" + track_dir + "/edinfo" whole (through a temporary file); 1, or 0 after a
// message.
int edit_edinfo_write(void);
// Reads edinfo lines from an open file into the gradient list (edit_init's reader).
void edit_edinfo_read(VFile *f);

// Number of leading plain tile types (base and other both the type itself).
int32_t edit_plain_tile_count(const Terrain *t);

// The editor's random draws: 0 .. 32767, the same sequence every run (seeded by edit_init).
int32_t edit_rand(void);
