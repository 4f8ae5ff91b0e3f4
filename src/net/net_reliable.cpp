// net_reliable: the reliable, ordered message channel to the race server — queueing,
// the stop-and-wait resend, acknowledgments both ways, in-order delivery of the
// server's messages and their handlers (texts, gate times, commands).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/net.h"
#include "physics/bike.h"
#include "physics/handling.h"
#include "race/race_gates.h"
#include "race/race_standings.h"
#include "settings/settings.h"
#include "util/con.h"
#include "util/mem.h"

int (*net_rider_setup_open)(void);

constexpr double RESEND_INTERVAL = 0.5;  // seconds of game_clock

// Gate-time entries refused since the connection opened, by kind: each kind is told
// once, not with every message of a flood.
static int32_t s_refused_position, s_refused_tick;

static ReliableMessage *new_node(void)
{
    ReliableMessage *m = (ReliableMessage *)mem_alloc_or_die(sizeof(ReliableMessage));
    memset(m, 0, sizeof *m);
    return m;
}

void net_queue_message(int32_t type, const void *payload, int32_t length)
{
    if (net_client.socket < 0) {
        con_print("Not connected to server\n");
        return;
    }
    if (length < 0) length = 0;
    if (length > NET_PACKET_MAX - NET_RELIABLE_HEADER) length = NET_PACKET_MAX - NET_RELIABLE_HEADER;
    ReliableMessage *m = new_node();
    m->sequence = net_client.out_sequence++;
    // The slot and cookie (bytes 1..8) are written each time the message goes out, so
    // a line queued before the welcome carries the values the welcome gave.
    net_put_u32(m->packet + 9, m->sequence);
    m->packet[13] = (uint8_t)type;
    if (length > 0) memcpy(m->packet + NET_RELIABLE_HEADER, payload, (size_t)length);
    m->length = NET_RELIABLE_HEADER + length;
    if (net_client.out_tail)
        net_client.out_tail->next = m;
    else
        net_client.out_head = m;
    net_client.out_tail = m;
}

void net_send_chat(const char *line)
{
    if (!line) return;
    size_t n = strlen(line);
    if (n > NET_CHAT_MAX) n = NET_CHAT_MAX;
    net_queue_message(NET_MSG_TEXT, line, (int32_t)n);
}

static void send_or_report(const uint8_t *packet, int32_t length)
{
    if (udp_send(net_client.socket, packet, length, &net_client.server_address) < 0) net_report_send_error();
}

void net_resend_reliable(void)
{
    ReliableMessage *m = net_client.out_head;
    if (!m || !(game_clock > m->resend_time)) return;
    m->resend_time = game_clock + RESEND_INTERVAL;
    net_put_header(m->packet, NET_PKT_RELIABLE);
    send_or_report(m->packet, m->length);
}

void net_receive_ack(const uint8_t *p, int32_t length)
{
    ReliableMessage *m = net_client.out_head;
    if (length < 5 || !m || m->sequence != net_get_u32(p + 1)) return;
    net_client.out_head = m->next;
    if (!net_client.out_head) net_client.out_tail = nullptr;
    free(m);
}

// How far sequence number a lies after b, in serial-number arithmetic: the numbers
// count on through 2^32 - 1 back to 0, so "after" is the shorter way round the
// circle. Negative when a comes before b.
static int32_t sequence_after(uint32_t a, uint32_t b) { return (int32_t)(a - b); }

static void send_message_ack(uint32_t sequence)
{
    uint8_t a[13];
    net_put_header(a, NET_PKT_ACK);
    net_put_u32(a + 9, sequence);
    send_or_report(a, sizeof a);
}

