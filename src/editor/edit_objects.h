// edit_objects: the editor tools that act on the track's objects rather than its
// ground — the timing gates and the robots' switch points, the billboards and the
// placed 3-D models (statues). They edit the live lists of the track and gates modules
// in place; the editor's save writes them back, its undo does not cover them.
// Every call takes the cursor: its world point and the pick size of the view (an
// object is within reach within half the pick size, on x and z). Gate drags and every
// statue edit do nothing while the terrain is locked (online race). Game thread only.
#pragma once
#include <cstdint>

struct EditCursor {
    float x, z;  // the cursor's world point
    float pick;  // pick size in world units
};

// ---- Timing gates ------------------------------------------------------------------------
// Press: selects a gate by its centre (handle 1), its end point (handle 2), or the
// half-disc in front of it (handle 0); otherwise none.
void edit_gate_press(const EditCursor *c);
// Held-button step: moves the centre (handle 1) or sets direction and width (handle 2).
void edit_gate_drag(const EditCursor *c);
// "Set AI Switch Point" (set 1) or "Clear AI Switch Point" (set 0) for the selected gate.
void edit_gate_switch_point(int set);
// The panel's line on the selected gate's use in the lap lists, or null without one.
const char *edit_gate_switch_text(void);

// ---- Billboards --------------------------------------------------------------------------
// The next billboard within reach after the selected one, in cyclic order; -1 none.
int32_t edit_billboard_search(const EditCursor *c);
// Press: selects the billboard under the cursor (its y offset into *height, the
// "Height" slider) or places a copy of the selected one. 1 when one was selected.
int edit_billboard_press(const EditCursor *c, float *height);
// Held-button step: lays copies `spacing` x aspect x size apart, never on another.
void edit_billboard_paint(const EditCursor *c, float spacing);
// Deletes the billboard under the cursor unless it is one of the built-in ones.
void edit_billboard_delete(const EditCursor *c);
// The "Height" slider changed: the selected billboard's y offset and height.
void edit_billboard_set_height(float y_offset);

// ---- Statues -----------------------------------------------------------------------------
void edit_statue_press(const EditCursor *c);      // selects by position or turning handle
void edit_statue_drag(const EditCursor *c);       // moves (handle 1) or turns (handle 2)
void edit_statue_delete(const EditCursor *c);     // one statue under the cursor, not a start gate's
void edit_statue_duplicate(const EditCursor *c);  // a copy of the selected statue at the cursor
void edit_statue_interpolate(void);               // spaces the statues after the selected one evenly
