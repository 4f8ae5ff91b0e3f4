// menu_net: the Multiplayer screen.
#include "ui/menu_net.h"

#include <cstdio>
#include <cstring>

#include "net/net.h"
#include "net/udp.h"
#include "settings/settings.h"
#include "ui/menu.h"
#include "ui/text.h"
#include "ui/ui.h"
#include "util/con.h"
#include <GL/gl.h>

// Draws the Multiplayer screen and turns its keys into changes of the shared client record
// net_client. Connecting opens no socket here: the typed name goes to the top of the history, then
// into a lasting buffer that net_client points to, and the menu closes. Leaving depends on the
// state: an unanswered attempt is reset at once, an answered one is marked as disconnecting. The
// drawing code reads the same socket and state to choose between the Connect and Disconnect
// labels, the failure text and the rider table.
int32_t server_history_index = -1;

// The address the client connects to (the client keeps a pointer to it).
static char s_server_address[SERVER_HISTORY_SIZE];

int32_t menu_ping_ms(int32_t ticks) { return (int32_t)((double)ticks * TICK_SECONDS * 1000.0); }

static MenuButton s_back = { "Back to Main Menu", {} };
static MenuButton s_connect = { "Connect", {} };
static MenuButton s_restart = { "Request Restart", {} };

// The order here is the selection number: the drawing code compares menu_selected with 0 to 3 and
// menu_multiplayer_key switches on the same numbers, so a new item has to be added in all three
// places. The nullptr ends the list.
const UiRect *const menu_multiplayer_items[MULTIPLAYER_ITEMS + 1] = {
    &s_back.rect, &s_connect.rect, &s_restart.rect, &setting_server_name.rect, nullptr,
};

void menu_net_reset_for_test(void) { server_history_index = -1; }

// Draws downward from the current origin, one unit per line. The row moves add up and are not
// undone here, so the caller wraps the call in a matrix push and pop.
static void draw_rider_table(void)
{
    ui_fill_quad(0.0f, 0.0f, 0.0f, 0.25f, 0.5f, 0.0f, 39.5f, 1.0f);
    struct Column {
        float x0, x1;
        const char *title;
    };
    // The rows below repeat these column limits as plain numbers, so a changed width must be
    // changed there too.
    static const Column cols[5] = {
        { 0.5f, 4.0f, "Slot" },   { 4.0f, 8.0f, "Ping" },   { 8.0f, 12.0f, "No." },
        { 12.0f, 20.0f, "Bike" }, { 20.0f, 39.5f, "Name" },
    };
    for (const Column &c : cols) text_draw_centered_shadow(1, 1, 1, 1, c.x0, c.x1, c.title);
    int32_t listed = 0;
    for (int32_t slot = 0; slot < MAX_RIDERS; slot++) {
        if (server_lineup[slot] != LINEUP_REMOTE && server_lineup[slot] != LINEUP_PLAYER) continue;
        glTranslatef(0.0f, -1.0f, 0.0f);
        // The stripe follows the count of listed riders, not the slot number, so it alternates
        // even with gaps: riders in slots 0, 4 and 6 give plain, striped, plain.
        if (listed % 2 == 1) ui_fill_quad(1.0f, 1.0f, 1.0f, 0.25f, 0.5f, 0.0f, 39.5f, 1.0f);
        listed++;
        const RemoteRiderInfo &r = race_net.riders[slot];
        char text[32];
        snprintf(text, sizeof text, "%d", slot);
        text_draw_centered_shadow(1, 1, 1, 1, 0.5f, 4.0f, text);
        snprintf(text, sizeof text, "%d", menu_ping_ms(ping_ticks[slot]));
        text_draw_centered_shadow(1, 1, 1, 1, 4.0f, 8.0f, text);
        text_draw_centered_shadow(1, 1, 1, 1, 8.0f, 12.0f, r.number);
        text_draw_centered_shadow(1, 1, 1, 1, 12.0f, 20.0f, r.bike);
        // The name is drawn from x = 20 rather than centred. The push and pop keep that shift out
        // of the next row's origin.
        glPushMatrix();
        glTranslatef(20.0f, 0.0f, 0.0f);
        text_draw_shadow_white(r.name);
        glPopMatrix();
    }
}

