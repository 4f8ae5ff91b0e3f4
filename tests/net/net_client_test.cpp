// The race-server client against our test server over loopback sockets: the connect
// sequence to a running race on the server's track with its lineup, the password
// check and kick, refused tracks, the rider information order, new races, the send
// timing, and datagrams that must change nothing. Every step waits for the server to
// have answered (TestServer::wait_idle), so nothing here depends on timing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>

#include "net/net.h"
#include "race/race_env.h"
#include "terrain/terrain.h"
#include "net_env.h"
#include "test_server.h"
#include "util/con.h"
#include "util/str.h"

namespace {

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> head, size_t length = 0)
{
    std::vector<uint8_t> b(head);
    if (b.size() < length) b.resize(length, 0);
    return b;
}

void put32(std::vector<uint8_t> &b, size_t offset, uint32_t v)
{
    if (b.size() < offset + 4) b.resize(offset + 4);
    for (int i = 0; i < 4; i++) b[offset + i] = (uint8_t)(v >> (8 * i));
}

// The client fields that tell its state (everything but the send timer).
struct ClientView {
    int32_t socket, state, own_slot, own_start_gate, last_rider_slot, laps, time_limit, gate_drop_tick;
    uint32_t cookie, race_id;
    const char *address, *server_track;
    bool operator==(const ClientView &) const = default;
};
ClientView view()
{
    const NetClient &c = net_client;
    return {
        c.socket,     c.state,          c.own_slot, c.own_start_gate, c.last_rider_slot,     c.laps,
        c.time_limit, c.gate_drop_tick, c.cookie,   c.race_id,        c.server_address_text, c.server_track
    };
}

}  // namespace

