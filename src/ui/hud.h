// hud: the 2-D layers drawn over the world frame during a race — the viewed rider's
// instruments (tachometer and gear, pitboard with number, position, gap and lap
// times, the band of riders about to lap him, the lean arc, the track map with the
// riders' dots, the opening title) and the overlay (results and penalties, frame
// rate, race clock, ping, render statistics, the visible message lines).
// Owns the HUD textures (loaded at start-up), the overlay switch of the render
// statistics and their running maxima. The arithmetic is exposed for tests; the
// draw calls expect the race projection to be current. Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "physics/bike_decl.h"

struct Standing;

// The dial "!@tach.png", the 3 x 3 gear atlas "!@shifter.png", the pitboard
// "!@pitboard.png"; 0 = not loaded (nothing drawn for it).
struct HudTextures {
    uint32_t tach, shifter, pitboard;
};
extern HudTextures hud_textures;

extern int32_t hud_render_stats;  // "--draw-render-stats" / "renderstats"
enum { HUD_RENDER_COUNTERS = 6 };
extern int32_t hud_render_maxima[HUD_RENDER_COUNTERS];
void hud_reset_render_maxima(void);

// ---- Arithmetic --------------------------------------------------------------------------
// Needle angle in degrees clockwise from straight up: -135 at 0 rpm, 0 at 8000,
// +135 at 16000 (faster engines turn further).
float hud_needle_degrees(float rpm);
// The gear atlas cell of a gear index (0 = first gear): column g mod 3, row
// (g div 3) mod 3.
void hud_gear_cell(int32_t gear, int32_t *column, int32_t *row);
// Last and best lap in ticks (0 = not shown): the last completed lap once two are
// done, the best of laps 2 .. completed (lap 1 never counts); in a time trial the
// time-trial clocks.
void hud_lap_ticks(const Bike *bike, int32_t *last, int32_t *best);
// The lap on the pitboard: the lap being ridden (laps completed + 1), and once the
// rider has finished the laps he rode, so the board never reads a lap beyond the race.
int32_t hud_pitboard_lap(const Bike *bike);
// "<label> - %d:%02d.%d" of a time in ticks (minutes, seconds, tenths).
void hud_format_lap(char *out, size_t size, const char *label, int32_t ticks);
// The gap of the rider at index i of the order, in seconds: positive for the
// leader (his lead on the second), negative for the others (their deficit); 0
// with fewer than two entries or while a tick is unknown.
float hud_gap_seconds(const Standing *order, int32_t count, int32_t i);
// The riders a lap or more ahead of the rider at index i who passed his latest
// gate at most 3 s after him: " %.5s (%.1f) " per rider (race number, seconds).
// Returns the line's length (0: no band).
size_t hud_lapping_line(const Standing *order, int32_t count, int32_t i, char *out, size_t size);
// The results table's rows: 0 while the leader has not finished; else the indices
// of the order shown (the final order once the race is final, every entry then;
// before that only the riders who have finished). Returns the row count.
int32_t hud_results_rows(const Standing **order, int32_t *rows, int32_t max_rows);
// Alpha of the race-start title at a race time in seconds: 1 for two seconds, then
// fading; below 0 once it is gone (from 3 s on).
float hud_title_alpha(double seconds);

// ---- Drawing ----------------------------------------------------------------------------
// The instruments of the rider in the slot (nothing but the opening title when the
// slot has no bike).
void hud_draw_rider(int32_t slot);
// The overlay. The frame-time extremes are the main loop's: the longest since the
// last overlay gives the FPS line and is reset to 0, the shortest to 1 s. Everything
// starts left_pixels in from the window's left edge (a view with a panel there keeps
// its widgets clear).
void hud_draw_overlay(int32_t slot, double *longest_step, double *shortest_step, float left_pixels = 0.0f);
// The message lines alone, where the overlay shows them (over an open menu, the
// newest in the top-right corner): the title screen, with no race to draw, still
// tells the player what the program is doing (contacting a race server, say).
void hud_draw_messages(void);
void hud_lean_indicator(const Bike *bike);
// The track map with the riders' dots and the viewed rider's arrow; nothing without
// a map picture.
void hud_draw_map(int32_t slot);
// A ring segment from angle a0 to a1 (0 up, clockwise positive) as a quad strip.
void hud_arc_strip(float a0, float a1, float inner, float outer, const float inner_colour[4],
                   const float outer_colour[4]);
