// sdl_keys: SDL scancodes <-> PC set-1 scan codes (0x100 set for extended keys), the
// codes that the game's key events and names use. Any thread (static tables).
#pragma once

int sdl_keys_pc_from_sdl(int sdl_scancode);  // 0 when the key has no PC scan code
int sdl_keys_sdl_from_pc(int pc_scan);       // SDL_SCANCODE_UNKNOWN (0) when none
