// The running race against the test server over loopback: the reliable channel both
// ways (chat, out-of-order and duplicated server messages, the window, resends, gate
// reports, gate times and server commands), the state exchange (the state packet's
// edge cases, the server clock, warm-up), remote riders moved from their states, the
// simulated lag and loss, and a two-lap online race under lag and loss.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net_env.h"
#include "physics/handling.h"
#include "physics/snapshot.h"
#include "race/demo.h"
#include "race/race_gates.h"
#include "race/rstate.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "ui/menu.h"
#include "ui/menu_net.h"
#include "race/race_gates.h"

namespace {

void put32(std::vector<uint8_t> &b, size_t offset, uint32_t v)
{
    if (b.size() < offset + 4) b.resize(offset + 4);
    for (int i = 0; i < 4; i++) b[offset + i] = (uint8_t)(v >> (8 * i));
}

std::string u32s(std::initializer_list<uint32_t> values)
{
    std::string s;
    for (uint32_t v : values)
        for (int i = 0; i < 4; i++) s.push_back((char)(uint8_t)(v >> (8 * i)));
    return s;
}

uint32_t x24(const uint8_t *state) { return state[0] | state[1] << 8 | state[2] << 16; }

struct StateEntry {
    uint32_t slot, ping, tick;
    std::array<uint8_t, RIDER_STATE_SIZE> state;
};

// A server state packet: race id, server tick, echo and the entries.
std::vector<uint8_t> state_packet(uint32_t race_id, uint32_t server_tick, uint32_t echo,
                                  const std::vector<StateEntry> &entries, int cut = 0)
{
    std::vector<uint8_t> b{ 11 };
    put32(b, 1, race_id);
    put32(b, 5, server_tick);
    put32(b, 9, echo);
    put32(b, 13, (uint32_t)entries.size());
    for (const StateEntry &e : entries) {
        const size_t at = b.size();
        b.resize(at + 8);
        b[at] = (uint8_t)e.slot;
        b[at + 1] = (uint8_t)(e.slot >> 8);
        b[at + 2] = (uint8_t)e.ping;
        b[at + 3] = (uint8_t)(e.ping >> 8);
        put32(b, at + 4, e.tick);
        b.insert(b.end(), e.state.begin(), e.state.end());
    }
    b.resize(b.size() - (size_t)cut);
    return b;
}

std::vector<uint8_t> clock_packet(uint32_t race_id, uint32_t server_tick, uint32_t echo)
{
    std::vector<uint8_t> b{ 10 };
    put32(b, 1, race_id);
    put32(b, 5, server_tick);
    put32(b, 9, echo);
    return b;
}

}  // namespace

class NetRaceEnv : public NetClientEnv {
protected:
    void TearDown() override
    {
        command_line.fake_lag = 0.0f;
        command_line.fake_loss = 0;
        NetClientEnv::TearDown();
    }
    // A race on the ring track with remote riders in slots 0 and 5 and the own rider in
    // slot 3 at grid position `gate`, running (the first clock at tick 5000 taken).
    void start_running(TestServerConfig c)
    {
        if (c.riders.empty()) c.riders = { { 0, "tcf250\n12\nAnna" }, { 5, "tcf250\n7\nBo" } };
        connect(c);
        ASSERT_TRUE(reach(NET_RUNNING));
        ASSERT_NE(race.bikes[3], nullptr);
    }
    TestServerConfig quiet(uint32_t gate = 1)
    {
        TestServerConfig c = config();
        c.own_gate = gate;
        c.answer_states = false;
        return c;
    }
    // The packed state of a slot's bike with its frame position moved along x.
    static std::array<uint8_t, RIDER_STATE_SIZE> moved(int32_t slot, int32_t dx)
    {
        std::array<uint8_t, RIDER_STATE_SIZE> s{};
        bike_pack_state(race.bikes[slot], s.data());
        const uint32_t x = x24(s.data()) + (uint32_t)dx;
        s[0] = (uint8_t)x, s[1] = (uint8_t)(x >> 8), s[2] = (uint8_t)(x >> 16);
        return s;
    }
    // Client acknowledgments (type 18) the server took, their numbers in order.
    std::vector<uint32_t> acks()
    {
        std::vector<uint32_t> out;
        for (const TestPacket &p : server->received(18)) out.push_back(p.u32(9));
        return out;
    }
    // Newest first: the last n lines printed.
    static std::vector<std::string> last_lines(int n)
    {
        std::vector<std::string> out;
        for (int i = n - 1; i >= 0; i--) out.push_back(con_line(i) ? con_line(i) : "");
        return out;
    }
};

TEST_F(NetRaceEnv, ChatGoesBothWays)
{
    start_running(quiet());
    net_send_chat("hello all");
    step();
    const std::vector<TestPacket> sent = server->received(17);
    ASSERT_EQ(sent.size(), 1u);
    const TestPacket &m = sent[0];
    EXPECT_EQ(m.bytes.size(), 14u + 9u);
    EXPECT_EQ(m.u32(1), 3u);
    EXPECT_EQ(m.u32(5), 0x5eed1234u);
    EXPECT_EQ(m.u32(9), 0u);
    EXPECT_EQ(m.bytes[13], NET_MSG_TEXT);
    EXPECT_EQ(std::string(m.bytes.begin() + 14, m.bytes.end()), "hello all");
    step();  // the server's acknowledgment empties the list
    EXPECT_EQ(net_client.out_head, nullptr);

    server->send_message(NET_MSG_TEXT, "Bo: hi\n");
    await_datagram();
    step();
    EXPECT_TRUE(printed("Bo: hi\n"));
}

TEST_F(NetRaceEnv, ChatWithoutAConnectionIsRefused)
{
    net_send_chat("anyone?");
    EXPECT_TRUE(printed("Not connected to server\n"));
    EXPECT_EQ(net_client.out_head, nullptr);
}

TEST_F(NetRaceEnv, StopAndWaitResendsTheHeadEveryHalfSecond)
{
    TestServerConfig c = quiet();
    c.ack_messages = false;
    start_running(c);
    net_send_chat("one");
    net_send_chat("two");
    // Sent at the first step, then each time more than 0.5 s has passed: steps 1, 66
    // and 131.
    for (int i = 0; i < 140; i++) step();
    std::vector<TestPacket> sent = server->received(17);
    ASSERT_EQ(sent.size(), 3u);
    for (const TestPacket &p : sent) EXPECT_EQ(p.u32(9), 0u);
    // An acknowledgment of another number changes nothing; the head's frees it, and
    // the next message goes out at the next step.
    server->send_raw({ 18, 1, 0, 0, 0 });
    await_datagram();
    step();
    EXPECT_EQ(server->received(17).size(), 3u);
    server->send_raw({ 18, 0, 0, 0, 0 });
    await_datagram();
    step();
    sent = server->received(17);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].u32(9), 1u);
    EXPECT_EQ(std::string(sent[3].bytes.begin() + 14, sent[3].bytes.end()), "two");
}

