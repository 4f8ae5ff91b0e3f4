// test_server: a race server of our own for the client's tests. It listens on
// 127.0.0.1 at an ephemeral port in a thread of its own and plays the server's side of
// the protocol from its own reading of the wire format: welcome or server full, the
// password check (kick on a wrong proof), the race information of one track with its
// digest, the other riders' information, the own information, the first clock packet,
// a new race on request or on the client's restart request, the disconnect
// confirmation; while the race runs it acknowledges the client's reliable messages,
// sends reliable messages of its own (in order, or with given numbers, so out of order
// and duplicated), and answers each of the client's state packets with the states of
// up to 40 remote riders at the client's tick from a scripted motion (a clock packet
// when there are none). Every datagram it takes is kept for the tests to read.
// wait_idle makes the tests deterministic without sleeps: loopback delivers a
// datagram into the receiving socket before sendto returns, so once the server has
// handled everything waiting on its socket, all its answers wait on the client's.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

struct TestRider {
    uint32_t    slot;
    std::string text;
};

struct TestServerConfig {
    bool        full = false;              // answer every hello with "server full"
    const char *password = nullptr;        // the proof the client must give; null = none
    std::string kick_text = "Wrong password\n";
    uint32_t    slot = 3;
    uint32_t    cookie = 0x5eed1234u;
    uint32_t    protocol = 6;
    uint32_t    race_id = 1;
    int32_t     time_limit = 0;
    int32_t     laps = 2;
    int32_t     gate_drop_tick = 1700;
    std::string track = "tracks/ring";
    uint8_t     digest[20] = {};
    std::vector<TestRider> riders;         // sent in this order after the track ack
    uint32_t    own_gate = 0;
    uint32_t    server_tick = 5000;
    // Riders whose states answer each client state packet, at the client's tick, with
    // the state the motion gives for (slot, tick). It runs on the server's thread, so
    // it must read only what it captured.
    std::vector<uint32_t> remote_slots;
    std::function<void(uint32_t slot, uint32_t tick, uint8_t state[39])> motion;
    bool        answer_states = true;      // false: state packets are only recorded
    bool        ack_messages = true;       // false: the client's reliable messages go unanswered
    bool        keep_received = true;      // false: datagrams are counted, not kept (the soak)
};

struct TestPacket {
    std::vector<uint8_t> bytes;
    uint32_t u32(size_t offset) const;
};

class TestServer {
public:
    explicit TestServer(const TestServerConfig &config);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    uint16_t    port() const { return port_; }
    std::string address() const;            // "127.0.0.1:port"

    // Returns once every datagram that has reached the server is handled and answered.
    void wait_idle();
    // Returns once the server has taken at least n datagrams in all (and is idle); a
    // datagram the kernel has not delivered yet is waited for. Gives up after a minute,
    // which only a lost datagram can take, so that a broken client fails the test
    // instead of hanging it.
    void wait_received(size_t n);
    // Copies of the datagrams taken so far, and those of one type.
    std::vector<TestPacket> received();
    std::vector<TestPacket> received(uint8_t type);
    // A datagram to the client (the last address that spoke to the server).
    void send_raw(const std::vector<uint8_t> &bytes);
    // Announces a new race; the restart acknowledgment for it gets its race information.
    void announce_new_race(uint32_t race_id);
    // A reliable message of the server with the given number, or with the next number
    // of its own count.
    void send_message(uint32_t sequence, uint8_t type, const std::string &payload);
    void send_message(uint8_t type, const std::string &payload);
    // State packets answered so far.
    size_t states_answered();
    // The client's rider information text from its last client information.
    std::string client_text();

    // The proof the server expects for a password and cookie.
    static void proof(const char *password, uint32_t cookie, uint8_t out[4]);

private:
    void run();
    void handle(const uint8_t *data, size_t length, const sockaddr_in &from);
    void send_to_client(const std::vector<uint8_t> &bytes);
    void send_race_info();
    void send_own_info();
    void answer_state(uint32_t client_tick);

    TestServerConfig config_;
    int              socket_ = -1;
    uint16_t         port_ = 0;
    sockaddr_in      client_{};
    bool             have_client_ = false;
    std::string      client_text_;
    std::vector<TestPacket> received_;
    uint32_t         next_message_ = 0;
    size_t           states_answered_ = 0;
    size_t           received_count_ = 0;
    std::mutex       mutex_;
    std::condition_variable idle_;
    bool             busy_ = false;
    std::atomic<bool> stop_{ false };
    std::thread      thread_;
};
