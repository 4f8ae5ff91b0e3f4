// net: the client's state machine — connecting, the handshake, the race set-up and
// start, the periodic sends and the packet handlers.
#include "net/net.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "physics/handling.h"
#include "race/rstate.h"
#include "settings/settings.h"
#include "terrain/track.h"
#include "util/con.h"
#include "util/str.h"

NetClient net_client = {
    -1,
    nullptr,
    nullptr,
    {},
    NET_CONTACTING,
    RACE_NO_SLOT,
    RACE_NO_SLOT,
    0,
    0,
    0.0,
    nullptr,
    {},
    0,
    0,
    0,
    RACE_NO_SLOT,
    0,
    0,
    0,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    NET_CONTACTING,
};
char net_connect_failure[NET_FAILURE_TEXT_SIZE];
void (*net_connect_failed)(void);
LineupKind server_lineup[MAX_RIDERS];
int32_t ping_ticks[MAX_RIDERS];
int32_t rider_info_changed;
int32_t net_no_arcade;

constexpr double SEND_INTERVAL = 1.0;  // seconds of game_clock between periodic sends

// The shortest datagram of each server packet type that the client reads: the bytes
// up to the end of the last fixed field. 0: a type the client ignores.
static int32_t minimum_length(int32_t type)
{
    switch (type) {
    case NET_PKT_SERVER_FULL: return 1;
    case NET_PKT_WELCOME: return 13;
    case NET_PKT_RACE_INFO: return 37;
    case NET_PKT_RIDER_INFO: return 9;
    case NET_PKT_OWN_INFO: return 9;
    case NET_PKT_CLOCK: return 13;
    case NET_PKT_STATE: return 17;
    case NET_PKT_RESTART: return 5;
    case NET_PKT_NEW_RACE: return 5;
    case NET_PKT_DISCONNECT: return 1;
    case NET_PKT_KICK: return 1;
    case NET_PKT_RELIABLE: return 6;
    case NET_PKT_ACK: return 5;
    default: return 0;
    }
}

// Race control reads the own slot, the start gate and the race set-up from race_net.
static void publish_race_view(void)
{
    race_net.own_slot = net_client.own_slot;
    race_net.own_start_gate = net_client.own_start_gate;
    race_net.server_track = net_client.server_track;
    race_net.gate_drop_tick = net_client.gate_drop_tick;
}

// One datagram to the server; prints the success text, or the send error when the
// socket layer named one. 1 when sent.
static int send_packet(const uint8_t *packet, int32_t length, const char *sent_text)
{
    if (udp_send(net_client.socket, packet, length, &net_client.server_address) < 0) {
        net_report_send_error();
        return 0;
    }
    if (sent_text) con_print(sent_text);
    return 1;
}

int32_t net_put_header(uint8_t *packet, int32_t type)
{
    packet[0] = (uint8_t)type;
    net_put_u32(packet + 1, (uint32_t)net_client.own_slot);
    net_put_u32(packet + 5, net_client.cookie);
    return 9;
}

// Each hello is a try: the first few are logged one by one; the rest are counted in
// the line that gives up, so a server that never answers leaves a short log.
static int send_hello(void)
{
    uint8_t p[13] = {};
    p[0] = NET_PKT_HELLO;
    p[1] = net_client.password ? 1 : 0;
    net_put_u32(p + 9, NET_CLIENT_VERSION);
    net_client.hellos_sent++;
    net_client.hellos_unanswered++;
    const bool logged = net_client.hellos_sent <= NET_CONTACT_TRIES_LOGGED;
    return send_packet(p, sizeof p, logged ? "Contacting server\n" : nullptr);
}

// Header, race id and an optional fourth field: the acknowledgments.
static void send_ack(int32_t type, int32_t length, uint32_t last, const char *sent_text)
{
    uint8_t p[17] = {};
    net_put_header(p, type);
    net_put_u32(p + 9, net_client.race_id);
    if (length > 13) net_put_u32(p + 13, last);
    send_packet(p, length, sent_text);
}

static void send_disconnect(void)
{
    uint8_t p[9];
    net_put_header(p, NET_PKT_DISCONNECT);
    send_packet(p, sizeof p, "Disconnecting\n");
}