TEST_F(NetClientEnv, ConnectsAndStartsTheServersRaceWithItsLineup)
{
    TestServerConfig c = config();
    c.slot = 3;
    c.own_gate = 1;
    c.riders = { { 0, "tcf250||||\n12\nAnna" }, { 5, "vk250f(2008)\n7\nBo" } };
    connect(c);
    ASSERT_TRUE(reach(NET_RUNNING));

    // Hello: 13 bytes, no password, client version 15.
    const std::vector<TestPacket> hello = server->received(0);
    ASSERT_FALSE(hello.empty());
    ASSERT_EQ(hello[0].bytes.size(), 13u);
    EXPECT_EQ(hello[0].bytes[1], 0);
    EXPECT_EQ(hello[0].u32(1) >> 8, 0u);
    EXPECT_EQ(hello[0].u32(5), 0u);
    EXPECT_EQ(hello[0].u32(9), 15u);
    // Client information: slot, cookie, no proof, the settings' rider text.
    const std::vector<TestPacket> info = server->received(3);
    ASSERT_EQ(info.size(), 1u);
    const std::string text = "450pxf(2011)||||\n999\nRider";
    ASSERT_EQ(info[0].bytes.size(), 41 + text.size());
    EXPECT_EQ(info[0].u32(1), 3u);
    EXPECT_EQ(info[0].u32(5), c.cookie);
    for (size_t i = 9; i < 41; i++) EXPECT_EQ(info[0].bytes[i], 0) << i;
    EXPECT_EQ(server->client_text(), text);
    // The acknowledgments carry slot, cookie and race id; the rider one the last slot.
    for (uint8_t type : { 5, 7, 9 }) {
        const std::vector<TestPacket> acks = server->received(type);
        ASSERT_FALSE(acks.empty()) << (int)type;
        EXPECT_EQ(acks[0].bytes.size(), type == 7 ? 17u : 13u);
        EXPECT_EQ(acks[0].u32(1), 3u);
        EXPECT_EQ(acks[0].u32(5), c.cookie);
        EXPECT_EQ(acks[0].u32(9), 1u);
    }
    EXPECT_EQ(server->received(7).back().u32(13), 5u);

    // The local race: the server's track, gate drop, laps and riders.
    ASSERT_NE(track_dir, nullptr);
    EXPECT_STREQ(track_dir, "tracks/ring");
    EXPECT_EQ(race_online, 1);
    EXPECT_EQ(terrain->locked, 1);
    EXPECT_EQ(race.drop_tick, 1700);
    EXPECT_EQ(race.laps, 2);
    EXPECT_EQ(race.time_limit, 0);
    EXPECT_EQ(race_net.own_slot, 3);
    EXPECT_EQ(race_net.own_start_gate, 1);
    EXPECT_EQ(riders_present(), 3);
    ASSERT_NE(race.bikes[3], nullptr);
    ASSERT_NE(race.bikes[0], nullptr);
    ASSERT_NE(race.bikes[5], nullptr);
    EXPECT_EQ(race.kinds[3], RIDER_LOCAL);
    EXPECT_EQ(race.kinds[0], RIDER_EXTERNAL);
    EXPECT_EQ(race.kinds[5], RIDER_EXTERNAL);
    EXPECT_EQ(viewed_slot, 3);
    EXPECT_STREQ(bike_get_model_name(race.bikes[3]), "450pxf(2011)");
    EXPECT_STREQ(bike_get_model_name(race.bikes[0]), "tcf250(2008)");
    EXPECT_STREQ(bike_get_number(race.bikes[0]), "12");
    EXPECT_STREQ(bike_get_model_name(race.bikes[5]), "vk250f(2008)");
    EXPECT_STREQ(race_net.riders[5].name, "Bo");
    EXPECT_EQ(server_lineup[3], LINEUP_PLAYER);
    EXPECT_EQ(server_lineup[0], LINEUP_REMOTE);
    EXPECT_TRUE(printed("Contacting server\n"));
    EXPECT_TRUE(printed("Sending client info\n"));
    EXPECT_TRUE(printed("Sending track acknowledgment\n"));
    EXPECT_TRUE(printed("Sending bike acknowledgment 5\n"));
    EXPECT_TRUE(printed("2 laps"));

    // Leaving at once: one disconnect packet, then the client is reset.
    net_drop_connection();
    server->wait_idle();
    EXPECT_TRUE(printed("Disconnecting\n"));
    const std::vector<TestPacket> bye = server->received(15);
    ASSERT_EQ(bye.size(), 1u);
    EXPECT_EQ(bye[0].bytes.size(), 9u);
    EXPECT_EQ(bye[0].u32(1), 3u);
    EXPECT_EQ(net_client.socket, -1);
    EXPECT_EQ(net_client.server_address_text, nullptr);
    EXPECT_EQ(net_client.own_slot, RACE_NO_SLOT);
}

TEST_F(NetClientEnv, PasswordProofAdmitsOrGetsKicked)
{
    struct Case {
        const char *server_password;
        const char *client_password;
        bool admitted;
    };
    const Case cases[] = {
        { "secret", "secret", true },
        { "secret", "guess", false },
        { "secret", nullptr, false },
        { "", "", true },  // an empty password still counts: the proof digests the cookie alone
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.server_password) + " / " +
                     (k.client_password ? k.client_password : "(none)"));
        net_reset_client();
        con_clear();
        TestServerConfig c = config();
        c.password = k.server_password;
        c.kick_text = "Wrong password %s%n%x\n";
        connect(c, k.client_password);
        ASSERT_TRUE(run_until([] { return net_client.state >= NET_TRACK_KNOWN; }));

        EXPECT_EQ(server->received(0)[0].bytes[1], k.client_password ? 1 : 0);
        const TestPacket info = server->received(3)[0];
        uint8_t want[4] = {};
        if (k.client_password) TestServer::proof(k.client_password, c.cookie, want);
        EXPECT_EQ(memcmp(info.bytes.data() + 9, want, 4), 0);
        if (k.admitted) {
            EXPECT_NE(net_client.state, NET_DISCONNECTING);
            continue;
        }
        // Kicked: the text printed as it came, then goodbyes until the server answers.
        EXPECT_EQ(net_client.state, NET_DISCONNECTING);
        EXPECT_TRUE(printed("Wrong password %s%n%x\n"));
        ASSERT_TRUE(run_until([] { return net_client.socket < 0; }));
        EXPECT_TRUE(printed("Disconnecting\n"));
        EXPECT_TRUE(printed("Disconnected\n"));
        EXPECT_EQ(net_client.server_address_text, nullptr);
        EXPECT_EQ(track_dir, nullptr);
    }
}