TEST_F(NetRaceEnv, ServerMessagesAreDeliveredInOrderAndOnce)
{
    start_running(quiet());
    con_clear();
    // 0, 2, 1: each acknowledged on arrival, delivered 0, 1, 2.
    for (uint32_t s : { 0u, 2u, 1u }) {
        server->send_message(s, NET_MSG_TEXT, "m" + std::to_string(s) + "\n");
        await_datagram();
        step();
    }
    EXPECT_EQ(last_lines(3), (std::vector<std::string>{ "m0\n", "m1\n", "m2\n" }));
    EXPECT_EQ(acks(), (std::vector<uint32_t>{ 0, 2, 1 }));
    // 4 twice while 3 is missing: delivered once, after 3; a repeat of 1 is
    // acknowledged again and dropped.
    for (uint32_t s : { 4u, 4u, 1u, 3u }) {
        server->send_message(s, NET_MSG_TEXT, "m" + std::to_string(s) + "\n");
        await_datagram();
        step();
    }
    EXPECT_EQ(last_lines(5), (std::vector<std::string>{ "m0\n", "m1\n", "m2\n", "m3\n", "m4\n" }));
    EXPECT_EQ(acks(), (std::vector<uint32_t>{ 0, 2, 1, 4, 4, 1, 3 }));
    EXPECT_EQ(net_client.in_count, 0);
}

TEST_F(NetRaceEnv, MessagesBeyondTheWindowAreDroppedUnacknowledged)
{
    start_running(quiet());
    // Expected 0: 255 ahead is kept, 256 ahead is neither kept nor acknowledged.
    from_server({ 17, 255, 0, 0, 0, NET_MSG_TEXT, 'x' });
    from_server({ 17, 0, 1, 0, 0, NET_MSG_TEXT, 'y' });
    from_server({ 17, 0xff, 0xff, 0xff, 0xff, NET_MSG_TEXT, 'z' });
    EXPECT_EQ(net_client.in_count, 1);
    server->wait_idle();
    // 2^32 - 1 is the number just before 0: one delivered before, acknowledged again.
    EXPECT_EQ(acks(), (std::vector<uint32_t>{ 255, 0xffffffffu }));
    // A long message ahead of its turn is held whole.
    std::vector<uint8_t> big{ 17, 3, 0, 0, 0, NET_MSG_TEXT };
    big.resize(NET_PACKET_MAX, 'a');
    from_server(big);
    EXPECT_EQ(net_client.in_head->length, NET_PACKET_MAX);
    net_reset_client();
    EXPECT_EQ(net_client.in_head, nullptr);
    EXPECT_EQ(net_client.in_count, 0);
}

// The server's numbers count on through 2^32 - 1 back to 0: around the wrap the order
// of delivery is the order of the numbers, and a repeat from before the wrap is
// acknowledged and dropped.
TEST_F(NetRaceEnv, ServerMessageNumbersWrapAround)
{
    start_running(quiet());
    con_clear();
    net_client.in_sequence = 0xfffffffeu;
    auto message = [](uint32_t s) {
        std::vector<uint8_t> b{ 17 };
        put32(b, 1, s);
        b.push_back(NET_MSG_TEXT);
        const std::string text = "m" + std::to_string(s) + "\n";
        b.insert(b.end(), text.begin(), text.end());
        return b;
    };
    for (uint32_t s : { 0xfffffffeu, 0u, 0xffffffffu, 0xffffffffu, 1u }) from_server(message(s));
    server->wait_idle();
    EXPECT_EQ(last_lines(4), (std::vector<std::string>{ "m4294967294\n", "m4294967295\n", "m0\n", "m1\n" }));
    EXPECT_EQ(acks(), (std::vector<uint32_t>{ 0xfffffffeu, 0u, 0xffffffffu, 0xffffffffu, 1u }));
    EXPECT_EQ(net_client.in_sequence, 2u);
    EXPECT_EQ(net_client.in_count, 0);
    // Far behind after the wrap is behind, not ahead: acknowledged, never kept.
    from_server(message(0x80000005u));
    from_server(message(0xfffffff0u));
    server->wait_idle();
    EXPECT_EQ(net_client.in_count, 0);
    EXPECT_STREQ(con_line(0), "m1\n");
}

TEST_F(NetRaceEnv, ServerCommands)
{
    start_running(quiet());
    Bike *own = race.bikes[3];
    bike_set_arcade(own, 1);
    struct Case {
        const char *text;
        int32_t no_arcade;
        float bias, scale;
    };
    const Case cases[] = {
        { "no_arcade ", 0, 10.0f, 1.5f },
        { "off_course_bias 7.5", 0, 7.5f, 1.5f },
        { "off_course_scale 2", 0, 7.5f, 2.0f },
        { "off_course_scale x", 0, 7.5f, 2.0f },
        // Values that are no number of seconds are refused.
        { "off_course_bias nan", 0, 7.5f, 2.0f },
        { "off_course_bias -inf", 0, 7.5f, 2.0f },
        { "off_course_scale inf", 0, 7.5f, 2.0f },
        { "off_course_scale 1e39", 0, 7.5f, 2.0f },
        { "no_arcade", 1, 7.5f, 2.0f },
    };
    uint32_t s = 0;
    setting_arcade.index = 0;  // "No": no message
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        std::vector<uint8_t> b{ 17 };
        put32(b, 1, s++);
        b.push_back(NET_MSG_COMMAND);
        b.insert(b.end(), k.text, k.text + strlen(k.text));
        from_server(b);
        EXPECT_EQ(net_no_arcade, k.no_arcade);
        EXPECT_EQ(off_course_bias, k.bias);
        EXPECT_EQ(off_course_scale, k.scale);
    }
    EXPECT_EQ(own->options & BIKE_OPT_ARCADE, 0);
    EXPECT_FALSE(printed("Arcade physics disabled\n"));
    net_reset_client();
    EXPECT_EQ(net_no_arcade, 0);
    EXPECT_EQ(off_course_bias, 10.0f);
    EXPECT_EQ(off_course_scale, 1.5f);
}

TEST_F(NetRaceEnv, NoArcadeHoldsIntoTheServersNextRaceUntilTheConnectionEnds)
{
    setting_arcade.index = 1;
    start_running(quiet());
    ASSERT_EQ(race.kinds[3], RIDER_LOCAL);
    EXPECT_NE(race.bikes[3]->options & BIKE_OPT_ARCADE, 0);
    server->send_message(NET_MSG_COMMAND, "no_arcade");
    await_datagram();
    step();
    EXPECT_TRUE(printed("Arcade physics disabled\n"));
    EXPECT_EQ(race.bikes[3]->options & BIKE_OPT_ARCADE, 0);
    // The server's next race builds the bike afresh from the settings.
    server->announce_new_race(2);
    ASSERT_TRUE(reach(NET_NEW_RACE));
    ASSERT_TRUE(reach(NET_RUNNING));
    ASSERT_EQ(net_client.race_id, 2u);
    ASSERT_TRUE(race.bikes[3]);
    EXPECT_EQ(race.bikes[3]->options & BIKE_OPT_ARCADE, 0);
    bike_apply_handling(race.bikes[3]);
    EXPECT_EQ(race.bikes[3]->options & BIKE_OPT_ARCADE, 0);
    // Leaving the server lifts it.
    net_drop_connection();
    bike_apply_handling(race.bikes[3]);
    EXPECT_NE(race.bikes[3]->options & BIKE_OPT_ARCADE, 0);
}