void net_receive_reliable(const uint8_t *p, int32_t length)
{
    if (length < 6 || length > NET_PACKET_MAX) return;
    const uint32_t s = net_get_u32(p + 1);
    NetClient &c = net_client;
    // Messages too far ahead are neither kept nor acknowledged: the server sends them
    // again once the gap has closed, and a hostile one cannot grow the list.
    const int32_t ahead = sequence_after(s, c.in_sequence);
    if (ahead >= NET_RELIABLE_WINDOW) return;
    send_message_ack(s);
    if (ahead < 0) return;
    if (ahead > 0) {
        // The list holds numbers within the window after the expected one, so the
        // serial-number order is the order of delivery, across the wrap too.
        ReliableMessage **at = &c.in_head;
        while (*at && sequence_after((*at)->sequence, s) < 0) at = &(*at)->next;
        if (*at && (*at)->sequence == s) return;
        ReliableMessage *m = new_node();
        m->sequence = s;
        m->length = length;
        memcpy(m->packet, p, (size_t)length);
        m->next = *at;
        *at = m;
        c.in_count++;
        return;
    }
    c.in_sequence = s + 1;
    net_handle_reliable(p, length);
    // A reset of the client empties the list, which ends this loop too.
    while (c.in_head) {
        ReliableMessage *m = c.in_head;
        if (sequence_after(m->sequence, c.in_sequence) > 0) break;
        c.in_head = m->next;
        c.in_count--;
        if (m->sequence == c.in_sequence) {
            c.in_sequence++;
            net_handle_reliable(m->packet, m->length);
        }
        free(m);
    }
}

// ---- The server's texts in the log ----------------------------------------------------
// A server's texts go through the one message print (log, ring, screen) within a budget
// counted in simulation steps, not in wall time: a burst of TEXT_BURST at once (a
// greeting, the riders' list), then TEXT_RATE a second, and TEXT_RACE_MAX in one race.
// A text beyond the budget is held back whole, from the screen and the ring as well as
// from the log: a flood would only push the player's own lines out of the ring and show
// the same few lines over the race. How many were held is told in one line, before the
// next text that is shown, or when the race or the connection ends.
enum {
    TEXT_BURST = 32,
    TEXT_RATE = 4,        // texts a second
    TEXT_RACE_MAX = 512,  // texts shown in one race
    TEXT_COST = 128,      // credit a text takes; a step adds TEXT_RATE (128 steps a second)
};
static int32_t s_text_credit = TEXT_BURST * TEXT_COST;
static int32_t s_texts_this_race;
static uint32_t s_text_race;  // the race id s_texts_this_race counts for
static int32_t s_texts_held;

static void tell_held_texts(void)
{
    if (s_texts_held == 0) return;
    char line[80];
    snprintf(line, sizeof line, "... %d more messages from the server\n", (int)s_texts_held);
    s_texts_held = 0;
    con_print(line);
}

void net_text_budget_step(void)
{
    s_text_credit += TEXT_RATE;
    if (s_text_credit > TEXT_BURST * TEXT_COST) s_text_credit = TEXT_BURST * TEXT_COST;
}

static void server_text(char *text)
{
    if (net_client.race_id != s_text_race) {
        tell_held_texts();
        s_text_race = net_client.race_id;
        s_texts_this_race = 0;
    }
    if (s_text_credit < TEXT_COST || s_texts_this_race >= TEXT_RACE_MAX) {
        s_texts_held++;
        return;
    }
    s_text_credit -= TEXT_COST;
    s_texts_this_race++;
    tell_held_texts();
    net_clean_text(text);
    con_print(text);
}

void net_clean_text(char *text)
{
    const size_t n = strlen(text);
    for (size_t i = 0; i < n; i++)
        if ((unsigned char)text[i] < 0x20 && !(text[i] == '\n' && i + 1 == n)) text[i] = ' ';
}

void net_clear_reliable(void)
{
    NetClient &c = net_client;
    for (ReliableMessage *lists[2] = { c.out_head, c.in_head }; ReliableMessage * m : lists)
        while (m) {
            ReliableMessage *next = m->next;
            free(m);
            m = next;
        }
    c.out_head = c.out_tail = c.in_head = nullptr;
    c.in_count = 0;
    c.out_sequence = c.in_sequence = 0;
    s_refused_position = s_refused_tick = 0;
    tell_held_texts();
    s_text_credit = TEXT_BURST * TEXT_COST;
    s_texts_this_race = 0;
    s_text_race = 0;
}

// ---- Server messages --------------------------------------------------------------

static void refuse_once(int32_t *seen, const char *text)
{
    if (*seen) return;
    *seen = 1;
    con_print(text);
}

