// net: the multiplayer client — the connection to one race server over UDP, the
// handshake (hello, welcome, client information with the password proof), the race
// set-up (race information with the track check, the other riders' information, the
// own information that starts the local race with the server's lineup), new races,
// kicks and disconnects.
// Owns the one NetClient, the server lineup and the per-slot pings; the server's
// rider information goes into race control's race_net, which race_start reads.
// net_tick runs once per simulation step before the race step; nothing here blocks
// except the one name lookup when a connection opens. Game thread only.
// Times are seconds of game_clock; ticks are race ticks of TICK_SECONDS.
//
// Wire conventions: one packet per datagram; byte 0 is the NetPacketType; integers
// are 32-bit little-endian at fixed byte offsets without alignment; texts are raw
// bytes without a terminator that run to the end of the datagram.
//
// The reliable message channel is in net_reliable.cpp, the state exchange, the server
// clock and the simulated lag of the receive path in net_state.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/udp.h"
#include "race/race.h"

enum NetClientState : int32_t {
    NET_CONTACTING = 0,      // socket open; hello every second until the welcome
    NET_WELCOMED = 3,        // slot and cookie known; client information every second
    NET_TRACK_KNOWN = 5,     // race information taken, track found; track acknowledgment
    NET_RIDERS_KNOWN = 7,    // another rider's information taken; rider acknowledgment
    NET_RACE_STARTED = 9,    // own information taken, local race started; race acknowledgment
    NET_RUNNING = 11,        // racing: per-step sends
    NET_NEW_RACE = 14,       // a newer race announced; restart acknowledgment every second
    NET_DISCONNECTING = 15,  // leaving: disconnect every second until the server confirms
};

enum NetPacketType : int32_t {
    NET_PKT_HELLO = 0,
    NET_PKT_SERVER_FULL = 1,
    NET_PKT_WELCOME = 2,
    NET_PKT_CLIENT_INFO = 3,
    NET_PKT_RACE_INFO = 4,
    NET_PKT_TRACK_ACK = 5,
    NET_PKT_RIDER_INFO = 6,
    NET_PKT_RIDER_ACK = 7,
    NET_PKT_OWN_INFO = 8,
    NET_PKT_RACE_ACK = 9,
    NET_PKT_CLOCK = 10,
    NET_PKT_STATE = 11,
    NET_PKT_RESTART = 13,
    NET_PKT_NEW_RACE = 14,
    NET_PKT_DISCONNECT = 15,
    NET_PKT_KICK = 16,
    NET_PKT_RELIABLE = 17,
    NET_PKT_ACK = 18,
};

enum {
    NET_CLIENT_VERSION = 15,
    NET_PROTOCOL_VERSION = 6,
    NET_DEFAULT_PORT = 21323,
    NET_PACKET_MAX = 1023,            // longest datagram taken from the server
    NET_CLIENT_INFO_HEADER = 41,      // client information bytes before the text
    NET_CLIENT_INFO_TEXT_SIZE = 982,  // rider text buffer of the client information
    NET_DIGEST_BYTES = 20,
    NET_STATE_PACKET = 60,              // the client's state packet
    NET_STATE_ENTRY = 47,               // one rider of a server state packet
    NET_STATE_EVERY = 4,                // the own state goes out on every 4th tick
    NET_RELIABLE_HEADER = 14,           // client reliable message bytes before the payload
    NET_RELIABLE_WINDOW = 256,          // server messages taken this far ahead of the next
    NET_CHAT_MAX = 466,                 // longest chat line sent
    NET_RIDER_INFO_MESSAGE_SIZE = 465,  // rider text buffer of the rider information message
    NET_GATE_POSITION_LIMIT = 65536,    // gate positions taken from the server lie below this
    NET_LAG_SLOTS = 1024,               // datagrams the simulated lag holds at once
    NET_RECEIVE_PER_STEP = 64,          // datagrams taken off the socket in one step
    // Server ticks (clock, states, gate times, gate drop, time limit) and laps the
    // client takes lie in 0 .. this. The race tick counts on from a server tick, so
    // it stays below 2^31 for 2^30 more steps (97 days), and any two ticks differ by
    // less than 2^31.
    NET_TICK_LIMIT = 1 << 30,
    NET_PING_LIMIT = 0xFFFF,  // longest own ping taken, in ticks (the range of
                              // the pings the server reports for the others)
    // Hellos (one a second of game time) that go unanswered before the client gives
    // up on the server, and how many of them are logged one by one.
    NET_CONTACT_TRIES = 10,
    NET_CONTACT_TRIES_LOGGED = 3,
    // Restart acknowledgments (one a second) that go without the new race's
    // information before the client leaves the server.
    NET_RESTART_TRIES = 10,
    // Restart acknowledgments after which a clock of the race the client was in means
    // the server went on with that race: one that comes earlier may have been on its
    // way when the server moved on, or sent before the server had the first one.
    NET_NEW_RACE_ASKS = 2,
    // A new race's id lies less than this ahead of the current one, counted modulo
    // 2^32: a server numbers its races on one by one (and may wrap).
    NET_RACE_ID_WINDOW = 1 << 16,
    NET_FAILURE_TEXT_SIZE = 192,
};