TEST_F(NetRaceEnv, GateTimesOfOtherRiders)
{
    start_running(quiet());
    Bike *anna = race.bikes[0];
    const uint32_t id = net_client.race_id;
    // Anna at position 2; the own slot, an empty slot, slot 160, a far position and
    // ticks beyond those the client counts are skipped; the last entry, cut short, is
    // not read.
    std::string payload = u32s({ id, 8 }) + u32s({ 0, 2, 6000 }) + u32s({ 3, 1, 6000 }) +
                          u32s({ 9, 1, 6000 }) + u32s({ 160, 1, 6000 }) +
                          u32s({ 5, NET_GATE_POSITION_LIMIT, 6000 }) + u32s({ 5, 1, 0x80000000u }) +
                          u32s({ 5, 1, 0x7FFFFFFFu }) + u32s({ 5, 4 }).substr(0, 7);
    server->send_message(0, NET_MSG_GATE_TIMES, payload);
    await_datagram();
    step();
    EXPECT_EQ(race_gate_time(anna, 2), 6000);
    EXPECT_EQ(race_gate_time(anna, 1), -1);
    EXPECT_EQ(race_progress(anna)->next_gate, 3);
    EXPECT_EQ(race_progress(race.bikes[3])->next_gate, 0);
    EXPECT_EQ(race_progress(race.bikes[5])->gate_ticks.count, 0);
    // Another race's times are ignored.
    server->send_message(1, NET_MSG_GATE_TIMES, u32s({ id + 1, 1 }) + u32s({ 0, 5, 7000 }));
    await_datagram();
    step();
    EXPECT_EQ(race_progress(anna)->next_gate, 3);
}

// The flood of a hostile server: in-order gate-time messages of 84 entries, all for one
// rider, its position alternating between 0 and a far one. Each datagram costs at most
// a fixed number of gate-tick writes, and each kind of refusal is told once.
TEST_F(NetRaceEnv, AGateTimesFloodCostsAFixedNumberOfWritesPerDatagram)
{
    start_running(quiet());
    const int32_t limit = race_gate_position_limit();
    // The ring's two laps end at F + N - 1: the first lap and a normal lap for each lap
    // of the race (one as slack).
    ASSERT_EQ(limit, timing_gates.first_lap_count + 2 * timing_gates.normal_lap_count);
    const uint32_t id = net_client.race_id;
    uint32_t sequence = 0;
    auto send = [&](const std::vector<std::array<uint32_t, 3>> &entries) {
        std::vector<uint8_t> b{ 17 };
        put32(b, 1, sequence++);
        b.push_back(NET_MSG_GATE_TIMES);
        std::string payload = u32s({ id, (uint32_t)entries.size() });
        for (const auto &e : entries) payload += u32s({ e[0], e[1], e[2] });
        b.insert(b.end(), payload.begin(), payload.end());
        ASSERT_LE(b.size(), (size_t)NET_PACKET_MAX);
        from_server(b);
    };
    auto told = [](const char *line) {
        int n = 0;
        for (int i = 0; i < MESSAGE_LINES; i++) n += con_line(i) && strcmp(con_line(i), line) == 0;
        return n;
    };
    struct Row {
        const char *what;
        uint32_t far;
        int64_t writes_at_most;  // per datagram
    };
    const Row rows[] = {
        // 65535 is refused; each entry at 0 writes its own tick.
        { "beyond the race", 65535, 84 },
        // The race's last position is taken: after each rewind to the start its entry
        // fills the gap again, and costs the entries it changes.
        { "the race's last position", (uint32_t)limit - 1, 42 * (int64_t)limit },
    };
    con_clear();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<std::array<uint32_t, 3>> entries;
        for (uint32_t i = 0; i < 84; i++) entries.push_back({ 0, i % 2 ? r.far : 0, 6000 + i });
        for (int d = 0; d < 40; d++) {
            const int64_t before = race_gate_ticks_written;
            send(entries);
            ASSERT_LE(race_gate_ticks_written - before, r.writes_at_most) << "datagram " << d;
        }
        const Bike *anna = race.bikes[0];
        EXPECT_EQ(race_gates_passed(anna), r.far < (uint32_t)limit ? (int32_t)r.far + 1 : 1);
        EXPECT_EQ(race_gate_time(anna, 0), 6082);
    }
    EXPECT_EQ(net_client.in_sequence, sequence);
    // Ticks out of range, twice, beside another far position.
    for (int k = 0; k < 2; k++) send({ { 0, 1, 0x80000000u }, { 0, 70000, 1 } });
    EXPECT_EQ(told("Gate times beyond this race's gates ignored\n"), 1);
    EXPECT_EQ(told("Gate times with ticks out of range ignored\n"), 1);
}

// A server text as one in-order reliable datagram.
static std::vector<uint8_t> text_message(uint32_t sequence, const std::string &text)
{
    std::vector<uint8_t> b{ 17 };
    put32(b, 1, sequence);
    b.push_back(NET_MSG_TEXT);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// The log lines written since `from` bytes of it.
static std::vector<std::string> log_lines_after(const std::string &log, size_t from)
{
    const std::string text = read_file(log);
    std::vector<std::string> lines;
    for (size_t at = from, end; at < text.size() && (end = text.find('\n', at)) != std::string::npos;
         at = end + 1)
        lines.push_back(text.substr(at, end + 1 - at));
    return lines;
}

// The flood: 20 s of in-order 1,000-byte texts, six a step. What reaches the
// log is a burst, then four a second, each after one line counting the texts held back
// before it, and a last count when the connection ends; every text is shown or counted.
TEST_F(NetRaceEnv, TwentySecondsOfServerTextsPutABoundedNumberOfLinesInTheLog)
{
    start_running(quiet());
    const size_t from = read_file(log).size();
    uint32_t sequence = 0;
    const std::string pad(980, 'x');
    for (int st = 0; st < 20 * 128; st++) {
        for (int j = 0; j < 6; j++) {
            char head[24];
            snprintf(head, sizeof head, "flood %05u ", sequence);
            // Line ends inside a text do not make lines of their own.
            from_server(text_message(sequence, head + pad + "\n\n\r\n" + "\n"));
            sequence++;
        }
        step();
    }
    net_reset_client();
    const std::vector<std::string> lines = log_lines_after(log, from);
    int shown = 0, counted = 0, counts = 0;
    size_t bytes = 0;
    for (const std::string &l : lines) {
        bytes += l.size();
        int n = 0;
        if (l.find("] flood ") != std::string::npos) {
            shown++;
        } else if (sscanf(l.c_str() + l.find("] ") + 2, "... %d more messages from the server\n", &n) == 1) {
            counted += n;
            counts++;
        }
    }
    EXPECT_EQ(shown + counted, (int)sequence);
    // 32 at once, then 4 a second of steps for 20 s.
    EXPECT_LE(shown, 32 + 4 * 20 + 1);
    EXPECT_GE(shown, 32 + 4 * 20 - 1);
    EXPECT_LE(counts, shown + 1);
    EXPECT_LE(lines.size(), 2u * (32 + 4 * 20 + 1) + 10);
    EXPECT_LE(bytes, (size_t)230 * 1024);
}

// A kick's text is the server's words, one line of the log however many line ends it
// holds: the datagram cannot write lines that read as the program's own.
TEST_F(NetRaceEnv, AKickTextIsOneLineOfTheLog)
{
    start_running(quiet());
    const size_t from = read_file(log).size();
    std::string text = "bye\n";
    for (int i = 0; i < 25; i++) text += "[0:00:00.01] Game data in /forged/\n";
    std::vector<uint8_t> kick{ 16 };
    kick.insert(kick.end(), text.begin(), text.end());
    server->send_raw(kick);
    await_datagram();
    step();
    EXPECT_EQ(net_client.state, NET_DISCONNECTING);
    int kicks = 0, forged = 0;
    for (const std::string &l : log_lines_after(log, from)) {
        kicks += l.find("] bye ") != std::string::npos;
        forged += l.rfind("[0:00:00.01] ", 0) == 0;
    }
    EXPECT_EQ(kicks, 1);
    EXPECT_EQ(forged, 0);
    EXPECT_EQ(std::string(con_line(1)).substr(0, 30), "bye [0:00:00.01] Game data in ");
}

// Texts that come no faster than the budget refills are all shown, up to 512 in one
// race; the rest of the race's are counted when the race ends, and the next race shows
// texts again.
TEST_F(NetRaceEnv, ServerTextsStopAtFiveHundredAndTwelveInARace)
{
    start_running(quiet());
    con_clear();
    uint32_t sequence = 0;
    for (int i = 0; i < 600; i++) {
        for (int k = 0; k < 32; k++) net_text_budget_step();
        from_server(text_message(sequence++, "t" + std::to_string(i) + "\n"));
    }
    EXPECT_TRUE(printed("t511\n"));
    EXPECT_FALSE(printed("t512\n"));
    EXPECT_EQ(con_line(0), std::string("t511\n"));
    net_client.race_id++;  // as the next race's information sets it
    from_server(text_message(sequence++, "next race\n"));
    EXPECT_EQ(last_lines(2),
              (std::vector<std::string>{ "... 88 more messages from the server\n", "next race\n" }));
}

TEST_F(NetRaceEnv, GateReportsFollowTheOwnGateCount)
{
    start_running(quiet());
    Bike *own = race.bikes[3];
    race_set_gate_time(own, 0, 5100);
    race_set_gate_time(own, 1, 5200);
    race_rewind_progress(own, 2);
    step();
    race_rewind_progress(own, 1);  // a rewind reports the lower position
    step();
    step();
    const std::vector<TestPacket> sent = server->received(17);
    ASSERT_EQ(sent.size(), 2u);
    const uint32_t id = net_client.race_id;
    EXPECT_EQ(sent[0].bytes.size(), 26u);
    EXPECT_EQ(sent[0].bytes[13], NET_MSG_GATE_TIMES);
    EXPECT_EQ(std::vector<uint32_t>({ sent[0].u32(14), sent[0].u32(18), sent[0].u32(22) }),
              (std::vector<uint32_t>{ id, 1, 5200 }));
    EXPECT_EQ(std::vector<uint32_t>({ sent[1].u32(14), sent[1].u32(18), sent[1].u32(22) }),
              (std::vector<uint32_t>{ id, 0, 5100 }));
    EXPECT_EQ(sent[1].u32(9), 1u);
}

TEST_F(NetRaceEnv, ChangedRiderInformationIsSentOnce)
{
    start_running(quiet());
    rider_info_changed = 1;
    step();
    step();
    const std::vector<TestPacket> sent = server->received(17);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[13], NET_MSG_RIDER_INFO);
    EXPECT_EQ(std::string(sent[0].bytes.begin() + 14, sent[0].bytes.end()), server->client_text());
    EXPECT_EQ(rider_info_changed, 0);
}

