// Race-server datagrams from arbitrary bytes: the first byte picks the client's state
// (and whether it holds a slot), the rest is one datagram from the server's address.
// Whatever the bytes, the handlers leave the client in one of its states with every
// slot and gate in range, and a rider information text parses into any slot.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/net.h"
#include "settings/settings.h"

static const int32_t s_states[8] = {
    NET_CONTACTING,   NET_WELCOMED, NET_TRACK_KNOWN, NET_RIDERS_KNOWN,
    NET_RACE_STARTED, NET_RUNNING,  NET_NEW_RACE,    NET_DISCONNECTING,
};
// One installed track, listed as start-up lists them: its folder and its name.
static const char *const s_tracks[1] = { "tracks/ring" };
static const char *const s_track_names[1] = { "Ring" };

static bool valid_state(int32_t s)
{
    for (int32_t v : s_states)
        if (v == s) return true;
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    track_dirs = s_tracks;
    setting_track.options = s_track_names;
    setting_track.count = 1;

    net_reset_client();
    UdpAddress server;
    if (!udp_resolve(&server, "127.0.0.1:21323", NET_DEFAULT_PORT)) abort();
    net_client.server_address = server;
    net_client.state = s_states[data[0] & 7];
    if (data[0] & 8) {
        net_client.own_slot = 3;
        net_client.cookie = 0x12345678u;
        net_client.race_id = (data[0] & 16) ? 7u : 0u;
        net_client.last_rider_slot = (data[0] & 32) ? 5 : RACE_NO_SLOT;
    }
    const int32_t length = size - 1 > NET_PACKET_MAX ? NET_PACKET_MAX : (int32_t)(size - 1);
    net_handle_datagram(data + 1, length, &server);

    if (!valid_state(net_client.state)) abort();
    if ((uint32_t)net_client.own_slot > RACE_NO_SLOT) abort();
    if ((uint32_t)net_client.own_start_gate > RACE_NO_SLOT) abort();
    if ((uint32_t)net_client.last_rider_slot > RACE_NO_SLOT) abort();
    for (int32_t s = 0; s < MAX_RIDERS; s++)
        if (server_lineup[s] != LINEUP_EMPTY && server_lineup[s] != LINEUP_PLAYER &&
            server_lineup[s] != LINEUP_REMOTE)
            abort();

    // The same bytes as a rider information text.
    char text[NET_PACKET_MAX + 1];
    memcpy(text, data + 1, (size_t)length);
    text[length] = '\0';
    net_parse_rider_info(data[0] % MAX_RIDERS, text);
    const RemoteRiderInfo *info = &race_net.riders[data[0] % MAX_RIDERS];
    if (info->number[3] != '\0') abort();
    return 0;
}
