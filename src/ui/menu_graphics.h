// menu_graphics: the "Graphics/Sound Setup" screen (the four graphics presets with
// the status text naming the one now in force, the video mode and its switch, the
// camera settings and the volume, the driver's texts) and the "Advanced Graphics
// Setup" screen (the eleven preset settings one by one, with whether the driver
// supports the hardware terrain method and the shader programs). The screens edit
// the setting records; the readers of those records pick the changes up, most at
// the next start, Roost Density's particle budget at once. Game thread only.
#pragma once
#include <cstdint>

struct UiRect;

enum { GRAPHICS_ITEMS = 14, ADV_GRAPHICS_ITEMS = 12 };

// "Current Settings: " and the preset whose eleven values all equal the settings
// (Compatibility, High FPS, Normal, High Detail), else "Custom".
const char *menu_graphics_status_text(void);
// "Available" or "Not Available" for the Terrain Rendering Method and the Use Shader
// Programs rows.
int menu_render_method_available(void);
int menu_shaders_available(void);

void menu_screen_graphics(void);
void menu_graphics_key(int32_t code);
void menu_screen_adv_graphics(void);
void menu_adv_graphics_key(int32_t code);
extern const UiRect *const menu_graphics_items[GRAPHICS_ITEMS + 1];
extern const UiRect *const menu_adv_graphics_items[ADV_GRAPHICS_ITEMS + 1];