TEST_F(NetClientEnv, TrackMissingOrModifiedIsRefused)
{
    struct Case {
        const char *track;
        bool digest_differs;
        const char *message;
    };
    const Case cases[] = {
        { "tracks/Ring", false, "Can't find track 'tracks/Ring'\n" },  // letter case counts
        { "tracks/none", false, "Can't find track 'tracks/none'\n" },
        { "tracks/../tracks/ring", false, "Can't find track 'tracks/../tracks/ring'\n" },
        { "tracks/ring", true, "Client track modified - does not match server's track (tracks/ring)\n" },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.track);
        net_reset_client();
        con_clear();
        TestServerConfig c = config();
        c.track = k.track;
        if (k.digest_differs) c.digest[19] ^= 1;
        connect(c);
        ASSERT_TRUE(reach(NET_DISCONNECTING));
        EXPECT_TRUE(printed(k.message));
        // A modified track was loaded for the race, which stays; a missing one never.
        EXPECT_EQ(track_dir != nullptr, k.digest_differs);
        ASSERT_TRUE(run_until([] { return net_client.socket < 0; }));
    }
}

TEST_F(NetClientEnv, RaceSettingsBeyondTheTicksTheClientCountsAreRefused)
{
    struct Case {
        int32_t time_limit, laps, drop;
    };
    const Case cases[] = {
        { INT32_MIN, 2, 1700 }, { NET_TICK_LIMIT + 1, 2, 1700 },
        { 0, INT32_MAX, 1700 }, { 0, -1, 1700 },
        { 0, 2, INT32_MIN },    { 0, 2, INT32_MAX },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(::testing::Message() << k.time_limit << " " << k.laps << " " << k.drop);
        net_reset_client();
        con_clear();
        TestServerConfig c = config();
        c.time_limit = k.time_limit, c.laps = k.laps, c.gate_drop_tick = k.drop;
        connect(c);
        ASSERT_TRUE(reach(NET_DISCONNECTING));
        EXPECT_TRUE(printed("Server's race settings out of range\n"));
        EXPECT_EQ(net_client.laps, 0);
        EXPECT_EQ(net_client.time_limit, 0);
        EXPECT_EQ(net_client.gate_drop_tick, 0);
        EXPECT_EQ(track_dir, nullptr);
    }
    // The largest the client takes.
    net_reset_client();
    TestServerConfig c = config();
    c.time_limit = c.gate_drop_tick = NET_TICK_LIMIT;
    connect(c);
    ASSERT_TRUE(reach(NET_RACE_STARTED));
    EXPECT_EQ(race.time_limit, NET_TICK_LIMIT);
}

TEST_F(NetClientEnv, RiderInformationForSlots3_7_5TakesThreeAndSeven)
{
    TestServerConfig c = config();
    c.slot = 1;
    c.riders = { { 3, "tcf450(2011)\n3\nC" }, { 7, "tcf450(2011)\n7\nG" }, { 5, "tcf450(2011)\n5\nE" } };
    connect(c);
    ASSERT_TRUE(reach(NET_RUNNING));
    EXPECT_EQ(server->received(7).back().u32(13), 7u);
    EXPECT_EQ(server_lineup[3], LINEUP_REMOTE);
    EXPECT_EQ(server_lineup[7], LINEUP_REMOTE);
    EXPECT_EQ(server_lineup[5], LINEUP_EMPTY);
    EXPECT_EQ(server_lineup[1], LINEUP_PLAYER);
    EXPECT_NE(race.bikes[3], nullptr);
    EXPECT_NE(race.bikes[7], nullptr);
    EXPECT_EQ(race.bikes[5], nullptr);
    EXPECT_STREQ(race_net.riders[5].bike, "");
}

