// test_server: the server side of the race-server protocol on loopback.
#include "test_server.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "data/rmd160.h"

namespace {

// Writes v low byte first and grows the packet when the field reaches past its end, so fields can
// be laid down one after another on a vector holding just the type byte. A put32 at offset 1 of a
// one-byte packet makes it five bytes long.
void put32(std::vector<uint8_t> &b, size_t offset, uint32_t v)
{
    if (b.size() < offset + 4) b.resize(offset + 4);
    for (int i = 0; i < 4; i++) b[offset + i] = (uint8_t)(v >> (8 * i));
}

uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void append(std::vector<uint8_t> &b, const std::string &text) { b.insert(b.end(), text.begin(), text.end()); }

}  // namespace

// A field that does not fit whole reads as 0xFFFFFFFF instead of running past the packet: with 13
// bytes, offset 9 is readable and offset 10 is not.
uint32_t TestPacket::u32(size_t offset) const
{
    return offset + 4 <= bytes.size() ? get32(bytes.data() + offset) : 0xFFFFFFFFu;
}

TestServer::TestServer(const TestServerConfig &config) : config_(config)
{
    tick_base_ = config_.server_tick;
    // xorshift never leaves a zero state, so a zero seed becomes 1.
    random_state_ = config_.seed ? config_.seed : 1;
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads the choice back for
    // address().
    a.sin_port = 0;
    if (socket_ >= 0 && bind(socket_, (const sockaddr *)&a, sizeof a) == 0) {
        socklen_t n = sizeof a;
        getsockname(socket_, (sockaddr *)&a, &n);
        port_ = ntohs(a.sin_port);
    }
    // Started last, because run() uses the socket and the state set above.
    thread_ = std::thread([this] { run(); });
}

TestServer::~TestServer()
{
    stop_ = true;
    // Joined before the close, so the thread never polls a closed descriptor. This can take up to
    // one poll timeout.
    thread_.join();
    if (socket_ >= 0) close(socket_);
}

std::string TestServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

// Hashes the password followed by the cookie in little-endian order, then gives the first four
// digest bytes in reverse: out[0] is digest[3].
void TestServer::proof(const char *password, uint32_t cookie, uint8_t out[4])
{
    Rmd160Ctx ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, password, strlen(password));
    const uint8_t c[4] = { (uint8_t)cookie, (uint8_t)(cookie >> 8), (uint8_t)(cookie >> 16),
                           (uint8_t)(cookie >> 24) };
    rmd160_update(&ctx, c, 4);
    rmd160_final(&ctx);
    for (int i = 0; i < 4; i++) out[i] = ctx.digest[3 - i];
}

void TestServer::run()
{
    uint8_t buffer[2048];
    while (!stop_) {
        pollfd p{ socket_, POLLIN, 0 };
        // The timeout only lets the thread see the stop flag; nothing waits on it.
        if (poll(&p, 1, 100) <= 0) continue;
        // Held while the whole queue is drained, so the locking accessors see a batch either
        // untouched or fully handled. The helpers that handle() calls take no lock themselves and
        // rely on this one, since the mutex is not recursive.
        std::unique_lock<std::mutex> lock(mutex_);
        busy_ = true;
        for (;;) {
            sockaddr_in from{};
            socklen_t n = sizeof from;
            ssize_t got = recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT, (sockaddr *)&from, &n);
            // A zero-length datagram gives 0 and is still counted; a negative result, normally an
            // empty queue, ends the batch.
            if (got < 0) break;
            // Counted before the loss draw, so wait_received() also counts packets that are then
            // discarded and never reach received_.
            received_count_++;
            // With a loss of 25, remainders 0 to 24 discard the packet. At zero loss no random
            // number is drawn, which leaves the jitter sequence undisturbed.
            if (config_.loss_percent > 0 && (int32_t)(random() % 100) < config_.loss_percent) continue;
            handle(buffer, (size_t)got, from);
        }
        busy_ = false;
        idle_.notify_all();
    }
}