static void gate_times(const uint8_t *m, int32_t length)
{
    if (length < 14 || net_get_u32(m + 6) != net_client.race_id) return;
    const uint32_t k = net_get_u32(m + 10);
    // A position the race cannot reach would only grow the rider's gate-time list at
    // the server's word, and set after a rewind to the start, fill it again each time.
    int32_t limit = race_gate_position_limit();
    if (limit > NET_GATE_POSITION_LIMIT) limit = NET_GATE_POSITION_LIMIT;
    for (uint32_t i = 0; i < k && 14 + 12 * ((int64_t)i + 1) <= length; i++) {
        const uint8_t *e = m + 14 + 12 * i;
        const uint32_t slot = net_get_u32(e);
        const int32_t position = (int32_t)net_get_u32(e + 4);
        const int32_t tick = (int32_t)net_get_u32(e + 8);
        if (slot >= MAX_RIDERS || (int32_t)slot == net_client.own_slot || !race.bikes[slot]) continue;
        if (position < 0 || position >= limit) {
            refuse_once(&s_refused_position, "Gate times beyond this race's gates ignored\n");
            continue;
        }
        // The standings subtract gate ticks from one another and from the race tick.
        if (tick < 0 || tick > NET_TICK_LIMIT) {
            refuse_once(&s_refused_tick, "Gate times with ticks out of range ignored\n");
            continue;
        }
        Bike *b = race.bikes[slot];
        race_set_gate_time(b, position, tick);
        race_rewind_progress(b, position + 1);
    }
    race_update_standings();
}

static void command(const char *text)
{
    float v = 0.0f;
    if (strcmp(text, "no_arcade") == 0) {
        // The handling settings read the physics flag: every bike they set up from now
        // on (the next race's, a setup read from the console) is built without arcade.
        net_no_arcade = 1;
        handling_forbid_arcade(1);
        if (setting_arcade.index == 1) con_print("Arcade physics disabled\n");
        for (int32_t s = 0; s < MAX_RIDERS; s++)
            if (race.bikes[s] && race.kinds[s] == RIDER_LOCAL) bike_set_arcade(race.bikes[s], 0);
    } else if (sscanf(text, "off_course_bias %f", &v) == 1) {
        // A NaN or infinite value would make every rider in or out of contention for good.
        if (std::isfinite(v)) off_course_bias = v;
    } else if (sscanf(text, "off_course_scale %f", &v) == 1) {
        if (std::isfinite(v)) off_course_scale = v;
    }
}

void net_handle_reliable(const uint8_t *message, int32_t length)
{
    if (length < 6 || length > NET_PACKET_MAX) return;
    // The payload text runs to the end of the message.
    char text[NET_PACKET_MAX + 1];
    memcpy(text, message + 6, (size_t)(length - 6));
    text[length - 6] = 0;
    switch (message[5]) {
    case NET_MSG_TEXT: server_text(text); break;
    case NET_MSG_GATE_TIMES: gate_times(message, length); break;
    case NET_MSG_COMMAND: command(text); break;
    default: break;
    }
}

// ---- Client messages while running ------------------------------------------------

void net_send_running_messages(void)
{
    NetClient &c = net_client;
    if (c.own_slot != RACE_NO_SLOT && c.own_start_gate != RACE_NO_SLOT && race.bikes[c.own_slot]) {
        const Bike *b = race.bikes[c.own_slot];
        const int32_t g = race_gates_passed(b);
        if (g != c.gates_reported) {
            c.gates_reported = g;
            uint8_t payload[12];
            net_put_u32(payload, c.race_id);
            net_put_u32(payload + 4, (uint32_t)(g - 1));
            net_put_u32(payload + 8, (uint32_t)(g > 0 ? race_gate_time(b, g - 1) : -1));
            net_queue_message(NET_MSG_GATE_TIMES, payload, sizeof payload);
        }
    }
    if (rider_info_changed && !(net_rider_setup_open && net_rider_setup_open())) {
        char text[NET_RIDER_INFO_MESSAGE_SIZE];
        const int32_t n = net_format_rider_info(text, sizeof text);
        net_queue_message(NET_MSG_RIDER_INFO, text, n);
        rider_info_changed = 0;
    }
}