TEST_F(NetClientEnv, OnlyAGreaterRaceIdStartsANewRace)
{
    connect(config());
    ASSERT_TRUE(reach(NET_RUNNING));
    for (uint32_t id : { 0u, 1u }) {
        std::vector<uint8_t> b = bytes({ 14 });
        put32(b, 1, id);
        server->send_raw(b);
        await_datagram();
        net_receive();
        EXPECT_EQ(net_client.state, NET_RUNNING) << id;
        EXPECT_EQ(net_client.race_id, 1u);
    }
    server->announce_new_race(2);
    ASSERT_TRUE(reach(NET_NEW_RACE));
    EXPECT_EQ(net_client.race_id, 2u);
    ASSERT_TRUE(reach(NET_RUNNING));
    EXPECT_TRUE(printed("Sending restart\n"));
    EXPECT_EQ(server->received(14).back().u32(9), 2u);
    EXPECT_EQ(server->received(9).back().u32(9), 2u);
}

TEST_F(NetClientEnv, HelloEverySecondAndClientInfoRightAfterTheWelcome)
{
    TestServerConfig c = config();
    c.full = true;
    connect(c);
    step();  // opens the socket and says hello in the same step
    EXPECT_GE(net_client.socket, 0);
    server->wait_received(1);
    EXPECT_EQ(server->received(0).size(), 1u);
    EXPECT_TRUE(printed("Contacting server\n"));
    await_datagram();
    for (int i = 0; i < 127; i++) step();
    EXPECT_EQ(server->received(0).size(), 1u);
    EXPECT_TRUE(printed("Server is full\n"));
    step();  // one second of game time after the first
    server->wait_received(2);
    EXPECT_EQ(server->received(0).size(), 2u);
    EXPECT_EQ(net_client.state, NET_CONTACTING);

    // Welcomes naming no slot are dropped; the next step after a good one sends the
    // client information.
    for (uint32_t slot : { 0xFFFFFFFFu, 160u, 0x80000000u }) {
        std::vector<uint8_t> w = bytes({ 2 });
        put32(w, 1, slot);
        put32(w, 5, 77);
        put32(w, 9, 6);
        server->send_raw(w);
        await_datagram();
        step();
        EXPECT_EQ(net_client.state, NET_CONTACTING) << slot;
        EXPECT_EQ(net_client.own_slot, RACE_NO_SLOT);
    }
    std::vector<uint8_t> w = bytes({ 2 });
    put32(w, 1, 159);
    put32(w, 5, 77);
    put32(w, 9, 6);
    server->send_raw(w);
    await_datagram();
    const size_t before_info = server->received().size();
    step();
    EXPECT_EQ(net_client.state, NET_WELCOMED);
    server->wait_received(before_info + 1);
    EXPECT_EQ(net_client.own_slot, 159);
    EXPECT_EQ(net_client.cookie, 77u);
    EXPECT_EQ(server->received(3).size(), 1u);
    EXPECT_EQ(server->received(3)[0].u32(1), 159u);
    EXPECT_EQ(server->received(3)[0].u32(5), 77u);

    // Without a server address the client does nothing, its socket open or not.
    const size_t sent = server->received().size();
    net_client.server_address_text = nullptr;
    for (int i = 0; i < 300; i++) step();
    EXPECT_EQ(server->received().size(), sent);
    EXPECT_EQ(net_client.state, NET_WELCOMED);
    EXPECT_GE(net_client.socket, 0);
}

