// con: message print, ring and expiry.
#include "util/con.h"
#include "platform/tavi_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Sends messages to the log and into a ring, and counts how many of the newest are shown.
// con_expire lowers that count as game_clock advances, while con_line reads back from the write
// index.
MessageLog message_log;
double game_clock;

void con_print(const char *text)
{
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        tavi_log("%s", text);
    else
        tavi_log("%s\n", text);

    char *line = message_log.lines[message_log.write_index];
    message_log.write_index = (message_log.write_index + 1) % MESSAGE_LINES;
    // Clearing first leaves a terminator after a message cut to 127 bytes.
    memset(line, 0, MESSAGE_LINE_SIZE);
    memcpy(line, text, n < MESSAGE_LINE_SIZE - 1 ? n : MESSAGE_LINE_SIZE - 1);

    if (message_log.visible_count < MESSAGE_VISIBLE_MAX) message_log.visible_count++;
    // One deadline serves all shown lines, so a new message also delays the older ones.
    message_log.display_deadline = game_clock + 2.0;
}

void con_printf(const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    con_print(text);
}

void con_clear(void) { memset(&message_log, 0, sizeof message_log); }

void con_expire(void)
{
    if (game_clock > message_log.display_deadline && message_log.visible_count > 0) {
        message_log.visible_count--;
        message_log.display_deadline = game_clock + 5.0;
    }
}

const char *con_line(int n)
{
    if (n < 0 || n >= MESSAGE_LINES) return "";
    // The remainder of a negative number is negative, hence the second step: write_index 0 and n 0
    // give -1, then 999.
    int i = ((message_log.write_index - 1 - n) % MESSAGE_LINES + MESSAGE_LINES) % MESSAGE_LINES;
    return message_log.lines[i];
}
