// The socket layer on loopback: address texts and their ports, the error names, an
// empty socket, and a datagram too long for the buffer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "net/udp.h"

TEST(UdpResolve, HostAndPortForms)
{
    struct Case {
        const char *text;
        int ok;
        uint16_t port;
    };
    const Case cases[] = {
        { "127.0.0.1:4000", 1, 4000 },
        { "127.0.0.1", 1, 21323 },  // bare host: the default port
        { "localhost:80", 1, 80 },
        { "127.0.0.1:70000", 1, 4464 },  // above 65535: modulo 65536
        { "127.0.0.1:65536", 1, 0 },
        { "127.0.0.1:-1", 1, 65535 },  // read as "%d", then its low 16 bits
        { "127.0.0.1: 81", 1, 81 },    // "%d" skips blanks ...
        { "127.0.0.1:82abc", 1, 82 },  // ... and stops after the digits
        { "a:b:127.0.0.1:83", 0, 0 },  // the host is the text before the last ":"
        { "127.0.0.1:abc", 0, 0 },     // looked up whole, colon included: no host
        { "", 0, 0 },
        { ":5000", 0, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        UdpAddress a;
        memset(&a, 0xAB, sizeof a);
        ASSERT_EQ(udp_resolve(&a, c.text, 21323), c.ok);
        EXPECT_EQ(a.length, 16);
        EXPECT_EQ(udp_error_name, nullptr);
        for (uint8_t b : a.reserved) EXPECT_EQ(b, 0);
        if (!c.ok) continue;
        EXPECT_EQ(a.in.sin_family, AF_INET);
        EXPECT_EQ(ntohs(a.in.sin_port), c.port);
        EXPECT_EQ(a.in.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    }
}

TEST(UdpErrors, NamesByErrno)
{
    EXPECT_EQ(udp_error_name_for(EAGAIN), nullptr);
    EXPECT_EQ(udp_error_name_for(EWOULDBLOCK), nullptr);
    EXPECT_EQ(udp_error_name_for(EINTR), nullptr);
    EXPECT_STREQ(udp_error_name_for(EMSGSIZE), "WSAEMSGSIZE");
    EXPECT_STREQ(udp_error_name_for(ECONNRESET), "WSAECONNRESET");
    EXPECT_STREQ(udp_error_name_for(ENOTSOCK), "WSAENOTSOCK");
    EXPECT_STREQ(udp_error_name_for(EINVAL), "WSAEINVAL");
    EXPECT_STREQ(udp_error_name_for(ETIMEDOUT), "WSAETIMEDOUT");
    EXPECT_STREQ(udp_error_name_for(ECONNREFUSED), "Programmer too lazy error");
}

// A bound loopback receiver and the client socket sending to it.
class UdpPair : public ::testing::Test {
protected:
    int receiver = -1, sender = -1;
    UdpAddress to{};
    void SetUp() override
    {
        receiver = udp_open();
        sender = udp_open();
        ASSERT_GE(receiver, 0);
        ASSERT_GE(sender, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(receiver, (const sockaddr *)&a, sizeof a), 0);
        socklen_t n = sizeof a;
        getsockname(receiver, (sockaddr *)&a, &n);
        ASSERT_TRUE(udp_resolve(&to, ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1));
    }
    void TearDown() override
    {
        udp_close(receiver);
        udp_close(sender);
    }
};

TEST_F(UdpPair, NothingWaitingIsMinusOneWithoutAName)
{
    uint8_t buffer[16];
    UdpAddress from;
    EXPECT_EQ(udp_recv(receiver, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(udp_error_name, nullptr);
}

TEST_F(UdpPair, DatagramsArriveWholeWithTheirSender)
{
    const char text[] = "hello";
    ASSERT_EQ(udp_send(sender, text, 5, &to), 5);
    EXPECT_EQ(udp_error_name, nullptr);
    uint8_t buffer[16];
    UdpAddress from;
    ASSERT_EQ(udp_recv(receiver, buffer, sizeof buffer, &from), 5);
    EXPECT_EQ(memcmp(buffer, text, 5), 0);
    EXPECT_EQ(from.length, 16);
    sockaddr_in own{};
    socklen_t n = sizeof own;
    getsockname(sender, (sockaddr *)&own, &n);
    EXPECT_EQ(from.in.sin_port, own.sin_port);
    EXPECT_EQ(from.in.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
}

TEST_F(UdpPair, TooLongForTheBufferIsRefusedNotCut)
{
    std::vector<uint8_t> big(1500, 'x');
    ASSERT_EQ(udp_send(sender, big.data(), (int32_t)big.size(), &to), 1500);
    ASSERT_EQ(udp_send(sender, "ok", 2, &to), 2);
    uint8_t buffer[1023];
    UdpAddress from;
    EXPECT_EQ(udp_recv(receiver, buffer, sizeof buffer, &from), -1);
    EXPECT_STREQ(udp_error_name, "WSAEMSGSIZE");
    // The long one is gone; the next datagram is read as it was sent.
    EXPECT_EQ(udp_recv(receiver, buffer, sizeof buffer, &from), 2);
    EXPECT_EQ(udp_error_name, nullptr);
    EXPECT_EQ(udp_recv(receiver, buffer, sizeof buffer, &from), -1);
    EXPECT_EQ(udp_error_name, nullptr);
}