// A server that answers, if only to say it is full, is tried for as long as it does;
// the tries are counted from its last answer, and the ten after it end the attempt:
// one line with the address and the count, the client reset, the menus told once.
TEST_F(NetClientEnv, AnAnsweringServerIsTriedOnASilentOneIsGivenUp)
{
    static int failed_calls;
    failed_calls = 0;
    net_connect_failed = [] { failed_calls++; };
    auto count = [](const char *text) {
        int n = 0;
        for (int i = 0; i < 1000; i++) n += strcmp(con_line(i), text) == 0;
        return n;
    };
    net_client.server_address_text = "127.0.0.1:9";  // nothing there answers
    int32_t steps = 0;
    auto tick = [&] {
        game_clock += TICK_SECONDS;
        net_tick();
        steps++;
    };
    // 30 s with a "server full" half-way between the hellos.
    while (steps < 30 * 128) {
        tick();
        if (steps % 128 == 64) from_server({ 1 });
    }
    EXPECT_GE(net_client.socket, 0);
    EXPECT_EQ(net_client.state, NET_CONTACTING);
    EXPECT_EQ(failed_calls, 0);
    EXPECT_EQ(net_client.hellos_sent, 30);
    EXPECT_EQ(count("Contacting server\n"), NET_CONTACT_TRIES_LOGGED);

    // Silent from the last answer (step 3776) on: hellos at steps 3841 ... 4993, the
    // give-up when the next one is due.
    while (net_client.socket >= 0 && steps < 60 * 128) tick();
    EXPECT_EQ(steps, 1 + (30 + NET_CONTACT_TRIES) * 128);
    EXPECT_EQ(failed_calls, 1);
    EXPECT_EQ(net_client.server_address_text, nullptr);
    EXPECT_STREQ(net_connect_failure, "No answer from 127.0.0.1:9");
    EXPECT_STREQ(con_line(0), "No answer from 127.0.0.1:9 (10 tries)\n");
    EXPECT_EQ(count("Contacting server\n"), NET_CONTACT_TRIES_LOGGED);
    for (int i = 0; i < 10 * 128; i++) tick();
    EXPECT_EQ(failed_calls, 1);
    net_connect_failed = nullptr;
}

// The server: it answers every hello with a welcome naming slot 160, which
// the client cannot take, and between the hellos come a welcome too short for its
// fields, a clock and a datagram of no known type, all from its address. None of that
// answers the hellos: the client gives up after ten of them, well within 15 s of game
// time, with the line naming the server, and it has said once for each reason why it
// refused the welcomes.
TEST_F(NetClientEnv, AServerThatOnlySendsWelcomesTheClientCannotTakeIsGivenUp)
{
    TestServerConfig c = config();
    c.slot = 160;
    connect(c);
    const double start = game_clock;
    int steps = 0;
    const bool gave_up = run_until(
        [&] {
            if (net_client.socket < 0) return true;
            if (++steps % 40 == 0) {
                std::vector<uint8_t> clock = bytes({ 10 });
                put32(clock, 1, 1);
                put32(clock, 5, 5000);
                put32(clock, 9, 0);
                for (const std::vector<uint8_t> &b :
                     { bytes({ 2, 1, 0, 0, 0, 9 }), clock, bytes({ 99 }, 13) })
                    server->send_raw(b);
                await_datagram();
            }
            return false;
        },
        15 * 128);
    ASSERT_TRUE(gave_up);
    EXPECT_LT(game_clock - start, 15.0);
    EXPECT_EQ(server->received(0).size(), (size_t)NET_CONTACT_TRIES);
    EXPECT_EQ(net_client.server_address_text, nullptr);
    const std::string name = "127.0.0.1:" + std::to_string(server->port());
    EXPECT_EQ(std::string(net_connect_failure), "No answer from " + name);
    EXPECT_EQ(std::string(con_line(0)), "No answer from " + name + " (10 tries)\n");
    auto count = [](const char *text) {
        int n = 0;
        for (int i = 0; i < 1000; i++) n += strcmp(con_line(i), text) == 0;
        return n;
    };
    EXPECT_EQ(count("Server's welcome refused: slot 160 is not one of 0..159\n"), 1);
    EXPECT_EQ(count("Server's welcome refused: too short\n"), 1);

    // The reasons are said once a connection: the next attempt says them again.
    con_clear();
    connect(c);
    EXPECT_TRUE(run_until([] { return net_client.hellos_sent >= 2; }));
    server->send_raw(bytes({ 2, 1, 0 }));
    await_datagram();
    step();
    EXPECT_EQ(count("Server's welcome refused: slot 160 is not one of 0..159\n"), 1);
    EXPECT_EQ(count("Server's welcome refused: too short\n"), 1);
}

