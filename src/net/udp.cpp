// udp: POSIX datagram sockets for the race-server client.
#include "net/udp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/tavi_log.h"

const char *udp_error_name;

// The errors the client names, with the words it has always used for them.
struct UdpErrorName {
    int error;
    const char *name;
};
static const UdpErrorName s_error_names[] = {
    { EFAULT, "WSAEFAULT" },     { EINVAL, "WSAEINVAL" },       { EINPROGRESS, "WSAEINPROGRESS" },
    { ENOTSOCK, "WSAENOTSOCK" }, { EMSGSIZE, "WSAEMSGSIZE" },   { EOPNOTSUPP, "WSAEOPNOTSUPP" },
    { ENETDOWN, "WSAENETDOWN" }, { ENETRESET, "WSAENETRESET" }, { ECONNRESET, "WSAECONNRESET" },
    { EISCONN, "WSAEISCONN" },   { ESHUTDOWN, "WSAESHUTDOWN" }, { ETIMEDOUT, "WSAETIMEDOUT" },
};

const char *udp_error_name_for(int error)
{
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) return nullptr;
    for (const UdpErrorName &e : s_error_names)
        if (e.error == error) return e.name;
    return "Programmer too lazy error";
}

// The port text after a ":" read as "%d" reads it: blanks, an optional sign, at least
// one digit, anything after the digits ignored. The value is kept modulo 2^32, so its
// low 16 bits are the port whatever the digits' length.
static int read_port(const char *text, uint32_t *port)
{
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 0;
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10u + (uint32_t)(*p++ - '0');
    *port = negative ? 0u - v : v;
    return 1;
}

int udp_resolve(UdpAddress *address, const char *text, int32_t default_port)
{
    udp_error_name = nullptr;
    memset(address, 0, sizeof *address);
    address->length = (int32_t)sizeof address->in;
    if (!text) return 0;

    uint32_t port = (uint32_t)default_port;
    size_t host_length = strlen(text);
    const char *colon = strrchr(text, ':');
    uint32_t given;
    if (colon && read_port(colon + 1, &given)) {
        port = given;
        host_length = (size_t)(colon - text);
    }
    char *host = (char *)malloc(host_length + 1);
    if (!host) return 0;
    memcpy(host, text, host_length);
    host[host_length] = '\0';

    address->in.sin_family = AF_INET;
    address->in.sin_port = htons((uint16_t)(port & 0xFFFFu));

    // No host name holds a ":" (it is the text "host:letters" taken whole) and an
    // empty one names nothing: neither is worth a wait on the name service.
    int found = 0;
    if (host[0] && !strchr(host, ':')) {
        tavi_log("Looking up race server '%.200s' (waits for the name service)\n", host);
        struct addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        struct addrinfo *result = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &result) == 0 && result) {
            for (const struct addrinfo *a = result; a && !found; a = a->ai_next) {
                if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(struct sockaddr_in)) continue;
                address->in.sin_addr = ((const struct sockaddr_in *)a->ai_addr)->sin_addr;
                found = 1;
            }
        }
        if (result) freeaddrinfo(result);
    }
    free(host);
    return found;
}

int udp_open(void)
{
    udp_error_name = nullptr;
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        udp_error_name = udp_error_name_for(errno);
        return -1;
    }
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        udp_error_name = udp_error_name_for(errno);
        close(s);
        return -1;
    }
    return s;
}

int udp_send(int socket, const void *data, int32_t length, const UdpAddress *address)
{
    udp_error_name = nullptr;
    if (length < 0) {
        udp_error_name = udp_error_name_for(EINVAL);
        return -1;
    }
    ssize_t n = sendto(socket, data, (size_t)length, MSG_NOSIGNAL, (const struct sockaddr *)&address->in,
                       sizeof address->in);
    if (n < 0) {
        udp_error_name = udp_error_name_for(errno);
        return -1;
    }
    return (int)n;
}

int udp_recv(int socket, void *buffer, int32_t size, UdpAddress *from)
{
    udp_error_name = nullptr;
    memset(from, 0, sizeof *from);
    socklen_t length = sizeof from->in;
    if (size < 0) size = 0;
    // MSG_TRUNC makes the kernel report the datagram's full length, so a datagram
    // that did not fit is seen and refused instead of being read cut.
    ssize_t n = recvfrom(socket, buffer, (size_t)size, MSG_TRUNC, (struct sockaddr *)&from->in, &length);
    if (n < 0) {
        udp_error_name = udp_error_name_for(errno);
        return -1;
    }
    from->length = (int32_t)length;
    if (n > size) {
        udp_error_name = udp_error_name_for(EMSGSIZE);
        return -1;
    }
    return (int)n;
}

int udp_close(int socket)
{
    udp_error_name = nullptr;
    return close(socket);
}

int udp_same_address(const UdpAddress *a, const UdpAddress *b)
{
    return a->in.sin_family == b->in.sin_family && a->in.sin_port == b->in.sin_port &&
           a->in.sin_addr.s_addr == b->in.sin_addr.s_addr;
}
