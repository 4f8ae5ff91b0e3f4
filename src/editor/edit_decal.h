// edit_decal: the editor's Decals tool — picking, moving and turning ground decals,
// placing copies one at a time or painted along a drag with their orientation rules,
// and deleting around the cursor. Works on the terrain's decal list and keeps its
// decal grid (which marks the ground textures under a change for rebuilding).
// The panel passes its Decals settings; the cursor is an EditCursor. Game thread only.
#pragma once
#include <cstdint>

#include "editor/edit_objects.h"

enum EditDecalOrientation {
    EDIT_DECAL_COPY = 0,
    EDIT_DECAL_RANDOM = 1,
    EDIT_DECAL_FLOW = 2,
    EDIT_DECAL_FLOW2 = 3,
    EDIT_DECAL_UPHILL = 4,
};

struct Decal;

struct EditDecalSettings {
    float spacing;           // the Decals "Spacing" slider
    int32_t orientation;     // EditDecalOrientation
    int32_t hide_different;  // "Hide different": 1 "Yes"
};

// Two decals are of one kind when they share both their texture and their image; with
// "Hide different" the tool and its markers consider only the selected decal's kind.
int edit_decal_same_kind(const Decal *a, const Decal *b);

// Press: selects a decal by its centre (handle 1) or turning handle (handle 2), else
// paints a copy of the selected decal at the cursor (handle 0).
void edit_decal_pick(const EditCursor *c, const EditDecalSettings *s);
// A copy of the selected decal: at the cursor when painting (single 0), or the next
// of a chain toward the cursor (single 1). It becomes the selected decal.
void edit_decal_place(int single, const EditCursor *c, const EditDecalSettings *s);
// Held-button step: move, turn or paint by the drag handle.
void edit_decal_drag(const EditCursor *c, const EditDecalSettings *s);
// Deletes the considered decals within radius of the cursor (0: half the pick size).
void edit_decal_delete(float radius, const EditCursor *c, const EditDecalSettings *s);