TEST_F(NetClientEnv, OtherProtocolVersionDisconnects)
{
    TestServerConfig c = config();
    c.protocol = 5;
    connect(c);
    ASSERT_TRUE(reach(NET_DISCONNECTING));
    EXPECT_TRUE(printed("Server version does not match client version\n"));
}

TEST_F(NetClientEnv, GarbageShortForeignAndOversizedDatagramsChangeNothing)
{
    connect(config());
    ASSERT_TRUE(reach(NET_RUNNING));
    const ClientView before = view();
    const std::vector<uint8_t> lineup(server_lineup, server_lineup + MAX_RIDERS);

    std::vector<std::vector<uint8_t>> junk;
    // Every type one byte shorter than its fields, and the empty datagram.
    const size_t need[19] = { 1, 1, 13, 1, 37, 1, 9, 1, 9, 1, 13, 17, 1, 5, 5, 1, 1, 6, 5 };
    junk.push_back({});
    for (uint8_t t = 0; t < 19; t++)
        if (need[t] > 1) junk.push_back(bytes({ t }, need[t] - 1));
    // Types the client does not take, and type bytes that read negative.
    for (uint8_t t : { 0, 3, 5, 7, 9, 12, 19, 100, 128, 200, 255 }) junk.push_back(bytes({ t }, 64));
    // Right shape, wrong moment or race: another race's clock, an old race id.
    std::vector<uint8_t> clock = bytes({ 10 }, 13);
    put32(clock, 1, 9);
    junk.push_back(clock);
    std::vector<uint8_t> rider = bytes({ 6 }, 20);
    put32(rider, 1, 1);
    put32(rider, 5, 2);
    junk.push_back(rider);
    for (const auto &b : junk) server->send_raw(b);
    // Too long for the receive buffer, even a disconnect.
    server->send_raw(bytes({ 15 }, 1500));
    // A server full in the middle of a race is only printed.
    server->send_raw({ 1 });
    // Every datagram is read once the last one has been (it may still be on its way).
    for (int i = 0; i < 1000 && !printed("Server is full\n"); i++) {
        await_datagram();
        net_receive();
    }
    EXPECT_TRUE(printed("WSAEMSGSIZE\n"));
    EXPECT_TRUE(printed("Server is full\n"));

    // From any sender but the server: a kick, a disconnect, a new race.
    const int foreign = udp_open();
    ASSERT_GE(foreign, 0);
    sockaddr_in own{};
    socklen_t n = sizeof own;
    ASSERT_EQ(getsockname(net_client.socket, (sockaddr *)&own, &n), 0);
    UdpAddress to;
    ASSERT_TRUE(udp_resolve(&to, ("127.0.0.1:" + std::to_string(ntohs(own.sin_port))).c_str(), 1));
    std::vector<uint8_t> new_race = bytes({ 14 });
    put32(new_race, 1, 99);
    for (const auto &b : { bytes({ 16, 'x' }), bytes({ 15 }), new_race })
        ASSERT_EQ(udp_send(foreign, b.data(), (int32_t)b.size(), &to), (int)b.size());
    // Then one from the server behind them: once it is taken, so were the others
    // (a second later, as "Server is full" is said at most once a second).
    game_clock += 1.0;
    server->send_raw({ 1 });
    con_clear();
    for (int i = 0; i < 1000 && !printed("Server is full\n"); i++) {
        await_datagram();
        net_receive();
    }
    udp_close(foreign);

    EXPECT_TRUE(view() == before);
    EXPECT_EQ(std::vector<uint8_t>(server_lineup, server_lineup + MAX_RIDERS), lineup);
    EXPECT_FALSE(printed("x"));
    EXPECT_FALSE(printed("Disconnected\n"));
}