void TestServer::wait_idle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        pollfd p{ socket_, POLLIN, 0 };
        // A datagram the thread has been woken for but not yet read is still in the socket, so
        // this poll catches the gap before run() gets the lock.
        const bool waiting = poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
        if (!busy_ && !waiting) return;
        // The wait releases the mutex, which run() needs to make progress; the timeout makes the
        // socket be polled again even without a notification.
        idle_.wait_for(lock, std::chrono::milliseconds(50));
    }
}

// Here n is a total since the server was created, not a number of further packets. After 60
// seconds it gives up without reporting it, so callers must check what arrived.
void TestServer::wait_received(size_t n)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (received_count_ < n && std::chrono::steady_clock::now() < give_up)
            idle_.wait_for(lock, std::chrono::milliseconds(50));
    }
    wait_idle();
}

std::vector<TestPacket> TestServer::received()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::vector<TestPacket> TestServer::received(uint8_t type)
{
    std::vector<TestPacket> out;
    // Works on the copy made by the other overload, which does the locking, so no lock may be held
    // here.
    for (const TestPacket &p : received())
        if (!p.bytes.empty() && p.bytes[0] == type) out.push_back(p);
    return out;
}

std::string TestServer::client_text()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return client_text_;
}

std::vector<TestMessage> TestServer::delivered()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_;
}

size_t TestServer::unacknowledged()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outgoing_.size();
}

// The clock: 128 ticks a second of the server's clock since its race clock started,
// scaled by the drift.
uint32_t TestServer::now_tick() const
{
    // Time here is time_ns_, which moves only through advance(), not the system clock. Half a
    // second without drift gives 64 ticks; one second at a drift of 0.01 gives 129.28, floored to
    // 129.
    const double elapsed = (double)(time_ns_ - race_start_ns_) * 128.0 * (1.0 + config_.drift) / 1e9;
    // The small addition keeps a product that rounds to just under a whole tick from losing that
    // tick.
    const int64_t t = tick_base_ + (int64_t)std::floor(elapsed + 1e-9);
    return t < 0 ? 0 : (uint32_t)t;
}

uint32_t TestServer::tick()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_tick();
}

// xorshift32: the jitter and the loss repeat from the seed.
uint32_t TestServer::random()
{
    uint32_t x = random_state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return random_state_ = x;
}

uint32_t TestServer::stamp()
{
    const int64_t t = now_tick();
    if (config_.jitter == 0) return (uint32_t)t;
    // A jitter of 2 takes the remainder modulo 5, 0 to 4, and shifts it to -2 to 2. The sum is
    // clamped at zero below, as a tick is unsigned.
    const int64_t j = (int64_t)(random() % (2 * config_.jitter + 1)) - (int64_t)config_.jitter;
    return t + j < 0 ? 0 : (uint32_t)(t + j);
}

// Sends whatever falls due on the caller's thread. Without this call no broadcast, resend or
// delayed datagram goes out, however long the test runs.
void TestServer::advance(int64_t nanoseconds)
{
    std::lock_guard<std::mutex> lock(mutex_);
    time_ns_ += nanoseconds;
    send_due();
}

// Moves just the tick numbers; broadcasts, resends and delays follow time_ns_ and keep their
// schedule. The shift lasts until the next race resets tick_base_.
void TestServer::shift_clock(int64_t ticks)
{
    std::lock_guard<std::mutex> lock(mutex_);
    tick_base_ += ticks;
}

void TestServer::send_now(const std::vector<uint8_t> &bytes)
{
    if (!have_client_) return;
    sendto(socket_, bytes.data(), bytes.size(), 0, (const sockaddr *)&client_, sizeof client_);
}

