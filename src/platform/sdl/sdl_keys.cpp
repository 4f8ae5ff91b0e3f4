// sdl_keys: the scan-code table and the system key names from SDL.
#include "platform/sdl/sdl_keys.h"
#include "platform/tavi_window_local.h"

#include <SDL.h>

// Translates both ways between SDL's physical key numbers and PC scan codes, and finds a printable
// name for a PC code. One constant table serves both directions: each lookup scans it from the top
// and stops at the first match, so nothing has to be set up before a call. The name lookup runs
// the reverse direction first and then asks SDL about the scancode it got. The window's event code
// uses the forward direction for key presses and releases, and posts a key event only when the
// result is not 0.
struct ScanPair {
    SDL_Scancode sdl;
    // Extended keys carry 0x100 on top of the low byte they share with another key: Return is 0x1C
    // and keypad Enter 0x11C.
    int pc;
};

// Each SDL scancode and each PC code stands here once, which keeps the two lookups exact inverses
// for listed keys. A second row with either value would be hidden behind the first in that
// direction. No row may use 0 on either side, because both lookups return 0 for a miss. The rows
// ascend by PC code for reading only; the search does not depend on the order.
static const ScanPair s_pairs[] = {
    { SDL_SCANCODE_ESCAPE, 0x01 },
    { SDL_SCANCODE_1, 0x02 },
    { SDL_SCANCODE_2, 0x03 },
    { SDL_SCANCODE_3, 0x04 },
    { SDL_SCANCODE_4, 0x05 },
    { SDL_SCANCODE_5, 0x06 },
    { SDL_SCANCODE_6, 0x07 },
    { SDL_SCANCODE_7, 0x08 },
    { SDL_SCANCODE_8, 0x09 },
    { SDL_SCANCODE_9, 0x0A },
    { SDL_SCANCODE_0, 0x0B },
    { SDL_SCANCODE_MINUS, 0x0C },
    { SDL_SCANCODE_EQUALS, 0x0D },
    { SDL_SCANCODE_BACKSPACE, 0x0E },
    { SDL_SCANCODE_TAB, 0x0F },
    { SDL_SCANCODE_Q, 0x10 },
    { SDL_SCANCODE_W, 0x11 },
    { SDL_SCANCODE_E, 0x12 },
    { SDL_SCANCODE_R, 0x13 },
    { SDL_SCANCODE_T, 0x14 },
    { SDL_SCANCODE_Y, 0x15 },
    { SDL_SCANCODE_U, 0x16 },
    { SDL_SCANCODE_I, 0x17 },
    { SDL_SCANCODE_O, 0x18 },
    { SDL_SCANCODE_P, 0x19 },
    { SDL_SCANCODE_LEFTBRACKET, 0x1A },
    { SDL_SCANCODE_RIGHTBRACKET, 0x1B },
    { SDL_SCANCODE_RETURN, 0x1C },
    { SDL_SCANCODE_LCTRL, 0x1D },
    { SDL_SCANCODE_A, 0x1E },
    { SDL_SCANCODE_S, 0x1F },
    { SDL_SCANCODE_D, 0x20 },
    { SDL_SCANCODE_F, 0x21 },
    { SDL_SCANCODE_G, 0x22 },
    { SDL_SCANCODE_H, 0x23 },
    { SDL_SCANCODE_J, 0x24 },
    { SDL_SCANCODE_K, 0x25 },
    { SDL_SCANCODE_L, 0x26 },
    { SDL_SCANCODE_SEMICOLON, 0x27 },
    { SDL_SCANCODE_APOSTROPHE, 0x28 },
    { SDL_SCANCODE_GRAVE, 0x29 },
    { SDL_SCANCODE_LSHIFT, 0x2A },
    { SDL_SCANCODE_BACKSLASH, 0x2B },
    { SDL_SCANCODE_Z, 0x2C },
    { SDL_SCANCODE_X, 0x2D },
    { SDL_SCANCODE_C, 0x2E },
    { SDL_SCANCODE_V, 0x2F },
    { SDL_SCANCODE_B, 0x30 },
    { SDL_SCANCODE_N, 0x31 },
    { SDL_SCANCODE_M, 0x32 },
    { SDL_SCANCODE_COMMA, 0x33 },
    { SDL_SCANCODE_PERIOD, 0x34 },
    { SDL_SCANCODE_SLASH, 0x35 },
    { SDL_SCANCODE_RSHIFT, 0x36 },
    { SDL_SCANCODE_KP_MULTIPLY, 0x37 },
    { SDL_SCANCODE_LALT, 0x38 },
    { SDL_SCANCODE_SPACE, 0x39 },
    { SDL_SCANCODE_CAPSLOCK, 0x3A },
    { SDL_SCANCODE_F1, 0x3B },
    { SDL_SCANCODE_F2, 0x3C },
    { SDL_SCANCODE_F3, 0x3D },
    { SDL_SCANCODE_F4, 0x3E },
    { SDL_SCANCODE_F5, 0x3F },
    { SDL_SCANCODE_F6, 0x40 },
    { SDL_SCANCODE_F7, 0x41 },
    { SDL_SCANCODE_F8, 0x42 },
    { SDL_SCANCODE_F9, 0x43 },
    { SDL_SCANCODE_F10, 0x44 },
    // Pause sends 0x45 without the extended flag and Num Lock sends it with the flag.
    { SDL_SCANCODE_PAUSE, 0x45 },
    { SDL_SCANCODE_SCROLLLOCK, 0x46 },
    { SDL_SCANCODE_KP_7, 0x47 },
    { SDL_SCANCODE_KP_8, 0x48 },
    { SDL_SCANCODE_KP_9, 0x49 },
    { SDL_SCANCODE_KP_MINUS, 0x4A },
    { SDL_SCANCODE_KP_4, 0x4B },
    { SDL_SCANCODE_KP_5, 0x4C },
    { SDL_SCANCODE_KP_6, 0x4D },
    { SDL_SCANCODE_KP_PLUS, 0x4E },
    { SDL_SCANCODE_KP_1, 0x4F },
    { SDL_SCANCODE_KP_2, 0x50 },
    { SDL_SCANCODE_KP_3, 0x51 },
    { SDL_SCANCODE_KP_0, 0x52 },
    { SDL_SCANCODE_KP_PERIOD, 0x53 },
    { SDL_SCANCODE_SYSREQ, 0x54 },
    { SDL_SCANCODE_NONUSBACKSLASH, 0x56 },
    { SDL_SCANCODE_F11, 0x57 },
    { SDL_SCANCODE_F12, 0x58 },
    { SDL_SCANCODE_KP_EQUALS, 0x59 },
    { SDL_SCANCODE_F13, 0x64 },
    { SDL_SCANCODE_F14, 0x65 },
    { SDL_SCANCODE_F15, 0x66 },
    { SDL_SCANCODE_F16, 0x67 },
    { SDL_SCANCODE_F17, 0x68 },
    { SDL_SCANCODE_F18, 0x69 },
    { SDL_SCANCODE_F19, 0x6A },
    { SDL_SCANCODE_F20, 0x6B },
    { SDL_SCANCODE_F21, 0x6C },
    { SDL_SCANCODE_F22, 0x6D },
    { SDL_SCANCODE_F23, 0x6E },
    { SDL_SCANCODE_INTERNATIONAL2, 0x70 },
    { SDL_SCANCODE_INTERNATIONAL1, 0x73 },
    { SDL_SCANCODE_F24, 0x76 },
    { SDL_SCANCODE_INTERNATIONAL4, 0x79 },
    { SDL_SCANCODE_INTERNATIONAL5, 0x7B },
    { SDL_SCANCODE_INTERNATIONAL3, 0x7D },
    { SDL_SCANCODE_KP_COMMA, 0x7E },
    { SDL_SCANCODE_AUDIOPREV, 0x110 },
    { SDL_SCANCODE_AUDIONEXT, 0x119 },
    { SDL_SCANCODE_KP_ENTER, 0x11C },
    { SDL_SCANCODE_RCTRL, 0x11D },
    { SDL_SCANCODE_MUTE, 0x120 },
    { SDL_SCANCODE_CALCULATOR, 0x121 },
    { SDL_SCANCODE_AUDIOPLAY, 0x122 },
    { SDL_SCANCODE_AUDIOSTOP, 0x124 },
    { SDL_SCANCODE_VOLUMEDOWN, 0x12E },
    { SDL_SCANCODE_VOLUMEUP, 0x130 },
    { SDL_SCANCODE_AC_HOME, 0x132 },
    { SDL_SCANCODE_KP_DIVIDE, 0x135 },
    { SDL_SCANCODE_PRINTSCREEN, 0x137 },
    { SDL_SCANCODE_RALT, 0x138 },
    { SDL_SCANCODE_NUMLOCKCLEAR, 0x145 },
    { SDL_SCANCODE_HOME, 0x147 },
    { SDL_SCANCODE_UP, 0x148 },
    { SDL_SCANCODE_PAGEUP, 0x149 },
    { SDL_SCANCODE_LEFT, 0x14B },
    { SDL_SCANCODE_RIGHT, 0x14D },
    { SDL_SCANCODE_END, 0x14F },
    { SDL_SCANCODE_DOWN, 0x150 },
    { SDL_SCANCODE_PAGEDOWN, 0x151 },
    { SDL_SCANCODE_INSERT, 0x152 },
    { SDL_SCANCODE_DELETE, 0x153 },
    { SDL_SCANCODE_LGUI, 0x15B },
    { SDL_SCANCODE_RGUI, 0x15C },
    { SDL_SCANCODE_APPLICATION, 0x15D },
    { SDL_SCANCODE_POWER, 0x15E },
    { SDL_SCANCODE_SLEEP, 0x15F },
    { SDL_SCANCODE_AC_SEARCH, 0x165 },
    { SDL_SCANCODE_AC_BOOKMARKS, 0x166 },
    { SDL_SCANCODE_AC_REFRESH, 0x167 },
    { SDL_SCANCODE_AC_STOP, 0x168 },
    { SDL_SCANCODE_AC_FORWARD, 0x169 },
    { SDL_SCANCODE_AC_BACK, 0x16A },
    { SDL_SCANCODE_COMPUTER, 0x16B },
    { SDL_SCANCODE_MAIL, 0x16C },
    { SDL_SCANCODE_MEDIASELECT, 0x16D },
};