void net_send_client_info(void)
{
    uint8_t p[NET_CLIENT_INFO_HEADER + NET_CLIENT_INFO_TEXT_SIZE] = {};
    net_put_header(p, NET_PKT_CLIENT_INFO);
    net_password_proof(net_client.password, net_client.cookie, p + 9);
    char text[NET_CLIENT_INFO_TEXT_SIZE];
    const int32_t n = net_format_rider_info(text, sizeof text);
    memcpy(p + NET_CLIENT_INFO_HEADER, text, (size_t)n);
    send_packet(p, NET_CLIENT_INFO_HEADER + n, "Sending client info\n");
    rider_info_changed = 0;
}

void net_reset_client(void)
{
    if (net_client.socket >= 0) udp_close(net_client.socket);
    net_client.socket = -1;
    net_client.server_address_text = nullptr;
    net_client.state = NET_CONTACTING;
    net_client.own_slot = RACE_NO_SLOT;
    net_client.own_start_gate = RACE_NO_SLOT;
    net_client.cookie = 0;
    net_client.race_id = 0;
    net_clear_reliable();
    net_receive_clear();
    net_client.clock_known = 0;
    net_client.server_tick_estimate = 0;
    net_client.highest_server_tick = 0;
    net_client.gates_reported = 0;
    net_client.time_limit = net_client.laps = net_client.gate_drop_tick = 0;
    net_client.last_send_time = 0.0;
    net_client.hellos_sent = net_client.hellos_unanswered = 0;
    net_client.welcome_refusals = 0;
    net_client.restart_acks_sent = 0;
    net_client.previous_race_id = 0;
    net_client.previous_state = NET_CONTACTING;
    rider_info_changed = 0;
    net_no_arcade = 0;
    handling_forbid_arcade(0);
    off_course_bias = 10.0f;
    off_course_scale = 1.5f;
    // Race control's view is left as the last race set-up made it: the local race
    // the server started goes on without it (after a kick or the server's disconnect)
    // and still has to know which slot its own rider is in, to keep that bike on the
    // ground, out of the online name and in its demo's frames. The next race start
    // sets the view again.
}

void net_drop_connection(void)
{
    if (net_client.socket >= 0) send_disconnect();
    net_reset_client();
}

// ---- Packet handlers -----------------------------------------------------------------

static bool own_slot_set(void) { return net_client.own_slot != RACE_NO_SLOT; }

static void go_disconnecting(void)
{
    net_client.state = NET_DISCONNECTING;
    net_client.last_send_time = 0.0;
}

// A welcome the client cannot take, while it waits for one: the reason in one line,
// once a connection for each reason. It is no answer to the hellos: a server that
// only ever sends such welcomes is given up like a silent one.
static void refuse_welcome(int32_t reason, const char *text)
{
    if (net_client.welcome_refusals & reason) return;
    net_client.welcome_refusals |= reason;
    con_print(text);
}

static void handle_welcome(const uint8_t *p, int32_t length)
{
    // A welcome after the first (a repeat of one already taken) changes nothing.
    if (net_client.state != NET_CONTACTING) return;
    if (length < minimum_length(NET_PKT_WELCOME)) {
        refuse_welcome(NET_WELCOME_SHORT, "Server's welcome refused: too short\n");
        return;
    }
    const uint32_t slot = net_get_u32(p + 1);
    if (slot >= MAX_RIDERS) {
        char text[96];
        snprintf(text, sizeof text, "Server's welcome refused: slot %u is not one of 0..%d\n", (unsigned)slot,
                 MAX_RIDERS - 1);
        refuse_welcome(NET_WELCOME_BAD_SLOT, text);
        return;
    }
    net_client.hellos_unanswered = 0;
    net_client.own_slot = (int32_t)slot;
    net_client.cookie = net_get_u32(p + 5);
    if (net_get_u32(p + 9) != NET_PROTOCOL_VERSION) {
        con_print("Server version does not match client version\n");
        net_client.state = NET_DISCONNECTING;
    } else {
        net_client.state = NET_WELCOMED;
    }
    net_client.last_send_time = 0.0;
}

// A race the server may have moved on to from the current one: less than
// NET_RACE_ID_WINDOW ahead of it, modulo 2^32, so the ids may wrap past 0xFFFFFFFF.
// "Greater" alone would let one stray or forged id far ahead (0xFFFFFFFF after race
// 1) make every later race of the server look older, and refused for good.
static bool race_id_ahead(uint32_t id)
{
    const uint32_t ahead = id - net_client.race_id;
    return ahead != 0 && ahead < NET_RACE_ID_WINDOW;
}