// Sent now, or held for the delay as if on the wire (in order: the delay is the same
// for every datagram).
void TestServer::send_to_client(const std::vector<uint8_t> &bytes)
{
    if (config_.delay_ns > 0)
        held_.push_back(Held{ time_ns_ + config_.delay_ns, bytes });
    else
        send_now(bytes);
}

void TestServer::send_outgoing(Outgoing &m)
{
    // Set before the drop check, so a dropped message waits a full RESEND_NS for its next try,
    // just as one lost on the wire would.
    m.next_ns = time_ns_ + RESEND_NS;
    auto d = drops_.find(m.sequence);
    if (d != drops_.end() && d->second > 0) {
        d->second--;
        return;
    }
    send_to_client(m.bytes);
}

void TestServer::send_due()
{
    // Sends one broadcast for each interval passed: with a 10 ms interval, a 35 ms step sends
    // three. All are stamped from the current time, not from the moment each was due, and carry 0
    // as the echo.
    for (; racing_ && config_.broadcast_ns > 0 && next_broadcast_ns_ <= time_ns_;
         next_broadcast_ns_ += config_.broadcast_ns)
        send_states(0);
    for (Outgoing &m : outgoing_)
        if (m.next_ns <= time_ns_) send_outgoing(m);
    // Checking the front is enough because the queue is in due order. Anything queued by the loops
    // above falls due later than now and stays for a later advance().
    while (!held_.empty() && held_.front().due_ns <= time_ns_) {
        send_now(held_.front().bytes);
        held_.pop_front();
    }
}

void TestServer::send_raw(const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    send_to_client(bytes);
}

// A new race: its clock starts again from the configured tick.
void TestServer::start_new_race(uint32_t race_id)
{
    // From here handle() ignores packets of the types that carry a race id if they still name the
    // old race.
    config_.race_id = race_id;
    tick_base_ = config_.server_tick;
    race_start_ns_ = time_ns_;
    // Stops the broadcasts until the client sends a type 9 packet for the new race. Message
    // sequences and unacknowledged messages carry over.
    racing_ = false;
    std::vector<uint8_t> b{ 14 };
    put32(b, 1, race_id);
    send_to_client(b);
}

void TestServer::announce_new_race(uint32_t race_id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    start_new_race(race_id);
}

// The restart notice (its value: the slot of the rider who asked), then the next
// race.
void TestServer::restart()
{
    std::vector<uint8_t> b{ 13 };
    put32(b, 1, config_.slot);
    send_to_client(b);
    start_new_race(config_.race_id + 1);
}

void TestServer::restart_race()
{
    std::lock_guard<std::mutex> lock(mutex_);
    restart();
}

// Sends once under a sequence the caller chooses. The message is not kept in outgoing_, so it is
// never resent, and neither drops_ nor next_message_ is touched.
void TestServer::send_message(uint32_t sequence, uint8_t type, const std::string &payload)
{
    std::vector<uint8_t> b{ 17 };
    put32(b, 1, sequence);
    b.push_back(type);
    append(b, payload);
    std::lock_guard<std::mutex> lock(mutex_);
    send_to_client(b);
}

void TestServer::send_message(uint8_t type, const std::string &payload)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Outgoing m{ next_message_++, { 17 }, 0 };
    put32(m.bytes, 1, m.sequence);
    m.bytes.push_back(type);
    append(m.bytes, payload);
    outgoing_.push_back(m);
    // Passes the stored element, not m, because send_outgoing() writes the resend time into it.
    // The message stays queued until a type 18 packet names its sequence.
    send_outgoing(outgoing_.back());
}

void TestServer::drop_message(uint32_t sequence, int times)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Adds to any drops still pending; each attempt, first send or resend, uses up one.
    drops_[sequence] += times;
}

size_t TestServer::states_answered()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return states_answered_;
}

// The remote riders at the server's tick, at most 20 to a datagram (a client takes
// datagrams of up to 1023 bytes); a clock packet when there are none. The echo is the
// client's tick from the state packet answered.
void TestServer::answer_state(uint32_t client_tick)
{
    // Counts state packets answered, not datagrams sent; broadcasts do not pass through here.
    states_answered_++;
    send_states(client_tick);
}