// Why a welcome was refused; each is said once a connection, so a server that
// answers every hello with the same faulty welcome writes one line.
enum NetWelcomeRefusal : int32_t {
    NET_WELCOME_SHORT = 1,     // fewer bytes than its fields need
    NET_WELCOME_BAD_SLOT = 2,  // a slot of MAX_RIDERS or more
};

enum NetMessageType : int32_t {
    NET_MSG_RIDER_INFO = 3,
    NET_MSG_TEXT = 19,
    NET_MSG_GATE_TIMES = 21,
    NET_MSG_COMMAND = 24,
};

// One message of the reliable channel: a client message waiting to be acknowledged, or
// a server message that arrived ahead of its turn. The packet is the whole datagram;
// it holds any datagram the server may send, so a message taken early is never cut.
struct ReliableMessage {
    double resend_time;  // game_clock of the next send; 0 = next step
    ReliableMessage *next;
    uint32_t sequence;
    int32_t length;  // bytes of packet
    uint8_t packet[NET_PACKET_MAX + 1];
};

struct NetClient {
    int32_t socket;                   // -1 while no connection is open
    const char *server_address_text;  // "host[:port]"; null = no server configured
    const char *password;             // null = none (never logged)
    UdpAddress server_address;
    int32_t state;             // NetClientState
    int32_t own_slot;          // RACE_NO_SLOT = none
    int32_t own_start_gate;    // RACE_NO_SLOT = warm-up
    uint32_t cookie;           // the server's token, in every packet after the welcome
    uint32_t race_id;          // 0 = none yet
    double last_send_time;     // game_clock of the last periodic send
    const char *server_track;  // interned folder name
    uint8_t server_digest[NET_DIGEST_BYTES];
    int32_t time_limit;  // ticks; 0 = laps only
    int32_t laps;
    int32_t gate_drop_tick;
    int32_t last_rider_slot;               // highest slot taken this race; RACE_NO_SLOT = none
    int32_t gates_reported;                // gate positions reported to the server
    int32_t server_tick_estimate;          // 0 = none yet
    uint32_t highest_server_tick;          // 0 = none yet
    uint32_t out_sequence, in_sequence;    // the reliable channel's numbers (next to
                                           // queue, next server message to deliver)
    ReliableMessage *out_head, *out_tail;  // client messages, first in first out
    ReliableMessage *in_head;              // server messages ahead of their turn, by number
    int32_t in_count;                      // nodes on the incoming list
    int32_t clock_known;                   // 1 once this race's first clock arrived
    int32_t hellos_sent;                   // hellos of this connection
    int32_t hellos_unanswered;             // hellos since the server last answered one
    int32_t welcome_refusals;              // NetWelcomeRefusal bits said on this connection
    int32_t restart_acks_sent;             // restart acknowledgments of this new race
    // While a new race is awaited: the race the client was in and its state then.
    uint32_t previous_race_id;
    int32_t previous_state;
};
extern NetClient net_client;

// Why the last connection attempt ended without one, or the client gave up on the
// server, for the player ("No answer from localhost:21323", "No new race from
// localhost:21323"); empty while none failed. Cleared when the next attempt starts.
extern char net_connect_failure[NET_FAILURE_TEXT_SIZE];
// The menus fill this: called once when an attempt to connect has failed or the
// client gave up on the server (the reason in net_connect_failure), so the player
// gets the multiplayer screen back. Null: none.
extern void (*net_connect_failed)(void);

// Per slot: LINEUP_REMOTE for a slot whose information arrived, LINEUP_PLAYER for the
// own slot, LINEUP_EMPTY otherwise. race_start knows the online race by this array.
extern LineupKind server_lineup[MAX_RIDERS];
extern int32_t ping_ticks[MAX_RIDERS];

// Set by the menus when the rider's bike or appearance changed; the server commands'
// no-arcade flag.
extern int32_t rider_info_changed;
extern int32_t net_no_arcade;

// The whole client step, once per simulation step: opens the connection when an
// address is set, handles every waiting datagram, sends what the state asks for.
void net_tick(void);
// Handles the datagrams waiting on the socket (at most NET_RECEIVE_PER_STEP a step).
void net_receive(void);
// One received datagram (at most NET_PACKET_MAX bytes) from a sender: dropped unless
// the sender is the server and the packet is long enough for its type; then handled
// by its type and the client's state.
void net_handle_datagram(const uint8_t *data, int32_t length, const UdpAddress *sender);

// The client information packet; prints "Sending client info" or the send error and
// clears rider_info_changed either way.
void net_send_client_info(void);
// The local rider information text "bike|gear|bike graphics|wheels|helmet\nnumber\n
// name" from the settings, or the short "bike\nnumber\nname" when the full one would
// not fit the buffer. Returns the text's length.
int32_t net_format_rider_info(char *buffer, int32_t size);
// Fills the slot's RemoteRiderInfo (race_net.riders) from a rider information text.
void net_parse_rider_info(int32_t slot, const char *text);
// The texture variant the data name stands for when it is one of the installed
// variants with the prefix ("@" + a data file "...prefix*.png", not a normal or
// specular map), interned; null (the default) otherwise.
const char *net_local_variant(const char *name, const char *prefix);

