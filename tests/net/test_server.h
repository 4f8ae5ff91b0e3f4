// test_server: a race server of our own for the client's tests. It listens on
// 127.0.0.1 at an ephemeral port in a thread of its own and plays the server's side of
// the protocol from its own reading of the wire format: welcome or server full, the
// password check (kick on a wrong proof), the race information of one track with its
// digest, the other riders' information, the own information, the first clock packet,
// a new race on request or on the client's restart request (its restart notice, packet
// 13, goes first), the disconnect confirmation; while the race runs it delivers the
// client's reliable messages once and in order (a rider information message becomes the
// text it holds for the client), sends reliable messages of its own and resends each
// until the client acknowledges it, and answers each of the client's state packets with
// the states of up to 40 remote riders from a scripted motion (a clock packet when
// there are none), or, when asked, sends them to the client at a fixed rate of its clock.
// Every datagram it takes is kept for the tests to read.
//
// The server keeps a clock of its own, which only the test moves (advance): its tick
// is the configured start tick plus 128 per second of that clock, times 1 + drift,
// from the server's start and again from every new race; a shift moves it at once,
// and jitter moves each tick it stamps by a few ticks either way. Its answers can be
// held for a delay of its clock, as if on the wire, and it can lose a share of the
// datagrams that reach it. Nothing depends on real time, so runs repeat exactly.
//
// wait_idle makes the tests deterministic without sleeps: loopback delivers a
// datagram into the receiving socket before sendto returns, so once the server has
// handled everything waiting on its socket, all its answers wait on the client's.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

struct TestRider {
    uint32_t slot;
    std::string text;
};

struct TestServerConfig {
    bool full = false;               // answer every hello with "server full"
    const char *password = nullptr;  // the proof the client must give; null = none
    std::string kick_text = "Wrong password\n";
    uint32_t slot = 3;
    uint32_t cookie = 0x5eed1234u;
    uint32_t protocol = 6;
    uint32_t race_id = 1;
    int32_t time_limit = 0;
    int32_t laps = 2;
    int32_t gate_drop_tick = 1700;
    std::string track = "tracks/ring";
    uint8_t digest[20] = {};
    std::vector<TestRider> riders;  // sent in this order after the track ack
    uint32_t own_gate = 0;
    // The server's clock: its tick at its start (and at the start of each new race),
    // and how much faster than 128 ticks a second of its clock it runs (-0.1: 10 %
    // slower).
    uint32_t server_tick = 5000;
    double drift = 0.0;
    uint32_t jitter = 0;       // each stamped tick moves by up to this many either way
    int64_t delay_ns = 0;      // every datagram it sends is held this long of its clock
    int32_t loss_percent = 0;  // share of the datagrams reaching it that are lost
    uint32_t seed = 1;         // of the jitter and the loss
    // Riders whose states answer each client state packet, at the server's tick, with
    // the state the motion gives for (slot, tick). It runs on the server's thread, so
    // it must read only what it captured.
    std::vector<uint32_t> remote_slots;
    std::function<void(uint32_t slot, uint32_t tick, uint8_t state[39])> motion;
    bool answer_states = true;  // false: state packets are only recorded
    // Above 0: once its race runs (the race acknowledgment answered), the server also
    // sends that race's states (a clock packet when there are no remote riders) every
    // this much of its clock, as it does to all its riders, whatever the client sends.
    int64_t broadcast_ns = 0;
    bool ack_messages = true;   // false: the client's reliable messages go unanswered
    bool keep_received = true;  // false: datagrams are counted, not kept (the soak)
};

struct TestPacket {
    std::vector<uint8_t> bytes;
    uint32_t u32(size_t offset) const;
};

// A reliable message of the client as the server delivered it.
struct TestMessage {
    uint8_t type;
    std::string payload;
    bool operator==(const TestMessage &) const = default;
};
// As the failure messages show it: the type, then the payload.
inline std::ostream &operator<<(std::ostream &out, const TestMessage &m)
{
    return out << (int)m.type << " \"" << m.payload << "\"";
}

class TestServer {
public:
    static constexpr int64_t TICK_NS = 7812500;      // 1/128 s
    static constexpr int64_t RESEND_NS = 500000000;  // its reliable messages go again after this