static void handle_race_info(const uint8_t *p, const char *track)
{
    const uint32_t id = net_get_u32(p + 1);
    // While a restart is pending, the information of a race newer than the one
    // announced is taken too: the server has moved on, and waiting for the older one
    // would never end.
    const bool newer = net_client.state == NET_NEW_RACE && race_id_ahead(id);
    if (!own_slot_set() || (net_client.state != NET_WELCOMED && net_client.state != NET_NEW_RACE) ||
        (net_client.race_id != 0 && net_client.race_id != id && !newer))
        return;
    net_client.race_id = id;
    // Read unsigned, so a "negative" value is out of range too: the race step adds and
    // subtracts these ticks and laps, which would then leave 32 bits.
    const uint32_t time_limit = net_get_u32(p + 5), laps = net_get_u32(p + 9), drop = net_get_u32(p + 13);
    if (time_limit > NET_TICK_LIMIT || laps > NET_TICK_LIMIT || drop > NET_TICK_LIMIT) {
        con_print("Server's race settings out of range\n");
        go_disconnecting();
        return;
    }
    net_client.time_limit = (int32_t)time_limit;
    net_client.laps = (int32_t)laps;
    net_client.gate_drop_tick = (int32_t)drop;
    memcpy(net_client.server_digest, p + 17, NET_DIGEST_BYTES);

    const char *installed = race_find_installed_track(track);
    if (!installed) {
        con_printf("Can't find track '%.150s'\n", track);
        go_disconnecting();
        return;
    }
    net_client.server_track = installed;
    net_client.state = NET_TRACK_KNOWN;
    net_client.last_send_time = 0.0;

    memset(race_net.riders, 0, sizeof race_net.riders);
    memset(race_net.last_update_tick, 0, sizeof race_net.last_update_tick);
    memset(server_lineup, 0, sizeof server_lineup);
    memset(ping_ticks, 0, sizeof ping_ticks);
    net_client.server_tick_estimate = 0;
    net_client.own_start_gate = RACE_NO_SLOT;
    net_client.last_rider_slot = RACE_NO_SLOT;
    net_client.highest_server_tick = 0;
    net_client.gates_reported = 0;
    net_client.clock_known = 0;
    rstate_clear_all();
    publish_race_view();
}

static bool expects_riders(uint32_t id)
{
    return own_slot_set() && (net_client.state == NET_TRACK_KNOWN || net_client.state == NET_RIDERS_KNOWN) &&
           id == net_client.race_id;
}

static void handle_rider_info(const uint8_t *p, const char *text)
{
    const uint32_t slot = net_get_u32(p + 5);
    if (!expects_riders(net_get_u32(p + 1)) || slot >= MAX_RIDERS) return;
    if (net_client.last_rider_slot != RACE_NO_SLOT && (uint32_t)net_client.last_rider_slot >= slot) return;
    net_parse_rider_info((int32_t)slot, text);
    net_client.last_rider_slot = (int32_t)slot;
    server_lineup[slot] = LINEUP_REMOTE;
    net_client.state = NET_RIDERS_KNOWN;
    net_client.last_send_time = 0.0;
}

static void handle_own_info(const uint8_t *p, const char *text)
{
    // The start gate is a grid position below MAX_RIDERS or RACE_NO_SLOT for warm-up;
    // anything else would place the rider off every grid table.
    const uint32_t gate = net_get_u32(p + 5);
    if (!expects_riders(net_get_u32(p + 1)) || gate > RACE_NO_SLOT) return;
    const int32_t own = net_client.own_slot;
    server_lineup[own] = LINEUP_PLAYER;
    net_parse_rider_info(own, text);
    net_client.own_start_gate = (int32_t)gate;
    publish_race_view();

    race_server_lineup = server_lineup;
    race_start(server_lineup, 0, setting_record.index, net_client.time_limit, net_client.laps, 0);
    net_client.state = NET_RACE_STARTED;
    net_client.last_send_time = 0.0;

    // A track that failed to load counts as one that does not match: the race
    // cannot be the server's.
    const bool same = track_dir && net_client.server_track &&
                      strcmp(track_dir, net_client.server_track) == 0 &&
                      memcmp(track_digest, net_client.server_digest, NET_DIGEST_BYTES) == 0;
    if (!same) {
        con_printf("Client track modified - does not match server's track (%.100s)\n",
                   net_client.server_track);
        go_disconnecting();
    }
}

