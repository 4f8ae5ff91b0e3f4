// edit_brush: the editor's height tools — Raise, Lower, Smooth, Smudge, Snap and the
// paint step of the four gradient tools. Every stroke moves vertices toward targets
// computed from the pre-stroke copy of the heights and never further, so a brush held
// still does not pile up height. Edits mark the ground textures (reshade) and bump
// Terrain.generation so the LOD mesh is rebuilt. Writes nothing while the terrain is
// locked. The panel fills an EditBrush from its sliders each step. Game thread only.
#pragma once
#include <cstdint>

enum EditSubMode { EDIT_SUBMODE_ASSIGN = 0, EDIT_SUBMODE_RAISE_ONLY = 1, EDIT_SUBMODE_LOWER_ONLY = 2 };

enum {
    EDIT_BRUSH_CADENCE = 32,  // steps between brush applications (4 per second)
    EDIT_SNAP_CADENCE = 16,   // steps between Snap applications (8 per second)
};

struct EditBrush {
    float radius;           // window pixels, the "Radius" slider
    float focus;            // 0 .. 1: inner radius / outer radius
    float strength;         // -5 .. 5: the rate is 2^strength
    float zoom;             // the view's zoom
    int32_t submode;        // EditSubMode
    int32_t window_height;  // pixels
    float x, z;             // the cursor's world point
};

// Outer radius in world units: radius x world size / (window height x 2^zoom).
float edit_brush_outer_radius(const EditBrush *b);

// Left press in the view with a height tool: the stroke counter restarts; Raise,
// Lower, Smooth, Smudge and Snap commit (Smudge first anchors at the cursor).
void edit_brush_press(const EditBrush *b);
// Left release: the height brushes commit; the gradient paint tools do not, so their
// strokes keep measuring against the same pre-stroke heights.
void edit_brush_release(void);
// One held-button step of tools 0 .. 8: tests the stroke counter, counts the step,
// and applies the current tool on its cadence.
void edit_brush_held_step(const EditBrush *b);

// One application of Raise, Lower, Smooth, Smudge or a gradient paint tool.
void edit_brush_apply(int32_t mode, const EditBrush *b);
// One Snap application: the block under the cursor onto the coarser LOD level.
void edit_snap_apply(const EditBrush *b);
