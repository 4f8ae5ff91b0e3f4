// udp: the multiplayer client's datagram sockets over POSIX — resolving "host[:port]"
// texts to IPv4 addresses, one non-blocking UDP socket, single datagrams sent and
// received, and the last socket error named in words (the names the race-server
// client has always printed). Nothing here prints; callers decide.
// udp_resolve is the one call that waits: getaddrinfo blocks until the name service
// answers, so the client resolves once, when it connects. Everything else returns at
// once. Game thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

// A socket address as the client keeps it: the size of the address that follows (16
// for IPv4), the IPv4 socket address in network byte order, 16 zero bytes.
struct UdpAddress {
    int32_t length;
    struct sockaddr_in in;
    uint8_t reserved[16];
};
static_assert(sizeof(UdpAddress) == 36, "UdpAddress is 36 bytes");

// The last socket error's name, or null when the last operation succeeded or only
// found nothing to do (would block, interrupted). Cleared by every operation below.
extern const char *udp_error_name;

// The name for an errno value: null for EAGAIN / EWOULDBLOCK / EINTR, a "WSAE..." name
// for the errors the client knows, "Programmer too lazy error" for the rest.
const char *udp_error_name_for(int error);

// Fills address from "host[:port]": the text after the last ":" is the port when it
// reads as a decimal integer (its low 16 bits: 65536 + n is port n), else the whole
// text is the host and default_port applies. Dotted numbers and names are accepted.
// 1, or 0 when the host is not found.
int udp_resolve(UdpAddress *address, const char *text, int32_t default_port);
// A non-blocking IPv4 datagram socket, or -1.
int udp_open(void);
// One datagram to the address: bytes sent, or -1 (a would-block leaves the name null).
int udp_send(int socket, const void *data, int32_t length, const UdpAddress *address);
// One waiting datagram into the buffer with its sender: bytes received, or -1 with
// the name null when nothing was waiting. A datagram longer than the buffer is taken
// off the socket and refused: -1 with "WSAEMSGSIZE", never a silently cut packet.
int udp_recv(int socket, void *buffer, int32_t size, UdpAddress *from);
// The system's close result. (POSIX sockets need no library started or stopped
// around them, so there is no start-up or clean-up call.)
int udp_close(int socket);

// 1 when both name the same IPv4 address and port.
int udp_same_address(const UdpAddress *a, const UdpAddress *b);