TEST_F(NetRaceEnv, FirstClockSetsTheRaceTickAndOnlyNewerTicksMoveTheEstimate)
{
    start_running(quiet());
    // The first clock (tick 5000, from the race acknowledgment) set the race tick.
    EXPECT_EQ(race.tick, 5000);
    EXPECT_EQ(net_client.highest_server_tick, 5000u);
    const int32_t estimate = net_client.server_tick_estimate;
    EXPECT_GE(estimate, 5000);
    from_server(clock_packet(net_client.race_id, 4000, 0));
    EXPECT_EQ(race.tick, 5000);
    EXPECT_EQ(net_client.server_tick_estimate, estimate);
    from_server(clock_packet(net_client.race_id, 6000, 4990));
    EXPECT_EQ(race.tick, 5000);
    EXPECT_EQ(net_client.server_tick_estimate, 6000);
    EXPECT_EQ(ping_ticks[3], 10);
    step();
    EXPECT_EQ(net_client.server_tick_estimate, 6001);
}

TEST_F(NetRaceEnv, AFirstServerTickOfZeroStillStartsTheClock)
{
    TestServerConfig c = quiet();
    c.server_tick = 0;
    start_running(c);
    EXPECT_EQ(race.tick, 0);
    EXPECT_GT(net_client.server_tick_estimate, 0);
    race.tick = 7;
    from_server(clock_packet(net_client.race_id, 0, 0));
    EXPECT_EQ(race.tick, 7);  // not the first clock any more
}

TEST_F(NetRaceEnv, StatePacketCases)
{
    start_running(quiet());
    const uint32_t id = net_client.race_id;
    struct Step {
        const char *what;
        std::vector<StateEntry> entries;
        uint32_t server_tick;
        int cut;
        int32_t last_update;  // slot 0's afterwards
        int32_t newest;       // slot 0's newest history tick afterwards
        uint32_t highest;     // highest server tick afterwards
        bool too_small;
    };
    const auto a = moved(0, 1000), b = moved(0, 2000), c = moved(0, 3000);
    const Step steps[] = {
        { "tick 40", { { 0, 9, 5040, a } }, 5040, 0, 5040, 5040, 5040, false },
        { "then 36: ignored", { { 0, 9, 5036, b } }, 5040, 0, 5040, 5040, 5040, false },
        { "k = 0: the clock only", {}, 5100, 0, 5040, 5040, 5100, false },
        { "one byte short", { { 0, 9, 5104, b }, { 5, 9, 5104, c } }, 5200, 1, 5104, 5104, 5100, true },
        { "own, empty and far slots skipped",
          { { 3, 9, 5300, c }, { 9, 9, 5300, c }, { 400, 9, 5300, c } },
          5300,
          0,
          5104,
          5104,
          5300,
          false },
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        con_clear();
        from_server(state_packet(id, s.server_tick, 0, s.entries, s.cut));
        EXPECT_EQ(race_net.last_update_tick[0], s.last_update);
        EXPECT_EQ(rstate_history[0].ticks[rstate_history[0].latest], s.newest);
        EXPECT_EQ(net_client.highest_server_tick, s.highest);
        EXPECT_EQ(printed("State packet too small\n"), s.too_small);
    }
    // The applied states moved the bike and set the ping; the ignored one did not.
    uint8_t now[RIDER_STATE_SIZE];
    bike_pack_state(race.bikes[0], now);
    EXPECT_NEAR((double)x24(now), (double)x24(b.data()), 2.0);
    EXPECT_EQ(ping_ticks[0], 9);
    EXPECT_EQ(race_net.last_update_tick[5], 0);
    EXPECT_EQ(race.tick, 5000);
}

TEST_F(NetRaceEnv, WarmUpStatesOnlyFillTheHistory)
{
    start_running(quiet(RACE_NO_SLOT));
    uint8_t before[RIDER_STATE_SIZE], after[RIDER_STATE_SIZE];
    bike_pack_state(race.bikes[0], before);
    const auto a = moved(0, 5000);
    from_server(state_packet(net_client.race_id, 5010, 0, { { 0, 2, 5010, a } }));
    bike_pack_state(race.bikes[0], after);
    EXPECT_EQ(memcmp(before, after, sizeof before), 0);
    EXPECT_EQ(rstate_history[0].ticks[rstate_history[0].latest], 5010);
    EXPECT_EQ(memcmp(rstate_history[0].states[rstate_history[0].latest].bytes, a.data(), RIDER_STATE_SIZE),
              0);
    EXPECT_EQ(race_net.last_update_tick[0], 5010);
    // No own state goes out, and none is recorded, while warming up.
    for (int i = 0; i < 8; i++) {
        step();
        race_tick();
    }
    EXPECT_TRUE(server->received(11).empty());
    EXPECT_EQ(rstate_history[3].ticks[rstate_history[3].latest], -1);
}

