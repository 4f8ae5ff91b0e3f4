// net_state: the state exchange with the race server — the own state into its history
// and out every 4th tick, the other riders' states into their bikes and histories, the
// server clock (race tick, tick estimate, ping) — and the receive loop with its
// simulated lag and loss.
#include <climits>
#include <cstdio>
#include <cstring>

#include "net/net.h"
#include "physics/snapshot.h"
#include "race/demo.h"
#include "race/rstate.h"
#include "settings/cmdline.h"
#include "util/con.h"

// ---- Own state --------------------------------------------------------------------

static Bike *own_racing_bike(void)
{
    const NetClient &c = net_client;
    if (c.own_slot == RACE_NO_SLOT || c.own_start_gate == RACE_NO_SLOT) return nullptr;
    return race.bikes[c.own_slot];
}

void net_record_own_state(void)
{
    const Bike *b = own_racing_bike();
    if (!b) return;
    uint8_t state[RIDER_STATE_SIZE];
    bike_pack_state(b, state);
    rstate_store(net_client.own_slot, race.tick, state, 0);
}

void net_send_state(void)
{
    const Bike *b = own_racing_bike();
    if (!b || race.tick % NET_STATE_EVERY != 0) return;
    uint8_t p[NET_STATE_PACKET];
    net_put_header(p, NET_PKT_STATE);
    net_put_u32(p + 9, net_client.race_id);
    net_put_u32(p + 13, net_client.highest_server_tick);
    net_put_u32(p + 17, (uint32_t)race.tick);
    bike_pack_state(b, p + 21);
    if (udp_send(net_client.socket, p, sizeof p, &net_client.server_address) < 0) net_report_send_error();
}

// ---- Server clock and states -------------------------------------------------------

// The echo is a race tick this client sent. One ahead of the race tick (from an
// earlier race, or nonsense) or further behind than any ping the server reports is
// no ping and is not taken.
static void note_echo(uint32_t echo)
{
    if (echo == 0 || net_client.own_slot == RACE_NO_SLOT) return;
    const int64_t ping = (int64_t)race.tick - (int64_t)echo;
    if (ping >= 0 && ping <= NET_PING_LIMIT) ping_ticks[net_client.own_slot] = (int32_t)ping;
}

// The first clock of a race sets the race tick; a newer server tick moves the estimate.
// The estimate 0 means "not known yet" to the main loop, so a first server tick of 0
// is taken as 1 (one step ahead, which the loop's lag scaling absorbs). s is at most
// NET_TICK_LIMIT (the packet was refused otherwise).
static void server_clock(uint32_t s)
{
    NetClient &c = net_client;
    const bool first = !c.clock_known;
    if (first) {
        race_set_clock((int32_t)s);
        c.clock_known = 1;
    }
    if (c.highest_server_tick < s || first) {
        if (c.highest_server_tick < s) c.highest_server_tick = s;
        c.server_tick_estimate = s > 0 ? (int32_t)s : 1;
    }
}

void net_handle_clock(const uint8_t *p, int32_t length)
{
    if (length < 13) return;
    note_echo(net_get_u32(p + 9));
    server_clock(net_get_u32(p + 5));
}

static void apply_state(uint32_t slot, uint32_t ping, uint32_t t, const uint8_t *state)
{
    if (slot >= MAX_RIDERS || race.kinds[slot] != RIDER_EXTERNAL || !race.bikes[slot]) return;
    // A state stamped beyond the ticks the client counts would hold the slot's last
    // update there: every later state would look older, and the race step's tick
    // differences would leave 32 bits.
    if (t > NET_TICK_LIMIT) return;
    const uint32_t last = (uint32_t)race_net.last_update_tick[slot];
    if (!(last < t)) return;
    if (net_client.own_start_gate != RACE_NO_SLOT) {
        const uint32_t n = t - last;
        bike_unpack_state(race.bikes[slot], state, DEMO_VERSION, n > INT32_MAX ? INT32_MAX : (int32_t)n);
    }
    ping_ticks[slot] = (int32_t)ping;
    race_net.last_update_tick[slot] = (int32_t)t;
    rstate_store((int32_t)slot, (int32_t)t, state, 1);
}

void net_handle_states(const uint8_t *p, int32_t length)
{
    if (length < 17) return;
    const uint32_t echo = net_get_u32(p + 9);
    const uint32_t k = net_get_u32(p + 13);
    for (uint32_t i = 0; i < k; i++) {
        const int64_t offset = 17 + (int64_t)NET_STATE_ENTRY * i;
        if (offset + NET_STATE_ENTRY > length) {
            net_print_repeated("State packet too small\n");
            return;
        }
        const uint8_t *e = p + offset;
        apply_state((uint32_t)e[0] | (uint32_t)e[1] << 8, (uint32_t)e[2] | (uint32_t)e[3] << 8,
                    net_get_u32(e + 4), e + 8);
        note_echo(echo);
    }
    server_clock(net_get_u32(p + 5));
}