void TestServer::send_states(uint32_t client_tick)
{
    // Drawn once, so every datagram and rider record of this answer carries the same tick, jitter
    // included.
    const uint32_t now = stamp();
    const size_t n = config_.motion ? config_.remote_slots.size() : 0;
    if (n == 0) {
        std::vector<uint8_t> b{ 10 };
        put32(b, 1, config_.race_id);
        put32(b, 5, now);
        put32(b, 9, client_tick);
        send_to_client(b);
        return;
    }
    for (size_t first = 0; first < n; first += 20) {
        // 45 riders go out as 20, 20 and 5. A full datagram is 17 + 20 * 47 = 957 bytes.
        const size_t k = n - first < 20 ? n - first : 20;
        std::vector<uint8_t> b{ 11 };
        put32(b, 1, config_.race_id);
        put32(b, 5, now);
        put32(b, 9, client_tick);
        put32(b, 13, (uint32_t)k);
        for (size_t i = 0; i < k; i++) {
            const uint32_t slot = config_.remote_slots[first + i];
            const size_t at = b.size();
            // Each record is 47 bytes: slot, ping, tick, then 39 bytes that the motion callback
            // fills. The resize comes before b.data() is taken, as it may move the buffer.
            b.resize(at + 47);
            b[at] = (uint8_t)slot;
            b[at + 1] = (uint8_t)(slot >> 8);
            b[at + 2] = 3;  // ping in ticks
            b[at + 3] = 0;
            put32(b, at + 4, now);
            config_.motion(slot, now, b.data() + at + 8);
        }
        send_to_client(b);
    }
}

void TestServer::send_race_info()
{
    std::vector<uint8_t> b{ 4 };
    put32(b, 1, config_.race_id);
    put32(b, 5, (uint32_t)config_.time_limit);
    put32(b, 9, (uint32_t)config_.laps);
    put32(b, 13, (uint32_t)config_.gate_drop_tick);
    b.insert(b.end(), config_.digest, config_.digest + 20);
    // The track name starts at byte 37 and has no length field; it runs to the end of the
    // datagram.
    append(b, config_.track);
    send_to_client(b);
}

void TestServer::send_own_info()
{
    std::vector<uint8_t> b{ 8 };
    put32(b, 1, config_.race_id);
    put32(b, 5, config_.own_gate);
    append(b, client_text_);
    send_to_client(b);
}

// A reliable message of the client: delivered when it is the next one, held when it
// is ahead of its turn, dropped when it was delivered before. Rider information
// replaces the text the server holds for the client.
void TestServer::take_message(const uint8_t *data, size_t length)
{
    const uint32_t sequence = get32(data + 9);
    if (sequence < expected_) return;
    // Expecting 5 and receiving 7, 6, 5 holds the first two, then delivers 5, 6, 7 and leaves
    // expected_ at 8. emplace keeps the first copy when a held sequence arrives again. The caller
    // has checked for 14 bytes, so an empty payload is the shortest case.
    ahead_.emplace(sequence, TestMessage{ data[13], std::string((const char *)data + 14, length - 14) });
    for (auto m = ahead_.find(expected_); m != ahead_.end(); m = ahead_.find(expected_)) {
        if (m->second.type == 3) client_text_ = m->second.payload;
        delivered_.push_back(m->second);
        ahead_.erase(m);
        expected_++;
    }
}

