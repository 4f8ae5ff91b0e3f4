// console: the console screen (menu screen 16, opened by the Chat key) with its one
// edit line, the 100-line history, the scroll-back over the message ring, the
// commands ("/" or "\" first) and chat (every other line) with its rate limit.
// Owns the console line, the history, the view offset and the chat time; namedemo
// hands its name to demo recording, which keeps it. All output goes through
// con_print. Game thread only.
#pragma once
#include <cstdint>

#include "settings/settings.h"

enum { CON_HISTORY = 100, CON_LINE_SIZE = 120, CON_VIEW_OFFSET_MAX = 950, CON_VIEW_LINES = 50 };

struct ConsoleHistory {
    char texts[CON_HISTORY][CON_LINE_SIZE];  // 0: the line being edited; then newest first
    int32_t count;                           // 1 .. CON_HISTORY
    int32_t browse;                          // 0 .. count - 1
};

// One command, typed after "/" or a backslash and matched in table order: an exact command
// must be the whole rest of the line; a prefix command only has to start it, and its
// arguments follow one character later (normally a blank). args names the arguments
// as the manual page lists them ("" for none).
struct ConsoleCommand {
    const char *name;
    int prefix;
    int (*run)(const char *args);  // 1 taken, 0 refused
    const char *args;
};
extern const ConsoleCommand console_commands[];  // ends with a null name

extern SettingText console_edit_line;  // "> ", at most 119 characters, insert mode
extern ConsoleHistory console_history;
extern int32_t console_view_offset;  // lines scrolled back from the newest, 0 .. 950
extern double console_chat_time;     // game_clock of the last chat line sent

// The console screen's key handler (menu key dispatch).
void console_line_key(int32_t code);
// Runs one line: 1 when taken, 0 when refused (a refused line stays in the edit line
// and does not go into the history). A command that matches none of the table is
// refused with a message that names it and the manual's section of the commands.
int console_execute(const char *line);
// Draws the console screen: 50 message lines above the edit line.
void console_draw_screen(void);
// Registers the console screen with the menus (start-up).
void console_install(void);
// Everything back to its start-up state (tests).
void console_reset(void);