// The proof of the password for the server's cookie: the first four bytes of
// RIPEMD-160(password, cookie as 4 little-endian bytes), reversed; 0 bytes without
// a password.
void net_password_proof(const char *password, uint32_t cookie, uint8_t out[4]);

// Closes the socket and returns every client field to its start value (the rider
// information, the server lineup and race control's view of the race, race_net,
// stay until the next race set-up: the race the server started runs on locally).
void net_reset_client(void);
// Leaving at once (shutdown, and before a local race starts): when the socket is
// open, one disconnect packet ("Disconnecting" or the send error), then the reset.
void net_drop_connection(void);

// Writes type, own slot and cookie as they are now into bytes 0..8: every client
// packet after the hello starts so. Returns 9. A message kept for sending later
// (the reliable channel) calls it each time the message goes out, not when it is
// made, so that one made before the welcome carries the slot and cookie the
// welcome gave.
int32_t net_put_header(uint8_t *packet, int32_t type);

// ---- The reliable channel (net_reliable.cpp) ----------------------------------------
// Stop-and-wait: only the head of the outgoing list is sent, at the next step and then
// every 0.5 s of game time until the server acknowledges its number; server messages
// are acknowledged at once and delivered strictly in order.

// Appends a client message of a type with its payload to the outgoing list. Without a
// socket: prints "Not connected to server" and drops it.
void net_queue_message(int32_t type, const void *payload, int32_t length);
// A chat line to every rider of the race (the console's typed line). At most
// NET_CHAT_MAX bytes are sent; the rest is cut. "Not connected to server" without a
// connection.
void net_send_chat(const char *line);
// The resend of the outgoing head when due (a step of net_tick, after receiving).
void net_resend_reliable(void);
// The server's reliable datagram (sequence at 1, type at 5) and its acknowledgment.
void net_receive_reliable(const uint8_t *p, int32_t length);
void net_receive_ack(const uint8_t *p, int32_t length);
// Delivers one server message in order: 19 prints the text, 21 takes other riders'
// gate times, 24 runs a server command ("no_arcade", "off_course_bias %f",
// "off_course_scale %f").
void net_handle_reliable(const uint8_t *message, int32_t length);
// The messages the client sends while the race runs: the gate report when the own
// gate count changed, and the changed rider information.
void net_send_running_messages(void);
// Frees both lists and zeroes both numbers; the server's text budget starts afresh
// (after the line telling how many of its texts were held back, if any were).
void net_clear_reliable(void);
// One simulation step of the server's text budget (shown at 4 texts a second after a
// burst of 32, at most 512 in a race); net_tick runs it while connected.
void net_text_budget_step(void);
// The menus fill this: 1 while the bike set-up or chooser screen is open, when a
// changed rider description waits until the player leaves it. Null: no such screen.
extern int (*net_rider_setup_open)(void);

// ---- State exchange, server clock, simulated lag (net_state.cpp) -------------------

// The own rider's packed state into its history for the race tick (not in warm-up).
void net_record_own_state(void);
// The own state packet, on race ticks that are a multiple of 4 and not in warm-up.
void net_send_state(void);
// Server packets 10 and 11 of the current race (already checked for state and race id).
void net_handle_clock(const uint8_t *p, int32_t length);
void net_handle_states(const uint8_t *p, int32_t length);
// Receives the waiting datagrams into net_handle_datagram, through the delay buffer
// when --fake-lag or --fake-loss is given: at most NET_RECEIVE_PER_STEP of them, so
// that a flood cannot hold the step; the rest wait for the next step. A datagram
// that fails to arrive whole is skipped and reading goes on.
void net_receive_datagrams(void);
// One text of the server, one line: line ends and other control characters inside it
// become blanks (a line end that ends it stays), so that a text cannot write lines
// into the log that read as the program's own. Its length is the datagram's, at most
// NET_PACKET_MAX bytes.
void net_clean_text(char *text);
// Prints a text unless the same text was printed less than a second of game_clock
// ago: a fault that comes with every datagram of a flood prints once a second.
void net_print_repeated(const char *text);
// "sendto error (NAME)" for the send that just failed, when the socket layer named an
// error, through net_print_repeated: acknowledgments answer every reliable datagram, so a
// failing send would otherwise print with each one.
void net_report_send_error(void);
// Empties the delay buffer and forgets the texts net_print_repeated printed last:
// both belong to the socket just closed.
void net_receive_clear(void);
// Our 15-bit generator (0..32767) for the simulated loss, and its seed.
int32_t net_random15(void);
void net_random15_seed(uint32_t seed);

// Little-endian fields of the wire format.
uint32_t net_get_u32(const uint8_t *p);
void net_put_u32(uint8_t *p, uint32_t v);