// After a clock or state packet was taken: the race runs from the first one on.
static void running_switch(void)
{
    if (net_client.state == NET_RUNNING) return;
    char text[64];
    race_format_length(text, sizeof text, race.time_limit, race.laps);
    con_print(text);
    net_client.state = NET_RUNNING;
}

// While a new race is awaited, a clock of the race the client was in after the
// server has been asked for the new one (NET_NEW_RACE_ASKS times): the server went on
// with that race, so the announcement was a stray one (or one the server took back).
// The client returns to the race it never left locally, with one line, instead of
// asking for a race that will not come.
static void resume_previous_race(uint32_t id)
{
    if (net_client.state != NET_NEW_RACE || id != net_client.previous_race_id ||
        net_client.restart_acks_sent < NET_NEW_RACE_ASKS)
        return;
    con_printf("Server went on with race %u: new race %u not taken\n", (unsigned)id,
               (unsigned)net_client.race_id);
    net_client.race_id = id;
    net_client.state = net_client.previous_state;
    net_client.restart_acks_sent = 0;
}

static void handle_clock_or_state(const uint8_t *p, int32_t length)
{
    if (own_slot_set()) resume_previous_race(net_get_u32(p + 1));
    if (!own_slot_set() || (net_client.state != NET_RACE_STARTED && net_client.state != NET_RUNNING) ||
        net_get_u32(p + 1) != net_client.race_id)
        return;
    // The race tick is set from the server tick and counts on: a tick beyond those the
    // client can count refuses the whole packet.
    if (net_get_u32(p + 5) > NET_TICK_LIMIT) {
        net_print_repeated("Server tick out of range\n");
        return;
    }
    if (p[0] == NET_PKT_CLOCK)
        net_handle_clock(p, length);
    else
        net_handle_states(p, length);
    running_switch();
}

static void handle_new_race(const uint8_t *p)
{
    const uint32_t id = net_get_u32(p + 1);
    // A newer race announced while the restart of an earlier one is still unanswered
    // replaces it: the acknowledgment then names the race the server is on.
    if (!own_slot_set() ||
        (net_client.state != NET_RACE_STARTED && net_client.state != NET_RUNNING &&
         net_client.state != NET_NEW_RACE) ||
        !race_id_ahead(id))
        return;
    // The tries count from the first announcement: a server that announces race
    // after race without ever sending one still gets its ten seconds only.
    if (net_client.state != NET_NEW_RACE) {
        net_client.restart_acks_sent = 0;
        net_client.previous_race_id = net_client.race_id;
        net_client.previous_state = net_client.state;
    }
    net_client.race_id = id;
    net_client.state = NET_NEW_RACE;
}

void net_handle_datagram(const uint8_t *data, int32_t length, const UdpAddress *sender)
{
    if (!data || length < 1 || length > NET_PACKET_MAX || !sender) return;
    if (!udp_same_address(sender, &net_client.server_address)) return;
    // The type byte is signed on the wire: 128..255 are negative and ignored.
    const int32_t type = (int8_t)data[0];
    const int32_t need = minimum_length(type);
    if (need == 0) return;
    if (length < need) {
        if (type == NET_PKT_WELCOME) handle_welcome(data, length);
        return;
    }

    // Texts run to the end of the datagram: a zero byte after it ends them.
    uint8_t p[NET_PACKET_MAX + 1];
    memcpy(p, data, (size_t)length);
    p[length] = 0;

    switch (type) {
    // Said with every refused hello, so a flood of them prints a line a second. A
    // full server answers: it is tried for as long as it does (only a welcome or
    // this answers the hellos; any other datagram from its address is no answer).
    case NET_PKT_SERVER_FULL:
        if (net_client.state == NET_CONTACTING) net_client.hellos_unanswered = 0;
        net_print_repeated("Server is full\n");
        break;
    case NET_PKT_WELCOME: handle_welcome(p, length); break;
    case NET_PKT_RACE_INFO: handle_race_info(p, (const char *)p + 37); break;
    case NET_PKT_RIDER_INFO: handle_rider_info(p, (const char *)p + 9); break;
    case NET_PKT_OWN_INFO: handle_own_info(p, (const char *)p + 9); break;
    case NET_PKT_CLOCK:
    case NET_PKT_STATE: handle_clock_or_state(p, length); break;
    case NET_PKT_RESTART: break;
    case NET_PKT_NEW_RACE: handle_new_race(p); break;
    case NET_PKT_DISCONNECT:
        con_print("Disconnected\n");
        net_reset_client();
        break;
    case NET_PKT_KICK:
        // The server's words, one line (never a format); a flood of kicks prints
        // them once a second.
        net_clean_text((char *)p + 1);
        net_print_repeated((const char *)p + 1);
        go_disconnecting();
        break;
    case NET_PKT_RELIABLE: net_receive_reliable(p, length); break;
    case NET_PKT_ACK: net_receive_ack(p, length); break;
    default: break;
    }
}