    explicit TestServer(const TestServerConfig &config);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    uint16_t port() const { return port_; }
    std::string address() const;  // "127.0.0.1:port"

    // Returns once every datagram that has reached the server is handled and answered.
    void wait_idle();
    // Returns once the server has taken at least n datagrams in all (and is idle); a
    // datagram the kernel has not delivered yet is waited for. Gives up after a minute,
    // which only a lost datagram can take, so that a broken client fails the test
    // instead of hanging it.
    void wait_received(size_t n);
    // Copies of the datagrams taken so far (the lost ones not among them), and those of
    // one type.
    std::vector<TestPacket> received();
    std::vector<TestPacket> received(uint8_t type);
    // A datagram to the client (the last address that spoke to the server).
    void send_raw(const std::vector<uint8_t> &bytes);
    // Announces a new race; the restart acknowledgment for it gets its race information.
    void announce_new_race(uint32_t race_id);
    // The restart notice (packet 13), then the next race announced.
    void restart_race();
    // A reliable message with the given number, sent once as it is (out of order or
    // repeated at will).
    void send_message(uint32_t sequence, uint8_t type, const std::string &payload);
    // A reliable message with the next number of the server's own count, sent now and
    // every RESEND_NS of the server's clock until the client acknowledges it.
    void send_message(uint8_t type, const std::string &payload);
    // The next `times` sends of the server's message `sequence` are lost.
    void drop_message(uint32_t sequence, int times);
    // Messages of the server's own count not yet acknowledged.
    size_t unacknowledged();
    // The client's reliable messages, delivered in their order, each once.
    std::vector<TestMessage> delivered();
    // State packets answered so far.
    size_t states_answered();
    // The client's rider information text (from its client information, then from its
    // rider information messages).
    std::string client_text();

    // Moves the server's clock on; whatever falls due by then (held datagrams,
    // resends) is sent before it returns.
    void advance(int64_t nanoseconds);
    // Moves the server's tick by that many ticks at once.
    void shift_clock(int64_t ticks);
    // The server's tick now (without jitter).
    uint32_t tick();

    // The proof the server expects for a password and cookie.
    static void proof(const char *password, uint32_t cookie, uint8_t out[4]);

private:
    struct Held {
        int64_t due_ns;
        std::vector<uint8_t> bytes;
    };
    struct Outgoing {
        uint32_t sequence;
        std::vector<uint8_t> bytes;
        int64_t next_ns;
    };

    void run();
    void handle(const uint8_t *data, size_t length, const sockaddr_in &from);
    void take_message(const uint8_t *data, size_t length);
    void send_to_client(const std::vector<uint8_t> &bytes);
    void send_now(const std::vector<uint8_t> &bytes);
    void send_due();
    void send_outgoing(Outgoing &m);
    void send_race_info();
    void send_own_info();
    void start_new_race(uint32_t race_id);
    void restart();
    void answer_state(uint32_t client_tick);
    void send_states(uint32_t echo);
    uint32_t now_tick() const;
    uint32_t stamp();
    uint32_t random();

    TestServerConfig config_;
    int socket_ = -1;
    uint16_t port_ = 0;
    sockaddr_in client_{};
    bool have_client_ = false;
    std::string client_text_;
    std::vector<TestPacket> received_;
    uint32_t next_message_ = 0;
    std::deque<Outgoing> outgoing_;
    std::map<uint32_t, int> drops_;
    uint32_t expected_ = 0;                  // the client's next message to deliver
    std::map<uint32_t, TestMessage> ahead_;  // the client's messages ahead of their turn
    std::vector<TestMessage> delivered_;
    std::deque<Held> held_;
    int64_t time_ns_ = 0;        // the server's clock
    int64_t race_start_ns_ = 0;  // ... when its race clock started
    int64_t tick_base_ = 0;      // its tick then (plus shifts)
    uint32_t random_state_;
    size_t states_answered_ = 0;
    bool racing_ = false;  // the race acknowledgment of the current race answered
    int64_t next_broadcast_ns_ = 0;
    size_t received_count_ = 0;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool busy_ = false;
    std::atomic<bool> stop_{ false };
    std::thread thread_;
};