void menu_screen_multiplayer(void)
{
    UiLayout l;
    const int32_t s = menu_selected;
    s_connect.label = net_client.socket == -1 ? "Connect" : "Disconnect";
    menu_begin_screen("Multiplayer", &l);
    ui_button(&s_back, s == 0, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_button(&s_connect, s == 1, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 0.0f, -1.375f);
    ui_button(&s_restart, s == 2, &l, UI_MENU_COLUMN_WIDTH, 0.0f);
    ui_cursor_move(&l, 5.3333335f, -2.875f);
    ui_text_field(&setting_server_name, s == 3, &l, 32.0f, 0.0f, 0.1875f);
    // Why the last connect failed, under the name it was tried with, until the next try.
    if (net_client.socket == -1 && net_connect_failure[0]) {
        ui_cursor_move(&l, 0.0f, -1.375f);
        // Light text on the red box: the red pair's black text is hard to read on the
        // dim backdrop.
        ui_draw_text_box(net_connect_failure, ui_colour_pairs[UI_PAIR_LABEL].text,
                         ui_colour_pairs[UI_PAIR_RED].box, 32.0f, 0.0f);
    }
    if (net_client.socket != -1 && net_client.state == NET_RUNNING) {
        // Takes back the 5.33 indent of the Server field and leaves 1.33, a net move of 4 to the
        // left. The failure box above needs a closed socket and the table an open one, so their
        // moves never add up.
        ui_cursor_move(&l, 1.3333335f - 5.3333335f, -2.375f);
        glPushMatrix();
        draw_rider_table();
        glPopMatrix();
    }
    ui_end();
}

void menu_multiplayer_connect_failed(void)
{
    // Only when no other screen is open: one the player went on to stays.
    if (menu_screen != SCREEN_NONE && menu_screen != SCREEN_MULTIPLAYER) return;
    menu_open(SCREEN_MULTIPLAYER);
    menu_selected = 1;  // Connect, to try again
}

void menu_multiplayer_leave(void)
{
    // Does nothing without a socket or once the server has answered, so callers need not check the
    // state first.
    if (net_client.socket == -1 || net_client.state != NET_CONTACTING) return;
    con_print("Disconnected\n");
    net_reset_client();
}

static void disconnect(void)
{
    // An answered connection is only marked here and its socket stays open for the client to
    // finish with. Only an attempt still in contact is reset on the spot.
    if (net_client.state != NET_CONTACTING) {
        net_client.state = NET_DISCONNECTING;
        return;
    }
    menu_multiplayer_leave();
}

static void connect(void)
{
    const char *text = setting_server_name.buffer;
    // A name the history and the address cannot hold whole would name another host.
    if (strlen(text) >= SERVER_HISTORY_SIZE) {
        con_print("Server name too long\n");
        return;
    }
    // An empty name or a repeat of the newest one is not stored. Older repeats are kept: with A, B
    // stored, connecting to B gives B, A, B.
    if (text[0] && strcmp(text, server_name_history[0]) != 0) {
        // Moves the entries down by one to free the first; the last one drops out. Source and
        // target overlap, which memmove allows and memcpy does not.
        memmove(server_name_history[1], server_name_history[0],
                (SERVER_HISTORY_COUNT - 1) * SERVER_HISTORY_SIZE);
        snprintf(server_name_history[0], SERVER_HISTORY_SIZE, "%s", text);
        server_history_index = -1;
    }
    // The client gets this copy, not the field's own buffer, so typing in the field later does not
    // change the address in use.
    snprintf(s_server_address, sizeof s_server_address, "%s", text);
    net_client.server_address_text = s_server_address;
    menu_open(SCREEN_NONE);
}

static void request_restart(void)
{
    if (net_client.socket != -1 && net_client.state == NET_RUNNING) {
        uint8_t packet[13];
        net_put_header(packet, NET_PKT_RESTART);
        // The value fills bytes 9 to 12, the end of the 13-byte packet.
        net_put_u32(packet + 9, 1);
        if (udp_send(net_client.socket, packet, (int32_t)sizeof packet, &net_client.server_address) >= 0) {
            con_print("Requesting restart\n");
        } else if (udp_error_name) {
            char line[128];
            snprintf(line, sizeof line, "sendto error (%.100s)", udp_error_name);
            con_print(line);
        }
    }
    menu_open(SCREEN_NONE);
}

static void show_history_entry(int32_t i)
{
    server_history_index = i;
    settings_text_set(&setting_server_name, server_name_history[i]);
}

static void server_field_key(int32_t code)
{
    SettingText *t = &setting_server_name;
    if (code != 0 && code == menu_keys.page_up) {
        // Page up goes to older names and stops at the last entry of the history.
        int32_t i = server_history_index + 1;
        if (i > SERVER_HISTORY_COUNT - 1) i = SERVER_HISTORY_COUNT - 1;
        // The first page up from the user's text would show entry 0. When the field already holds
        // that name nothing would seem to happen, so entry 1 is taken instead.
        if (i == 0 && server_name_history[0][0] && strcmp(server_name_history[0], t->buffer) == 0) i = 1;
        // An empty entry marks the end of the used names: the text stays and the index rests on
        // the entry before it. With no history at all, i is 0 and the index stays -1.
        if (!server_name_history[i][0])
            server_history_index = i - 1;
        else
            show_history_entry(i);
    } else if (code != 0 && code == menu_keys.page_down) {
        // Page down from the newest entry ends the browsing but leaves its name in the field.
        if (server_history_index == 0)
            server_history_index = -1;
        else if (server_history_index > 0)
            show_history_entry(server_history_index - 1);
    }
    // The name may just have been replaced by a shorter one, so the cursor is pulled back before
    // the key edits at it: cursor 12 in a name of 9 characters becomes 9.
    const int32_t length = (int32_t)strlen(t->buffer);
    if (t->cursor > length) t->cursor = length;
    ui_text_key(t, code);
}

void menu_multiplayer_key(int32_t code)
{
    menu_step_selection(code, MULTIPLAYER_ITEMS);
    switch (menu_selected) {
    case 0:
        if (ui_button_pressed(&s_back, code)) {
            menu_multiplayer_leave();
            menu_open(SCREEN_MAIN);
        }
        break;
    case 1:
        if (!ui_button_pressed(&s_connect, code)) break;
        if (net_client.socket != -1)
            disconnect();
        else
            connect();
        break;
    case 2:
        if (ui_button_pressed(&s_restart, code)) request_restart();
        break;
    default: server_field_key(code); break;
    }
}
