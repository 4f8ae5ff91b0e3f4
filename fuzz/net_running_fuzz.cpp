// Fuzz target: the race-server datagrams of a running race — reliable messages and
// their acknowledgments (texts, gate times, commands, out of order and repeated),
// clock and state packets — on an online race with remote riders in slots 0 and 5 and
// the own rider in slot 3. The input is a sequence of datagrams, each a 2-byte
// little-endian length and its bytes. Whatever arrives, the incoming list stays
// within its window, sorted and above the next number, and no rider's gate list grows
// past the accepted positions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_home.h"
#include "net/net.h"
#include "physics/bike.h"
#include "platform/gpu.h"
#include "race/race_gates.h"
#include "harness/race_harness.h"
#include "settings/settings.h"
#include "terrain/track.h"
#include "util/str.h"

static UdpAddress s_server;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string home = fuzz_make_home();
    const std::string data = home.substr(0, home.size() - 7);  // SK_HOME, without "/Skarvo"
    if (!race_harness_write_ring((data + "/tracks/ring").c_str(), &RING_TRACK_DEFAULT)) abort();
    gpu = &gpu_null_driver;
    run_options.ground_texture_size = 64;
    race_harness_world_create();
    race_harness_install_track("tracks/ring", "Ring");
    if (!udp_resolve(&s_server, "127.0.0.1:21323", NET_DEFAULT_PORT)) abort();

    // The online race the datagrams arrive in.
    net_reset_client();
    net_client.server_address = s_server;
    server_lineup[0] = server_lineup[5] = LINEUP_REMOTE;
    server_lineup[3] = LINEUP_PLAYER;
    for (int s : { 0, 3, 5 }) snprintf(race_net.riders[s].bike, sizeof race_net.riders[s].bike, "tcf250");
    race_net.own_slot = 3;
    race_net.own_start_gate = 1;
    race_net.server_track = str_intern("tracks/ring");
    race_net.gate_drop_tick = 1700;
    race_server_lineup = server_lineup;
    race_start(server_lineup, 0, 0, 0, 2, 0);
    if (!race.bikes[0] || !race.bikes[3] || !race.bikes[5]) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    net_clear_reliable();
    net_client.state = NET_RUNNING;
    net_client.own_slot = 3;
    net_client.own_start_gate = 1;
    net_client.cookie = 0x12345678u;
    net_client.race_id = 7;
    net_client.clock_known = 1;
    net_client.highest_server_tick = 5000;
    net_client.server_tick_estimate = 5000;
    race.tick = 5000;
    for (int s : { 0, 5 }) {
        race_net.last_update_tick[s] = 0;
        if (race.bikes[s]) race_rewind_progress(race.bikes[s], 0);
    }

    size_t at = 0;
    while (at + 2 <= size) {
        size_t n = (size_t)data[at] | (size_t)data[at + 1] << 8;
        at += 2;
        if (n > size - at) n = size - at;
        if (n > NET_PACKET_MAX) n = NET_PACKET_MAX;
        net_handle_datagram(data + at, (int32_t)n, &s_server);
        at += n;
    }

    if (net_client.in_count < 0 || net_client.in_count > NET_RELIABLE_WINDOW) abort();
    uint32_t previous = net_client.in_sequence;
    int32_t count = 0;
    for (const ReliableMessage *m = net_client.in_head; m; m = m->next, count++) {
        if (m->sequence <= previous && count > 0) abort();
        if (m->sequence <= net_client.in_sequence) abort();
        if (m->length < 6 || m->length > NET_PACKET_MAX) abort();
        previous = m->sequence;
    }
    if (count != net_client.in_count) abort();
    for (int s = 0; s < MAX_RIDERS; s++)
        if (race.bikes[s] && race_progress(race.bikes[s])->gate_ticks.count > NET_GATE_POSITION_LIMIT)
            abort();
    return 0;
}