// A full server says so with every datagram: a flood of them prints one line a second,
// and so does a second kind of flood in between.
TEST_F(NetClientEnv, AFloodOfServerFullPrintsALineASecond)
{
    TestServerConfig c = config();
    c.full = true;
    connect(c);
    step();
    auto count = [](const char *text) {
        int n = 0;
        for (int i = 0; i < 1000; i++) n += con_line(i) && strcmp(con_line(i), text) == 0;
        return n;
    };
    game_clock += 1.0;
    con_clear();
    for (int i = 0; i < 5000; i++) {
        from_server({ 1 });
        net_print_repeated("WSAECONNRESET\n");
    }
    EXPECT_EQ(count("Server is full\n"), 1);
    EXPECT_EQ(count("WSAECONNRESET\n"), 1);
    game_clock += 0.5;
    from_server({ 1 });
    EXPECT_EQ(count("Server is full\n"), 1);
    game_clock += 0.5;
    from_server({ 1 });
    EXPECT_EQ(count("Server is full\n"), 2);
    EXPECT_EQ(net_client.state, NET_CONTACTING);
}

// Slots and start gates are unsigned on the wire: a "negative" one is out of range.
TEST_F(NetClientEnv, SlotsAndStartGatesOutOfRangeAreDropped)
{
    net_client.server_address_text = "127.0.0.1:9";
    ASSERT_TRUE(udp_resolve(&net_client.server_address, net_client.server_address_text, 1));
    net_client.state = NET_TRACK_KNOWN;
    net_client.own_slot = 2;
    net_client.race_id = 4;
    net_client.server_track = str_intern("tracks/ring");
    net_client.last_rider_slot = RACE_NO_SLOT;
    for (uint32_t slot : { 0xFFFFFFFFu, 0xFFFFFF9Cu, 160u, 1000u }) {
        std::vector<uint8_t> b = bytes({ 6 });
        put32(b, 1, 4);
        put32(b, 5, slot);
        b.insert(b.end(), { 'x', '\n', '1', '\n', 'y' });
        from_server(b);
        EXPECT_EQ(net_client.state, NET_TRACK_KNOWN) << slot;
        EXPECT_EQ(net_client.last_rider_slot, RACE_NO_SLOT);
    }
    for (uint32_t gate : { 0xFFFFFFFBu, 161u, 0x80000000u }) {
        std::vector<uint8_t> b = bytes({ 8 });
        put32(b, 1, 4);
        put32(b, 5, gate);
        from_server(b);
        EXPECT_EQ(net_client.state, NET_TRACK_KNOWN) << gate;
        EXPECT_EQ(race_online, 0);
    }
    std::vector<uint8_t> ok = bytes({ 6 });
    put32(ok, 1, 4);
    put32(ok, 5, 159);
    from_server(ok);
    EXPECT_EQ(net_client.state, NET_RIDERS_KNOWN);
    EXPECT_EQ(net_client.last_rider_slot, 159);
}

