// con: the one message print and its ring. con_print logs a line, stores it in the
// MessageLog ring of 1000 lines and shows it over the game; con_expire (once per
// main-loop pass) takes the shown lines away: the newest stays at least 2 s of
// game_clock, then one line goes every 5 s. Game thread only.
#pragma once
#include <cstdint>

constexpr double TICK_SECONDS = 0.0078125;  // the fixed simulation step, 1/128 s

enum { MESSAGE_LINES = 1000, MESSAGE_LINE_SIZE = 128, MESSAGE_VISIBLE_MAX = 5 };

struct MessageLog {
    char lines[MESSAGE_LINES][MESSAGE_LINE_SIZE];
    int32_t write_index;      // the line the next message takes
    int32_t visible_count;    // how many of the newest lines are shown
    double display_deadline;  // game_clock at which one shown line goes
};

extern MessageLog message_log;
extern double game_clock;  // seconds of game time, advanced by the main loop

void con_print(const char *text);
void con_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void con_clear(void);   // empties the ring (start-up)
void con_expire(void);  // message expiry, once per main-loop pass
// The n-th newest line (0 = newest), for the HUD and the console.
const char *con_line(int n);
