// render: the world frame — track props animated from the race state, the sky box,
// fog, sun, the level-of-detail terrain with its ground textures, the riders, the statues in a
// lit and a reflective pass, billboards and dirt particles sorted back to front with
// texture batching — plus the per-frame statistics and screenshots. Game thread only,
// GL context current.
// Units: feet, seconds; camera rotations as in camera.h.
#pragma once
#include <cstdint>

struct Statue;

struct RenderStats {
    int32_t ground_polygons;  // the terrain's triangles_drawn
    int32_t decals;           // the terrain's decals_drawn
    int32_t model_polygons;
    int32_t billboards;
    int32_t texture_changes;
    int32_t shader_changes;
};
extern RenderStats render_stats;

extern float model_alpha;                    // 1 except while a translucent rider is drawn
extern int32_t render_width, render_height;  // the window's client size (the main loop's)

// Race state the frame reads from race control.
struct RenderRace {
    int32_t tick, board_tick;  // race ticks
    int32_t halfway_lap, final_lap;
    int32_t leader_gates;  // gates passed by the leader, -1 without a leader
    // Gates passed by every rider the corner flaggers wave for (down and counted).
    const int32_t *downed_gates;
    int32_t downed_count;
};

// The robots' riding lines (debug level 2): a white line strip through every line
// slot's samples, alpha clamp(1 - 0.001 d^2, 1/16, 1) at distance d from the camera;
// blending on and depth writes off while they are drawn.
void render_debug_lines(const float camera[3]);
// Fills the race state the frame reads: 0 without a loaded track.
int render_race_state(RenderRace *out);

void render_world(const float camera[3], const float rotation[9], float fov_degrees, int32_t viewed_slot);
void render_statues(const float camera[3]);
// Pushes the GL matrix stack and applies the statue's world transform (its position,
// then its row-major rotation): the one frame every statue is drawn in, the editor's
// outlines included. The caller pops it.
void render_push_statue_transform(const Statue *statue);
// Light 0 from the track's sun, its colour and ambient, and the global ambient: the
// statues' lighting.
void render_set_sun(void);
void render_statue(Statue *statue, const float camera[3], int pass);

// The billboard pass (step 16 of the frame), also used by the tests.
void render_billboards(const float camera[3], const float rotation[9]);
// Depth-sorted, batched draw order of the billboards for a camera: indices ending with
// -1 in the first half of billboard_sort_list; the count, or -1 when none is drawn.
int32_t render_sort_billboards(const float camera[3], const float backward[3], float right[3]);

// Saves the frame as "screenshot%03d.png" in the home folder. A number whose name is
// refused (a link or a folder in its place) is passed over for the next one; one
// whose write failed otherwise (a full disk) is kept for the next screenshot.
void render_save_screenshot(void);
// The number the next screenshot gets (found on first use).
int32_t render_next_screenshot_number(void);
void render_screenshot_reset_for_test(void);