TEST_F(NetClientEnv, RiderTextsTakeOnlyInstalledVariants)
{
    for (const char *f : { "textures/rider_body-red.png", "textures/rider_body-red_norm.png",
                           "textures/rider_head-blue.png", "wheels-gold.png", "bikes/tcf250-acme.png" })
        put(data, f, "png");
    vfs_reset_for_test();

    // The full form: every field; the number cut to three characters.
    net_parse_rider_info(9,
                         "tcf250|@textures/rider_body-red.png|@bikes/tcf250-acme.png|@wheels-gold.png|"
                         "@textures/rider_head-blue.png\n1234\nAnna\nrest");
    const RemoteRiderInfo &r = race_net.riders[9];
    EXPECT_STREQ(r.bike, "tcf250");
    EXPECT_STREQ(r.riding_gear, "@textures/rider_body-red.png");
    EXPECT_STREQ(r.bike_graphics, "@bikes/tcf250-acme.png");
    EXPECT_STREQ(r.wheel_graphics, "@wheels-gold.png");
    EXPECT_STREQ(r.helmet, "@textures/rider_head-blue.png");
    EXPECT_STREQ(r.number, "123");
    EXPECT_STREQ(r.name, "Anna");

    // Names that are not an installed variant of their kind are the default.
    struct Case {
        const char *text;
    };
    const Case refused[] = {
        { "tcf250|@textures/rider_head-blue.png|x|y|@textures/rider_body-red.png" },  // wrong kinds
        { "tcf250|@textures/rider_body-red_norm.png|@../../etc/tcf250-x.png||" },     // a map; outside
        { "tcf250|textures/rider_body-red.png|@bikes/tcf250-none.png|@/wheels-gold.png|@textures/"
          "rider_head-blue.PNG" },
        { "vk450f(2011)||@bikes/tcf250-acme.png||" },  // another bike's
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.text);
        race_net.riders[9] = RemoteRiderInfo{};
        net_parse_rider_info(9, c.text);
        EXPECT_EQ(r.riding_gear, nullptr);
        EXPECT_EQ(r.bike_graphics, nullptr);
        EXPECT_EQ(r.wheel_graphics, nullptr);
        EXPECT_EQ(r.helmet, nullptr);
    }

    // One line without "|" sets only the bike; one line feed adds the number.
    race_net.riders[9] = RemoteRiderInfo{};
    net_parse_rider_info(9, "gy250f");
    EXPECT_STREQ(r.bike, "gy250f");
    EXPECT_EQ(r.riding_gear, nullptr);
    EXPECT_STREQ(r.number, "");
    EXPECT_STREQ(r.name, "");
    net_parse_rider_info(9, "sm250(2008)\n42");
    EXPECT_STREQ(r.bike, "sm250(2008)");
    EXPECT_STREQ(r.number, "42");
    EXPECT_STREQ(r.name, "");
}

// Every race of a server brings each rider's texts again, new ones when it likes: they
// are kept in the rider's record, and the intern table (which lives for the whole run)
// takes none of them, refused textures included. Long texts are cut to the record.
TEST_F(NetClientEnv, RiderTextsStayInTheRidersRecord)
{
    put(data, "textures/rider_body-red.png", "png");
    vfs_reset_for_test();
    net_parse_rider_info(0, "tcf250|@textures/rider_body-red.png||\n1\nA");
    const int32_t interned = str_intern_count();
    for (int round = 0; round < 24; round++)
        for (int32_t slot = 0; slot < MAX_RIDERS; slot++) {
            const std::string tag = std::to_string(round) + "-" + std::to_string(slot);
            net_parse_rider_info(slot, ("bike" + tag + "|@textures/rider_body-red.png|@bikes/x" + tag +
                                        ".png|@wheels-" + tag + ".png|@textures/rider_head-" + tag +
                                        ".png\n" + tag + "\nRider " + tag)
                                           .c_str());
        }
    EXPECT_EQ(str_intern_count(), interned);
    const RemoteRiderInfo &r = race_net.riders[159];
    EXPECT_STREQ(r.bike, "bike23-159");
    EXPECT_STREQ(r.name, "Rider 23-159");
    EXPECT_STREQ(r.number, "23-");
    EXPECT_STREQ(r.riding_gear, "@textures/rider_body-red.png");
    EXPECT_EQ(r.helmet, nullptr);

    const std::string long_bike(500, 'b'), long_name(900, 'n');
    net_parse_rider_info(7, (long_bike + "\n1\n" + long_name).c_str());
    EXPECT_EQ(std::string(race_net.riders[7].bike), long_bike.substr(0, RACE_RIDER_BIKE_MAX));
    EXPECT_EQ(std::string(race_net.riders[7].name), long_name.substr(0, RACE_RIDER_NAME_MAX));
    EXPECT_EQ(str_intern_count(), interned);
}

TEST_F(NetClientEnv, OwnRiderTextFallsBackToTheShortForm)
{
    char text[64];
    EXPECT_EQ(net_format_rider_info(text, sizeof text), 26);
    EXPECT_STREQ(text, "450pxf(2011)||||\n999\nRider");
    // 26 bytes do not fit a 26-byte buffer with its terminator: the short form.
    char small[26];
    net_format_rider_info(small, sizeof small);
    EXPECT_STREQ(small, "450pxf(2011)\n999\nRider");
}