// A handler that reset the client closes the socket: the receive loop then ends quietly.
void net_receive(void) { net_receive_datagrams(); }

// ---- The client step -----------------------------------------------------------------

// An attempt to connect ended: the reason is kept for the multiplayer screen, the
// client reset (no address, so nothing is retried) and the menus told.
static void connect_failed(const char *reason)
{
    snprintf(net_connect_failure, sizeof net_connect_failure, "%s", reason);
    net_reset_client();
    if (net_connect_failed) net_connect_failed();
}

// The server did not give what the client waited for in `tries` of its packets: one
// line naming the host as the player typed it and the port the address resolved to,
// then the connection ends, the reason kept for the multiplayer screen. A server that
// knows the client (it sent a welcome) is told that it left.
static void give_up(const char *what, int32_t tries)
{
    const char *text = net_client.server_address_text;
    // A resolved name holds no ":", so one names the port the player gave.
    const char *colon = strrchr(text, ':');
    const int host_length = (int)(colon ? colon - text : (ptrdiff_t)strlen(text));
    char reason[NET_FAILURE_TEXT_SIZE];
    snprintf(reason, sizeof reason, "%s %.*s:%u", what, host_length < 128 ? host_length : 128, text,
             (unsigned)ntohs(net_client.server_address.in.sin_port));
    if (own_slot_set()) net_drop_connection();
    con_printf("%s (%d tries)\n", reason, tries);
    connect_failed(reason);
}

static void open_connection(void)
{
    net_connect_failure[0] = 0;
    if (!udp_resolve(&net_client.server_address, net_client.server_address_text, NET_DEFAULT_PORT)) {
        con_print("Can't resolve address\n");
        connect_failed("Can't resolve address");
        return;
    }
    const int s = udp_open();
    if (s < 0) {
        con_print("Can't create socket\n");
        connect_failed("Can't create socket");
        return;
    }
    net_client.socket = s;
    net_client.state = NET_CONTACTING;
    net_client.last_send_time = game_clock;
    send_hello();
}

void net_tick(void)
{
    if (!net_client.server_address_text) return;
    if (net_client.socket < 0) {
        open_connection();
        return;
    }
    if (net_client.server_tick_estimate > 0) net_client.server_tick_estimate++;
    net_text_budget_step();
    net_record_own_state();
    net_receive();
    if (net_client.socket < 0) return;
    net_resend_reliable();
    if (net_client.state != NET_RUNNING && game_clock < net_client.last_send_time + SEND_INTERVAL) return;
    net_client.last_send_time = game_clock;
    char text[64];
    switch (net_client.state) {
    case NET_CONTACTING:
        if (net_client.hellos_unanswered >= NET_CONTACT_TRIES)
            give_up("No answer from", net_client.hellos_unanswered);
        else
            send_hello();
        break;
    case NET_WELCOMED: net_send_client_info(); break;
    case NET_TRACK_KNOWN: send_ack(NET_PKT_TRACK_ACK, 13, 0, "Sending track acknowledgment\n"); break;
    case NET_RIDERS_KNOWN:
        snprintf(text, sizeof text, "Sending bike acknowledgment %d\n", net_client.last_rider_slot);
        send_ack(NET_PKT_RIDER_ACK, 17, (uint32_t)net_client.last_rider_slot, text);
        break;
    case NET_RACE_STARTED: send_ack(NET_PKT_RACE_ACK, 13, 0, nullptr); break;
    case NET_RUNNING:
        net_send_running_messages();
        net_send_state();
        break;
    case NET_NEW_RACE:
        // A server that announced a race but never sends it (or one that never came
        // from the server) would hold the client here for good.
        if (net_client.restart_acks_sent >= NET_RESTART_TRIES) {
            give_up("No new race from", net_client.restart_acks_sent);
            break;
        }
        net_client.restart_acks_sent++;
        send_ack(NET_PKT_NEW_RACE, 13, 0, "Sending restart\n");
        break;
    case NET_DISCONNECTING: send_disconnect(); break;
    default: break;
    }
}