// The client's packets, by type; one from a slot or cookie not its own is ignored.
void TestServer::handle(const uint8_t *data, size_t length, const sockaddr_in &from)
{
    if (config_.keep_received) received_.push_back(TestPacket{ std::vector<uint8_t>(data, data + length) });
    if (length < 1) return;
    // Replies go to the sender of the latest non-empty datagram; send_now() sends nothing before
    // there is one.
    client_ = from;
    have_client_ = true;
    const uint8_t type = data[0];
    // Handled ahead of the slot and cookie check, since the client learns both from this reply.
    if (type == 0) {
        if (length < 13) return;
        if (config_.full) {
            send_to_client({ 1 });
            return;
        }
        std::vector<uint8_t> b{ 2 };
        put32(b, 1, config_.slot);
        put32(b, 5, config_.cookie);
        put32(b, 9, config_.protocol);
        send_to_client(b);
        return;
    }
    if (length < 9 || get32(data + 1) != config_.slot || get32(data + 5) != config_.cookie) return;
    // Only meaningful in the cases that compare it: types 3, 17 and 18 carry the proof or a
    // sequence at the same offset.
    const uint32_t race_id = length >= 13 ? get32(data + 9) : 0;
    switch (type) {
    case 3: {
        if (length < 41) return;
        if (config_.password) {
            uint8_t want[4];
            proof(config_.password, config_.cookie, want);
            if (memcmp(want, data + 9, 4) != 0) {
                std::vector<uint8_t> b{ 16 };
                append(b, config_.kick_text);
                send_to_client(b);
                return;
            }
        }
        client_text_.assign((const char *)data + 41, length - 41);
        send_race_info();
        break;
    }
    case 5:
        if (race_id != config_.race_id) return;
        // With riders configured, the client's own information is held back until it confirms the
        // highest slot with a type 7 packet; without any, it is sent at once.
        if (config_.riders.empty()) {
            send_own_info();
            return;
        }
        for (const TestRider &r : config_.riders) {
            std::vector<uint8_t> b{ 6 };
            put32(b, 1, config_.race_id);
            put32(b, 5, r.slot);
            append(b, r.text);
            send_to_client(b);
        }
        break;
    case 7: {
        if (length < 17 || race_id != config_.race_id) return;
        uint32_t highest = 0;
        for (const TestRider &r : config_.riders) highest = r.slot > highest ? r.slot : highest;
        // For slots 2, 9 and 4, only a confirmation of 9 brings the client's own information.
        if (get32(data + 13) == highest) send_own_info();
        break;
    }
    case 9: {
        if (race_id != config_.race_id) return;
        // Only the first type 9 packet of a race sets the schedule; a repeat is answered without
        // postponing the next broadcast.
        if (!racing_) next_broadcast_ns_ = time_ns_ + config_.broadcast_ns;
        racing_ = true;
        std::vector<uint8_t> b{ 10 };
        put32(b, 1, config_.race_id);
        put32(b, 5, stamp());
        put32(b, 9, 0);
        send_to_client(b);
        break;
    }
    case 11:
        if (length < 60 || race_id != config_.race_id || !config_.answer_states) return;
        answer_state(get32(data + 17));
        break;
    case 13: restart(); break;  // a restart request, answered as to every rider
    case 14:
        if (race_id == config_.race_id) send_race_info();
        break;
    case 17: {
        // With ack_messages off, a message is neither acknowledged nor delivered.
        if (length < 14 || !config_.ack_messages) return;
        std::vector<uint8_t> b{ 18 };
        put32(b, 1, get32(data + 9));
        // Repeats are acknowledged too, because the earlier acknowledgement may have been lost;
        // take_message() sorts out duplicates.
        send_to_client(b);
        take_message(data, length);
        break;
    }
    case 18: {
        if (length < 13) return;
        const uint32_t sequence = get32(data + 9);
        // A repeated acknowledgement finds no match and changes nothing. The loop must stop after
        // the erase, which invalidates the iterator.
        for (auto m = outgoing_.begin(); m != outgoing_.end(); ++m)
            if (m->sequence == sequence) {
                outgoing_.erase(m);
                break;
            }
        break;
    }
    case 15: send_to_client({ 15 }); break;
    default: break;
    }
}