int sdl_keys_pc_from_sdl(int sdl_scancode)
{
    for (const ScanPair &p : s_pairs)
        if (p.sdl == sdl_scancode) return p.pc;
    // A key without a row ends here, SDL_SCANCODE_UNKNOWN included.
    return 0;
}

// Takes the code with its 0x100 flag but without TAVI_KEY_BASE, which the event code adds when it
// posts a key.
int sdl_keys_sdl_from_pc(int pc_scan)
{
    // The whole value is compared, flag included: 0x48 finds keypad 8, while 0x148 finds the Up
    // arrow.
    for (const ScanPair &p : s_pairs)
        if (p.pc == pc_scan) return p.sdl;
    return SDL_SCANCODE_UNKNOWN;
}

// The result is never null; a code without a key gives an empty string. For example, 0x10 maps to
// SDL_SCANCODE_Q, which reads "A" on a French layout with video up and "Q" before that. The text
// belongs to SDL and a later name query may overwrite it, so a caller that keeps a name must copy
// it.
const char *tavi_host_scan_name(int scan)
{
    SDL_Scancode sdl = (SDL_Scancode)sdl_keys_sdl_from_pc(scan);
    if (sdl == SDL_SCANCODE_UNKNOWN) return "";
    // With video up the key's name follows the keyboard layout; before that only the
    // layout-free scancode name is known.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        const char *name = SDL_GetKeyName(SDL_GetKeyFromScancode(sdl));
        // A key that the layout leaves nameless falls through to its scancode name.
        if (name && *name) return name;
    }
    const char *name = SDL_GetScancodeName(sdl);
    return name ? name : "";
}
