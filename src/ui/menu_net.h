// menu_net: the "Multiplayer" screen — connect to or leave the race server named in
// the "Server" field, ask the server to restart the race, browse the names used
// before with page up / page down, and, while the race runs, the table of the
// server's riders with their pings. It drives the multiplayer client only through
// the client's fields (the address text and the state), and sends the restart
// request itself. Game thread only.
#pragma once
#include <cstdint>

struct UiRect;

enum { MULTIPLAYER_ITEMS = 4 };

// The history entry the Server field shows while browsing; -1 = the user's own text.
extern int32_t server_history_index;

// A ping in milliseconds from ticks (truncated toward zero).
int32_t menu_ping_ms(int32_t ticks);

// A connect that failed (net_connect_failed): the screen opens again, Connect
// selected, and shows the reason; a menu open on another screen is left as it is.
void menu_multiplayer_connect_failed(void);

// The player left the Multiplayer screen (Back to Main Menu, Esc) or went to the main
// menu while the server has not answered the hellos yet: that attempt ends at once
// ("Disconnected"), as Disconnect would end it, and no more hellos go. A connection
// the server answered is left as it is.
void menu_multiplayer_leave(void);

void menu_screen_multiplayer(void);
void menu_multiplayer_key(int32_t code);
extern const UiRect *const menu_multiplayer_items[MULTIPLAYER_ITEMS + 1];

// Test seam: the browsing index back to -1.
void menu_net_reset_for_test(void);