TEST_F(NetRaceEnv, OwnStateGoesOutOnEveryFourthTick)
{
    start_running(quiet());
    const size_t before = server->received(11).size();
    std::vector<uint32_t> ticks;
    for (int i = 0; i < 9; i++) {
        race_tick();
        step();
    }
    const std::vector<TestPacket> sent = server->received(11);
    for (size_t i = before; i < sent.size(); i++) {
        EXPECT_EQ(sent[i].bytes.size(), 60u);
        EXPECT_EQ(sent[i].u32(1), 3u);
        EXPECT_EQ(sent[i].u32(9), net_client.race_id);
        EXPECT_EQ(sent[i].u32(13), 5000u);
        ticks.push_back(sent[i].u32(17));
    }
    EXPECT_EQ(ticks, (std::vector<uint32_t>{ 5004, 5008 }));
    // The own state is in its history for every tick stepped.
    EXPECT_EQ(rstate_history[3].ticks[rstate_history[3].latest], 5009);
}

TEST_F(NetRaceEnv, RemoteRidersMoveSmoothlyBetweenTheirStates)
{
    // Anna rides along x at 24 ft/s (a state every 4th tick, at the server's tick).
    auto base = std::make_shared<std::array<uint8_t, RIDER_STATE_SIZE>>();
    const double units_per_tick = 24.0 * TICK_SECONDS / 1024.0 * 16777215.0;
    TestServerConfig c = config();
    c.own_gate = 1;
    c.remote_slots = { 0 };
    c.motion = [base, units_per_tick](uint32_t, uint32_t tick, uint8_t out[39]) {
        memcpy(out, base->data(), RIDER_STATE_SIZE);
        const uint32_t x = x24(out) + (uint32_t)std::lround(((double)tick - 5000.0) * units_per_tick);
        out[0] = (uint8_t)x, out[1] = (uint8_t)(x >> 8), out[2] = (uint8_t)(x >> 16);
    };
    c.riders = { { 0, "tcf250\n12\nAnna" } };
    server = std::make_unique<TestServer>(c);
    address = server->address();
    net_client.server_address_text = address.c_str();
    ASSERT_TRUE(reach(NET_RACE_STARTED));
    ASSERT_EQ(terrain->world_size, 1024.0f);
    bike_pack_state(race.bikes[0], base->data());

    std::vector<double> xs;  // Anna's frame x after each race step
    for (int i = 0; i < 400; i++) {
        server->advance(TestServer::TICK_NS);
        step();
        if (net_client.server_tick_estimate > 0) {
            race_tick();
            xs.push_back(dBodyGetPosition(race.bikes[0]->bodies[BIKE_FRAME])[0]);
        }
    }
    ASSERT_GT(xs.size(), 300u);
    // Every step moves her forward by about a tick's worth, never back, never a jump.
    const double per_tick = 24.0 * TICK_SECONDS;
    for (size_t i = 40; i + 1 < xs.size(); i++) {
        const double d = xs[i + 1] - xs[i];
        EXPECT_GT(d, 0.5 * per_tick) << i;
        EXPECT_LT(d, 1.5 * per_tick) << i;
    }
    EXPECT_GT(server->states_answered(), 90u);
}

// A socket of another host that sends to the client's socket.
class ForeignSender {
public:
    int socket = udp_open();
    UdpAddress to{};
    ForeignSender()
    {
        sockaddr_in own{};
        socklen_t n = sizeof own;
        getsockname(net_client.socket, (sockaddr *)&own, &n);
        udp_resolve(&to, ("127.0.0.1:" + std::to_string(ntohs(own.sin_port))).c_str(), 1);
    }
    ~ForeignSender() { udp_close(socket); }
    void send(size_t length, int times)
    {
        const std::vector<uint8_t> b(length, 17);
        for (int i = 0; i < times; i++)
            ASSERT_EQ(udp_send(socket, b.data(), (int32_t)length, &to), (int)length);
    }
};

static int times_printed(const std::string &line)
{
    int n = 0;
    for (int i = 0; i < 50; i++) n += con_line(i) && line == con_line(i);
    return n;
}

TEST_F(NetRaceEnv, OversizedDatagramsNeverHoldBackTheServersBehindThem)
{
    start_running(quiet());
    ForeignSender foreign;
    ASSERT_GE(foreign.socket, 0);
    con_clear();
    // Twenty datagrams too long to take, then the server's: all read in one step, the
    // error printed once.
    foreign.send(1500, 20);
    server->send_message(NET_MSG_TEXT, "behind the flood\n");
    step();
    EXPECT_TRUE(printed("behind the flood\n"));
    EXPECT_EQ(times_printed("WSAEMSGSIZE\n"), 1);
    // Within the second the error is not printed again; after it, it is.
    foreign.send(1500, 3);
    step();
    EXPECT_EQ(times_printed("WSAEMSGSIZE\n"), 1);
    game_clock += 1.0;
    foreign.send(1500, 1);
    step();
    EXPECT_EQ(times_printed("WSAEMSGSIZE\n"), 2);
    // A step takes at most its share off the socket: the server's datagram behind a
    // full share waits for the next step.
    foreign.send(1, NET_RECEIVE_PER_STEP);
    server->send_message(NET_MSG_TEXT, "next step\n");
    step();
    EXPECT_FALSE(printed("next step\n"));
    step();
    EXPECT_TRUE(printed("next step\n"));
}

// Every kind of datagram the client refuses or only reports, sent by the server in a
// flood of a few hundred within one second: each prints its line once, however many
// came (the socket layer's error for a datagram too long to take as well).
TEST_F(NetRaceEnv, AFloodOfAnyRefusedDatagramPrintsOneLineASecond)
{
    struct Row {
        const char *what;
        std::vector<uint8_t> datagram;
        const char *line;
    };
    // Race 1 is the test server's race: the packets below reach their handlers.
    std::vector<uint8_t> too_small = state_packet(1, 5010, 0, { { 0, 9, 5010, {} } });
    put32(too_small, 13, 0xFFFFFFFFu);
    std::vector<uint8_t> too_long(1500, 0);
    too_long[0] = 15;
    const Row rows[] = {
        { "states claiming more entries than came", too_small, "State packet too small\n" },
        { "a server tick beyond those the client counts", clock_packet(1, 0x80000000u, 0),
          "Server tick out of range\n" },
        { "server full", { 1 }, "Server is full\n" },
        { "longer than the receive buffer", too_long, "WSAEMSGSIZE\n" },
        { "kicked, again and again", { 16, 'G', 'o', 'n', 'e', '\n' }, "Gone\n" },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        start_running(quiet());
        con_clear();
        // 300 datagrams in 30 steps: under a second of game_clock, each step's share
        // taken whole.
        for (int i = 0; i < 30; i++) {
            for (int j = 0; j < 10; j++) server->send_raw(r.datagram);
            step();
        }
        int lines = 0;
        for (int i = 0; i < MESSAGE_LINES; i++) lines += con_line(i) && strcmp(con_line(i), r.line) == 0;
        EXPECT_EQ(lines, 1);
        net_reset_client();
    }
}

TEST_F(NetRaceEnv, FirstClocksBeyondTheTicksTheClientCountsNeverStartTheRace)
{
    for (uint32_t first : { 0x7FFFFFFFu, 0x80000000u }) {
        SCOPED_TRACE(first);
        TestServerConfig c = quiet(RACE_NO_SLOT);
        c.server_tick = first;
        connect(c);
        ASSERT_TRUE(reach(NET_RACE_STARTED));
        con_clear();
        for (int i = 0; i < 200; i++) {
            step();
            race_tick();
        }
        EXPECT_EQ(net_client.state, NET_RACE_STARTED);
        EXPECT_EQ(net_client.server_tick_estimate, 0);
        EXPECT_EQ(net_client.highest_server_tick, 0u);
        EXPECT_EQ(race.tick, 200);
        EXPECT_TRUE(printed("Server tick out of range\n"));
        net_reset_client();
    }
}

