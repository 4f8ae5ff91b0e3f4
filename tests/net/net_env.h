// NetClientEnv: the race-server client's tests against our test server over loopback:
// the ring track installed (its digest kept for the server), a fresh client, and steps
// of the client that return once the server has answered.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <poll.h>
#include <string>

#include "race/race_track.h"
#include "net/net.h"
#include "race/race_env.h"
#include "test_server.h"
#include "util/con.h"
#include "util/str.h"

class NetClientEnv : public RaceEnv {
protected:
    uint8_t ring_digest[20] = {};
    std::unique_ptr<TestServer> server;
    std::string address;

    void SetUp() override
    {
        RaceEnv::SetUp();
        track_dir = str_intern("tracks/ring");
        ASSERT_TRUE(race_track_load());
        memcpy(ring_digest, track_digest, sizeof ring_digest);
        race_track_free();
        track_dir = nullptr;
        net_reset_client();
        net_client.password = nullptr;
        game_clock = 100.0;
        con_clear();
    }
    void TearDown() override
    {
        net_reset_client();
        server.reset();
        race_server_lineup = nullptr;
        race_net = RaceNetView{ RACE_NO_SLOT, RACE_NO_SLOT, {}, nullptr, 0, {} };
        RaceEnv::TearDown();
    }
    TestServerConfig config()
    {
        TestServerConfig c;
        memcpy(c.digest, ring_digest, sizeof c.digest);
        return c;
    }
    void connect(const TestServerConfig &c, const char *password = nullptr)
    {
        server = std::make_unique<TestServer>(c);
        address = server->address();
        net_client.server_address_text = address.c_str();
        net_client.password = password;
    }
    // One simulation step of the client; the server has answered when it returns.
    void step()
    {
        game_clock += TICK_SECONDS;
        net_tick();
        server->wait_idle();
    }
    bool run_until(const std::function<bool()> &done, int cap = 3000)
    {
        for (int i = 0; i < cap; i++) {
            step();
            if (done()) return true;
        }
        return false;
    }
    bool reach(int32_t state)
    {
        return run_until([&] { return net_client.state == state; });
    }
    // Waits until a datagram is waiting on the client's socket (one the server sent is
    // on its way); a minute without one fails the test rather than hanging it.
    static void await_datagram()
    {
        pollfd p{ net_client.socket, POLLIN, 0 };
        ASSERT_EQ(poll(&p, 1, 60000), 1);
    }
    // The message ring holds the line (newest 50 looked at).
    static bool printed(const std::string &line)
    {
        for (int i = 0; i < 50; i++)
            if (line == con_line(i)) return true;
        return false;
    }
    // A datagram from the server's address, handled as if it had just arrived.
    static void from_server(const std::vector<uint8_t> &b)
    {
        net_handle_datagram(b.data(), (int32_t)b.size(), &net_client.server_address);
    }
};