// ---- Receiving, with simulated lag and loss ------------------------------------------

static uint32_t s_random = 1;

void net_random15_seed(uint32_t seed) { s_random = seed; }
int32_t net_random15(void)
{
    s_random = s_random * 214013u + 2531011u;
    return (int32_t)((s_random >> 16) & 0x7fff);
}

struct LaggedPacket {
    double arrival;  // game_clock when taken from the socket
    uint8_t data[1024];
    int32_t length;
    UdpAddress sender;
};

static LaggedPacket s_pool[NET_LAG_SLOTS];
static LaggedPacket *s_table[NET_LAG_SLOTS];
static int32_t s_waiting;
static bool s_table_filled;

// The texts net_print_repeated printed last and when: a few, so that floods of two
// kinds of datagram in turn are each held to a line a second.
enum { REPEATED_TEXTS = 8, REPEATED_TEXT_SIZE = 128 };
struct RepeatedText {
    char text[REPEATED_TEXT_SIZE];
    double time;
};
static RepeatedText s_printed[REPEATED_TEXTS];
static int32_t s_printed_next;  // the entry the next new text takes

void net_print_repeated(const char *text)
{
    for (RepeatedText &r : s_printed)
        if (r.text[0] && strncmp(text, r.text, REPEATED_TEXT_SIZE - 1) == 0) {
            if (game_clock >= r.time && game_clock < r.time + 1.0) return;
            r.time = game_clock;
            con_print(text);
            return;
        }
    RepeatedText &r = s_printed[s_printed_next];
    s_printed_next = (s_printed_next + 1) % REPEATED_TEXTS;
    snprintf(r.text, sizeof r.text, "%s", text);
    r.time = game_clock;
    con_print(text);
}

void net_report_send_error(void)
{
    if (!udp_error_name) return;
    char text[128];
    snprintf(text, sizeof text, "sendto error (%.100s)", udp_error_name);
    net_print_repeated(text);
}

void net_receive_clear(void)
{
    s_waiting = 0;
    memset(s_printed, 0, sizeof s_printed);
    s_printed_next = 0;
}

static int32_t s_reads_left;  // datagrams this step may still take off the socket

// The next datagram off the socket into buffer (at most NET_PACKET_MAX bytes): its
// length, or -1 when none is waiting or the step has taken its share. A datagram that
// failed to arrive whole (one longer than the buffer) is gone from the socket, so on
// a receive error its name is printed (once a second at most) and reading goes on:
// one bad datagram never holds back the good ones behind it, and an error that comes
// back at once ends with the step's share.
static int read_datagram(uint8_t *buffer, UdpAddress *from)
{
    while (s_reads_left > 0) {
        s_reads_left--;
        const int n = udp_recv(net_client.socket, buffer, NET_PACKET_MAX, from);
        if (n >= 0) return n;
        if (!udp_error_name) return -1;
        char text[128];
        snprintf(text, sizeof text, "%.100s\n", udp_error_name);
        net_print_repeated(text);
    }
    return -1;
}

// Without lag and loss: every waiting datagram handled at once.
static void receive_direct(void)
{
    uint8_t buffer[NET_PACKET_MAX + 1];
    for (;;) {
        if (net_client.socket < 0) return;
        UdpAddress from;
        const int n = read_datagram(buffer, &from);
        if (n < 0) return;
        net_handle_datagram(buffer, n, &from);
    }
}

static void receive_lagged(void)
{
    if (!s_table_filled) {
        for (int32_t i = 0; i < NET_LAG_SLOTS; i++) s_table[i] = &s_pool[i];
        s_table_filled = true;
    }
    const double lag = command_line.fake_lag;
    const int32_t loss = command_line.fake_loss;
    uint8_t buffer[NET_PACKET_MAX + 1];
    for (;;) {
        if (net_client.socket < 0) return;
        while (s_waiting < NET_LAG_SLOTS) {
            LaggedPacket *slot = s_table[s_waiting];
            slot->arrival = game_clock;
            // Read as on the direct path: a datagram longer than the client takes is
            // refused whole rather than cut.
            const int n = read_datagram(slot->data, &slot->sender);
            if (n < 0) break;
            slot->length = n;
            if (net_random15() < loss * 327) continue;
            s_waiting++;
        }
        if (s_waiting > 0 && s_table[0]->arrival + lag < game_clock) {
            LaggedPacket *head = s_table[0];
            const int32_t n = head->length;
            memcpy(buffer, head->data, (size_t)n);
            UdpAddress from = head->sender;
            memmove(s_table, s_table + 1, sizeof s_table[0] * (size_t)(s_waiting - 1));
            s_table[s_waiting - 1] = head;
            s_waiting--;
            net_handle_datagram(buffer, n, &from);
            continue;
        }
        break;
    }
}

void net_receive_datagrams(void)
{
    s_reads_left = NET_RECEIVE_PER_STEP;
    if (command_line.fake_lag > 0.0f || command_line.fake_loss > 0)
        receive_lagged();
    else
        receive_direct();
}