TEST_F(NetRaceEnv, ServerTicksTheClientCannotCountOnAreRefused)
{
    start_running(quiet());
    const uint32_t id = net_client.race_id;
    from_server(clock_packet(id, 5000, 4990));
    ASSERT_EQ(ping_ticks[3], 10);
    const auto a = moved(0, 1000);
    struct Row {
        const char *what;
        std::vector<uint8_t> packet;
        uint32_t highest;  // afterwards
    };
    const Row rows[] = {
        { "clock 0x7FFFFFFF", clock_packet(id, 0x7FFFFFFFu, 0), 5000 },
        { "clock INT32_MIN", clock_packet(id, 0x80000000u, 0), 5000 },
        { "a state at INT32_MIN", state_packet(id, 5100, 0, { { 0, 9, 0x80000000u, a } }), 5100 },
        { "a state at 0x7FFFFFFF", state_packet(id, 5200, 0, { { 0, 9, 0x7FFFFFFFu, a } }), 5200 },
        { "an echo ahead of the race tick", clock_packet(id, 5300, 0), 5300 },
        { "the clock going backwards", clock_packet(id, 4000, 0), 5300 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> p = r.packet;
        if (&r == &rows[4]) put32(p, 9, (uint32_t)race.tick + 10);
        const int32_t estimate = net_client.server_tick_estimate;
        const uint32_t highest = net_client.highest_server_tick;
        from_server(p);
        EXPECT_EQ(net_client.highest_server_tick, r.highest);
        EXPECT_EQ(net_client.server_tick_estimate, r.highest != highest ? (int32_t)r.highest : estimate);
        EXPECT_EQ(race_net.last_update_tick[0], 0);
        EXPECT_EQ(ping_ticks[3], 10);
        // The steps after it count on from sane ticks (UBSan stops the test otherwise).
        for (int i = 0; i < 4; i++) {
            step();
            race_tick();
        }
    }
    EXPECT_EQ(net_client.state, NET_RUNNING);
}

TEST_F(NetRaceEnv, FakeLagHoldsEachDatagramForItsDelay)
{
    start_running(quiet());
    command_line.fake_lag = 0.2f;
    con_clear();
    server->send_message(0, NET_MSG_TEXT, "late\n");
    await_datagram();
    const double sent = game_clock;
    // Taken from the socket at the next step; handled at the first step more than
    // 0.2 s past that.
    step();
    const double arrival = game_clock;
    EXPECT_FALSE(printed("late\n"));
    while (!printed("late\n")) {
        ASSERT_LT(game_clock, sent + 1.0);
        step();
    }
    EXPECT_GT(game_clock, arrival + 0.2);
    EXPECT_LE(game_clock, arrival + 0.2 + TICK_SECONDS + 1e-9);
}

TEST_F(NetRaceEnv, FullLossStillPassesTheTopRandomNumbers)
{
    start_running(quiet());
    command_line.fake_loss = 100;
    // Find seeds whose next number is above and below the 32700 threshold.
    uint32_t pass = 0, drop = 0;
    for (uint32_t seed = 1; !pass || !drop; seed++) {
        net_random15_seed(seed);
        const int32_t r = net_random15();
        if (r >= 32700 && !pass) pass = seed;
        if (r < 32700 && !drop) drop = seed;
    }
    con_clear();
    net_random15_seed(drop);
    server->send_message(0, NET_MSG_TEXT, "lost\n");
    await_datagram();
    step();
    net_random15_seed(pass);
    server->send_message(0, NET_MSG_TEXT, "kept\n");
    await_datagram();
    step();
    step();
    EXPECT_FALSE(printed("lost\n"));
    EXPECT_TRUE(printed("kept\n"));
}

TEST_F(NetRaceEnv, TwoLapRaceFinishesUnderLagAndLoss)
{
    command_line.fake_lag = 0.2f;
    command_line.fake_loss = 10;
    net_random15_seed(7);
    TestServerConfig c = config();
    c.own_gate = 0;
    c.laps = 2;
    start_running(c);
    const ScriptedRider rider = { 30.0f, 0, 0 };
    int32_t steps = 0;
    while (!race_final && steps < 128 * 400) {
        race_harness_control(&rider, race.bikes[3]);
        step();
        if (net_client.server_tick_estimate > 0) race_tick();
        steps++;
    }
    ASSERT_EQ(race_final, 1) << "next gate " << race_progress(race.bikes[3])->next_gate;
    step();
    EXPECT_EQ(race_progress(race.bikes[3])->finished, 1);
    EXPECT_EQ(net_client.state, NET_RUNNING);
    // Every gate passing was reported, the last one after the finish line.
    EXPECT_EQ(net_client.gates_reported, race_progress(race.bikes[3])->next_gate);
    EXPECT_NE(slurp("@results.txt").find(" |    2 | "), std::string::npos);
}

TEST_F(NetRaceEnv, OnlineDemoFramesComeFromTheHistory127TicksBack)
{
    setting_record.index = 1;
    TestServerConfig c = quiet();
    c.server_tick = 0;
    start_running(c);
    ASSERT_NE(demo_record_file, nullptr);
    // Race steps to tick 128; the history still holds the own states of ticks 0..127.
    for (;;) {
        race_tick();
        if (race.tick > RSTATE_DELAY_TICKS) break;
        step();
    }
    demo_record_stop();
    setting_record.index = 0;
    const std::string text = slurp(DEMO_DEFAULT_NAME);
    const RemoteRiderInfo &own = race_net.riders[3];
    const std::string header = "SK05 3 0 2 1700\ntracks/ring\ntcf250||||\n12\n" + std::string(own.bike) +
                               "|" + (own.riding_gear ? own.riding_gear : "") + "|" +
                               (own.bike_graphics ? own.bike_graphics : "") + "|" +
                               (own.wheel_graphics ? own.wheel_graphics : "") + "|" +
                               (own.helmet ? own.helmet : "") + "\n" + own.number + "\ntcf250||||\n7\n";
    ASSERT_EQ(text.substr(0, header.size()), header);
    // Frames written at ticks 127 and 128 hold ticks 0 and 1.
    ASSERT_EQ(text.size(), header.size() + 2 * 3 * RIDER_STATE_SIZE);
    const uint8_t *frames = (const uint8_t *)text.data() + header.size();
    for (int k = 0; k < 2; k++) {
        SCOPED_TRACE(k);
        const RiderStateHistory &h = rstate_history[3];
        int i = 0;
        while (i < RSTATE_HISTORY && h.ticks[i] != k) i++;
        ASSERT_LT(i, RSTATE_HISTORY);
        EXPECT_EQ(memcmp(frames + (k * 3 + 1) * RIDER_STATE_SIZE, h.states[i].bytes, RIDER_STATE_SIZE), 0);
    }
    // Anna never sent a state: at tick 127 her last update is under a second old, at
    // tick 128 it is a second, and her position and engine speed are zeroed.
    const uint8_t zero[9] = {};
    EXPECT_NE(memcmp(frames, zero, 9), 0);
    EXPECT_EQ(memcmp(frames + 3 * RIDER_STATE_SIZE, zero, 9), 0);
    EXPECT_EQ(frames[3 * RIDER_STATE_SIZE + 37] | frames[3 * RIDER_STATE_SIZE + 38], 0);
}

// Kicked, or dropped by the server, in the middle of a race: the connection ends, and
// the race the server started goes on as a local race with the rider on the ground,
// still known as the own rider (the HUD names the others only).
TEST_F(NetRaceEnv, AfterAKickOrTheServersDisconnectTheRaceGoesOnOnTheGround)
{
    for (bool kick : { true, false }) {
        SCOPED_TRACE(kick ? "kick" : "server's disconnect");
        start_running(quiet(1));
        auto above_ground = [] {
            const dReal *p = dBodyGetPosition(race.bikes[3]->bodies[BIKE_FRAME]);
            return (float)p[1] - terrain_height_at(terrain, (float)p[0], (float)p[2]);
        };
        for (int i = 0; i < 256; i++) {
            step();
            race_tick();
        }
        const float settled = above_ground();
        ASSERT_GT(settled, 0.0f);
        con_clear();
        if (kick)
            server->send_raw({ 16, 'G', 'o', 'o', 'd', 'b', 'y', 'e', '\n' });
        else
            server->send_raw({ 15 });
        await_datagram();
        ASSERT_TRUE(run_until([] {
            race_tick();
            return net_client.socket < 0;
        }));
        EXPECT_TRUE(printed(kick ? "Goodbye\n" : "Disconnected\n"));
        EXPECT_EQ(net_client.own_slot, RACE_NO_SLOT);
        // 13 s more of the local race.
        for (int i = 0; i < 13 * 128; i++) {
            game_clock += TICK_SECONDS;
            race_tick();
        }
        EXPECT_EQ(race_online, 1);
        EXPECT_EQ(race_net.own_slot, 3);
        EXPECT_EQ(race.kinds[3], RIDER_LOCAL);
        EXPECT_GT(above_ground(), settled - 1.0f);
        EXPECT_LT(above_ground(), settled + 1.0f);
    }
}

TEST_F(NetRaceEnv, ANewerRaceReplacesAPendingRestart)
{
    start_running(quiet());
    from_server({ 14, 2, 0, 0, 0 });
    EXPECT_EQ(net_client.state, NET_NEW_RACE);
    from_server({ 14, 3, 0, 0, 0 });
    EXPECT_EQ(net_client.race_id, 3u);
    from_server({ 14, 3, 0, 0, 0 });
    EXPECT_EQ(net_client.race_id, 3u);
    // The server moved on again before answering: its race 4 is taken.
    std::vector<uint8_t> info{ 4 };
    put32(info, 1, 4);
    put32(info, 5, 0);
    put32(info, 9, 2);
    put32(info, 13, 1700);
    info.insert(info.end(), ring_digest, ring_digest + 20);
    for (char ch : std::string("tracks/ring")) info.push_back((uint8_t)ch);
    from_server(info);
    EXPECT_EQ(net_client.state, NET_TRACK_KNOWN);
    EXPECT_EQ(net_client.race_id, 4u);
}

// The datagram: a new race with id 0xFFFFFFFF from the server's address, in
// race 1. It is no race the server can have moved on to, so the client races on:
// 15 s later it still sends its states of race 1 and takes the server's clocks.
TEST_F(NetRaceEnv, ANewRaceFarAheadOfTheRaceLeavesTheClientRacing)
{
    TestServerConfig c = config();
    c.own_gate = 1;
    start_running(c);
    std::vector<uint8_t> b{ 14 };
    put32(b, 1, 0xFFFFFFFFu);
    server->send_raw(b);
    await_datagram();
    const uint32_t highest = net_client.highest_server_tick;
    const size_t answered = server->states_answered();
    for (int i = 0; i < 15 * 128; i++) {
        server->advance(TestServer::TICK_NS);
        step();
        race_tick();
    }
    EXPECT_EQ(net_client.state, NET_RUNNING);
    EXPECT_EQ(net_client.race_id, 1u);
    EXPECT_TRUE(server->received(14).empty());
    EXPECT_GT(server->states_answered(), answered + 15 * 30);
    EXPECT_GT(net_client.highest_server_tick, highest + 15 * 120);
}

// Which announced ids start a new race: those less than 2^16 ahead of the current
// one, modulo 2^32 (a server counts its races on, and may wrap).
TEST_F(NetRaceEnv, ANewRaceIsTakenOnlyWithinAWindowAheadOfTheRace)
{
    struct Case {
        uint32_t current, announced;
        bool taken;
    };
    const Case cases[] = {
        { 1, 2, true },
        { 1, 0x10000, true },
        { 1, 0x10001, false },
        { 1, 1, false },
        { 1, 0, false },
        { 1, 0xFFFFFFFFu, false },
        { 1, 0x80000001u, false },
        { 0xFFFFFFF0u, 5, true },
        { 0xFFFFFFF0u, 0xFFFFFFEFu, false },
        { 0x7FFFFFFFu, 0x80000000u, true },
    };
    start_running(quiet());
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.current << " -> " << k.announced);
        net_client.state = NET_RUNNING;
        net_client.race_id = k.current;
        std::vector<uint8_t> b{ 14 };
        put32(b, 1, k.announced);
        from_server(b);
        EXPECT_EQ(net_client.state, k.taken ? NET_NEW_RACE : NET_RUNNING);
        EXPECT_EQ(net_client.race_id, k.taken ? k.announced : k.current);
    }
    net_reset_client();

    // The first race of a connection may have any id: a server whose count is about
    // to wrap gets its next race past 0xFFFFFFFF.
    TestServerConfig c = quiet();
    c.race_id = 0xFFFFFFFEu;
    start_running(c);
    server->announce_new_race(3);
    ASSERT_TRUE(reach(NET_NEW_RACE));
    ASSERT_TRUE(reach(NET_RUNNING));
    EXPECT_EQ(net_client.race_id, 3u);
}

// A new race the server announced (or that came from its address) and never sends:
// the client asks for it once a second, and after ten tries it leaves the server with
// one disconnect and a line naming it; the Multiplayer screen opens with the reason,
// 11 s after the announcement, and the local race goes on.
TEST_F(NetRaceEnv, ANewRaceThatNeverComesIsGivenUp)
{
    net_connect_failed = menu_multiplayer_connect_failed;
    menu_open(SCREEN_NONE);
    start_running(quiet());
    std::vector<uint8_t> b{ 14 };
    put32(b, 1, 2);  // the test server stays in race 1
    server->send_raw(b);
    await_datagram();
    step();
    ASSERT_EQ(net_client.state, NET_NEW_RACE);
    const double announced = game_clock;
    const std::string name = "127.0.0.1:" + std::to_string(server->port());
    EXPECT_TRUE(run_until(
        [] {
            race_tick();
            return net_client.socket < 0;
        },
        15 * 128));
    EXPECT_NEAR(game_clock - announced, 1.0 + (double)NET_RESTART_TRIES, 2 * TICK_SECONDS);
    EXPECT_EQ(server->received(14).size(), (size_t)NET_RESTART_TRIES);
    EXPECT_EQ(server->received(15).size(), 1u);
    EXPECT_EQ(std::string(net_connect_failure), "No new race from " + name);
    EXPECT_EQ(std::string(con_line(0)), "No new race from " + name + " (10 tries)\n");
    EXPECT_EQ(menu_screen, SCREEN_MULTIPLAYER);
    EXPECT_EQ(net_client.server_address_text, nullptr);
    const int32_t tick = race.tick;
    for (int i = 0; i < 128; i++) race_tick();
    EXPECT_EQ(race.tick, tick + 128);
    net_connect_failed = nullptr;
    menu_open(SCREEN_NONE);
}

// The datagram: a new race with the next id (current + 1) from the server's
// address, while the server goes on with its race, sending that race's states to
// everyone 32 times a second. The client asks for the new race (the states of race 1
// that come before it has asked twice may have been on their way), then takes the
// server's going on as the answer: one line, and it races on in race 1 for good,
// sending its states again; it never leaves the server.
TEST_F(NetRaceEnv, AStrayNewRaceWhileTheServerGoesOnWithItsRaceLeavesTheClientRacing)
{
    net_connect_failed = menu_multiplayer_connect_failed;
    menu_open(SCREEN_NONE);
    // The remote riders stand where the race put them (their states taken once it has).
    auto standing = std::make_shared<std::array<std::array<uint8_t, RIDER_STATE_SIZE>, MAX_RIDERS>>();
    TestServerConfig c = quiet();
    c.remote_slots = { 0, 5 };
    c.motion = [standing](uint32_t slot, uint32_t, uint8_t out[39]) {
        memcpy(out, (*standing)[slot].data(), RIDER_STATE_SIZE);
    };
    c.broadcast_ns = 4 * TestServer::TICK_NS;
    start_running(c);
    for (int32_t slot : { 0, 5 }) bike_pack_state(race.bikes[slot], (*standing)[slot].data());
    std::vector<uint8_t> b{ 14 };
    put32(b, 1, net_client.race_id + 1);
    server->send_raw(b);
    await_datagram();
    step();
    ASSERT_EQ(net_client.state, NET_NEW_RACE);
    const double announced = game_clock;
    double resumed = 0.0;
    for (int i = 0; i < 30 * 128; i++) {
        server->advance(TestServer::TICK_NS);
        step();
        race_tick();
        if (resumed == 0.0 && net_client.state == NET_RUNNING) resumed = game_clock;
        ASSERT_GE(net_client.socket, 0) << "left the server after " << game_clock - announced << " s";
    }
    EXPECT_EQ(net_client.state, NET_RUNNING);
    EXPECT_EQ(net_client.race_id, 1u);
    EXPECT_GT(resumed - announced, 1.5);
    EXPECT_LT(resumed - announced, 4.0);
    EXPECT_TRUE(server->received(15).empty());
    EXPECT_EQ(menu_screen, SCREEN_NONE);
    EXPECT_EQ(std::string(net_connect_failure), "");
    // One line says so; the restart acknowledgments stopped with it.
    int said = 0;
    for (int i = 0; i < 1000; i++)
        said += std::string(con_line(i)) == "Server went on with race 1: new race 2 not taken\n";
    EXPECT_EQ(said, 1);
    EXPECT_LE(server->received(14).size(), 4u);
    // Racing: the own states go out in race 1 again, and the server's states keep the
    // clock moving.
    const size_t states = server->received(11).size();
    const uint32_t highest = net_client.highest_server_tick;
    for (int i = 0; i < 128; i++) {
        server->advance(TestServer::TICK_NS);
        step();
        race_tick();
    }
    EXPECT_GE(server->received(11).size(), states + 30);
    EXPECT_EQ(server->received(11).back().u32(9), 1u);
    EXPECT_GE(net_client.highest_server_tick, highest + 120);
    net_connect_failed = nullptr;
}

TEST_F(NetRaceEnv, ARestartRequestLeadsToTheNextRace)
{
    start_running(quiet());
    net_send_chat("before the restart");
    uint8_t p[13];
    net_put_header(p, NET_PKT_RESTART);
    net_put_u32(p + 9, 1);
    ASSERT_EQ(udp_send(net_client.socket, p, sizeof p, &net_client.server_address), (int)sizeof p);
    server->wait_idle();
    ASSERT_TRUE(reach(NET_NEW_RACE));
    ASSERT_TRUE(reach(NET_RUNNING));
    EXPECT_EQ(net_client.race_id, 2u);
    EXPECT_EQ(race.tick, 5000);
    // The chat line of the first race went out and was answered.
    EXPECT_EQ(net_client.out_head, nullptr);
    EXPECT_FALSE(server->received(17).empty());
}

namespace {

long resident_kb()
{
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = -1;
    fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

// The soak, run by hand (--gtest_also_run_disabled_tests, best in a build without the
// sanitizers, whose quarantine hides the program's own memory use): a 10-minute online
// race against the test server with 40 remote riders circling the track, chat lines
// both ways every few seconds, as fast as the machine goes. It prints the resident
// size at the start and the end; the client must keep up with the server all along.
TEST_F(NetRaceEnv, DISABLED_SoakTenMinutesWithFortyRemoteRiders)
{
    auto base = std::make_shared<std::array<std::array<uint8_t, RIDER_STATE_SIZE>, MAX_RIDERS>>();
    TestServerConfig c = config();
    c.own_gate = 0;
    c.time_limit = 10 * 60 * 128;
    c.laps = 1;
    c.keep_received = false;  // the server's own log would grow with every packet
    for (uint32_t s = 0; s <= 40; s++) {
        if (s == 3) continue;
        c.remote_slots.push_back(s);
        c.riders.push_back({ s, "tcf250\n" + std::to_string(s + 10) + "\nRider " + std::to_string(s) });
    }
    const double world = 1024.0;
    c.motion = [base, world](uint32_t slot, uint32_t tick, uint8_t out[39]) {
        memcpy(out, (*base)[slot].data(), RIDER_STATE_SIZE);
        const double radius = 120.0 + 1.5 * slot, w = 20.0 / radius;
        const double a = w * tick * TICK_SECONDS + slot * 0.15;
        const uint32_t x = (uint32_t)((512.0 + radius * std::cos(a)) / world * 16777215.0);
        const uint32_t z = (uint32_t)((512.0 + radius * std::sin(a)) / world * 16777215.0);
        out[0] = (uint8_t)x, out[1] = (uint8_t)(x >> 8), out[2] = (uint8_t)(x >> 16);
        out[6] = (uint8_t)z, out[7] = (uint8_t)(z >> 8), out[8] = (uint8_t)(z >> 16);
    };
    server = std::make_unique<TestServer>(c);
    address = server->address();
    net_client.server_address_text = address.c_str();
    ASSERT_TRUE(reach(NET_RACE_STARTED));
    for (uint32_t s : c.remote_slots) {
        ASSERT_NE(race.bikes[s], nullptr) << s;
        bike_pack_state(race.bikes[s], (*base)[s].data());
    }
    ASSERT_TRUE(reach(NET_RUNNING));

    const ScriptedRider rider = { 24.0f, 0, 0 };
    const int32_t start_tick = race.tick, ticks = 10 * 60 * 128;
    const long rss_start = resident_kb();
    long rss_mid = 0;
    int32_t worst_lag = 0;
    while (race.tick < start_tick + ticks) {
        if (race.tick % 640 == 0) {
            net_send_chat("lap talk");
            server->send_message(NET_MSG_TEXT, "server says hi\n");
        }
        if (race.tick == start_tick + ticks / 2) rss_mid = resident_kb();
        race_harness_control(&rider, race.bikes[3]);
        server->advance(TestServer::TICK_NS);
        step();
        ASSERT_GT(net_client.server_tick_estimate, 0);
        const int32_t lag = net_client.server_tick_estimate - race.tick;
        worst_lag = lag > worst_lag ? lag : worst_lag;
        race_tick();
    }
    const long rss_end = resident_kb();
    printf(
        "soak: %d ticks, %zu state packets answered, resident %ld kB at the start, %ld kB half-way, "
        "%ld kB at the end; worst estimate lead %d ticks\n",
        ticks, server->states_answered(), rss_start, rss_mid, rss_end, worst_lag);
    EXPECT_GE(server->states_answered(), (size_t)(ticks / 4 - 2));
    EXPECT_LE(worst_lag, 8);
    EXPECT_EQ(net_client.out_head, nullptr);
    EXPECT_EQ(net_client.in_count, 0);
    for (uint32_t s : c.remote_slots) EXPECT_GE(race_net.last_update_tick[s], race.tick - 8) << s;
}
