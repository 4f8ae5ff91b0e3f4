/*
 * Checks an incremental RMD-160 implementation against fixed digests, against itself with the
 * input split differently, and against the openssl command line tool. Each digest goes through
 * init, any number of updates and one final, after which the 20 bytes are read from the context.
 * Comparisons are made on lower-case hex text, so a failure prints readable digests. Random inputs
 * come from fixed seeds, so a failing run can be repeated.
 */
#include "data/rmd160.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

static std::string hex_of(const uint8_t *digest)
{
    // Each snprintf writes two digits and a NUL that the next pair overwrites; the last NUL lands
    // on hex[40].
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

static std::string digest_hex(const std::string &bytes)
{
    Rmd160Ctx ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, bytes.data(), bytes.size());
    rmd160_final(&ctx);
    return hex_of(ctx.digest);
}

TEST(Rmd160, PublishedVectors)
{
    // The test vectors published with the algorithm. 55 and 56 bytes straddle the
    // point where the length no longer fits the last block.
    struct Case {
        std::string input;
        const char *hex;
    } cases[] = {
        { "", "9c1185a5c5e9fc54612808977ee8f548b2258d31" },
        { "a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe" },
        { "abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc" },
        { "message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36" },
        { "abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "12a053384a9c0c88e405a06c27dcf49ada62eb2b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
          "b0e20b6e3116640286ed3a87a5713079b21f5189" },
        { std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528" },
    };
    for (const Case &c : cases) EXPECT_EQ(digest_hex(c.input), c.hex) << c.input.size() << " bytes";
}

TEST(Rmd160, SplitUpdatesGiveTheSameDigest)
{
    std::mt19937 rng(7);
    std::string text(300, 0);
    for (char &ch : text) ch = (char)rng();
    std::string whole = digest_hex(text);

    Rmd160Ctx bytewise;
    rmd160_init(&bytewise);
    for (char ch : text) rmd160_update(&bytewise, &ch, 1);
    rmd160_final(&bytewise);
    EXPECT_EQ(hex_of(bytewise.digest), whole);

    Rmd160Ctx chunks;
    rmd160_init(&chunks);
    for (size_t at = 0; at < text.size();) {
        // Sizes run from 0 to 69, so some updates are empty and some exceed a 64-byte block; the
        // minimum trims the last piece to what is left.
        size_t n = std::min<size_t>(rng() % 70, text.size() - at);
        rmd160_update(&chunks, text.data() + at, n);
        at += n;
    }
    rmd160_final(&chunks);
    EXPECT_EQ(hex_of(chunks.digest), whole);
}

// openssl's digest of a file; "" when openssl cannot give one.
static std::string openssl_rmd160(const std::string &path)
{
    // Where RIPEMD-160 sits in openssl's legacy provider, the plain call fails and the second one
    // loads it. Naming a provider stops the default one from loading by itself, hence both.
    const char *variants[] = { "", " -provider legacy -provider default" };
    for (const char *extra : variants) {
        // With -r the digest comes first on the line, so its first 40 characters are the hex.
        std::string cmd = "openssl dgst -rmd160 -r" + std::string(extra) + " " + path + " 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        if (!p) continue;
        char line[256] = {};
        bool got = fgets(line, sizeof line, p) != nullptr;
        int status = pclose(p);
        if (got && status == 0 && strlen(line) >= 40) return std::string(line, 40);
    }
    return "";
}

TEST(Rmd160, RandomBuffersMatchOpenssl)
{
    TempDir dir;
    std::mt19937 rng(2024);
    // Padding takes at least 9 bytes: 55 + 9 fills one block and 119 + 9 fills two, while 56 and
    // 120 each spill into another.
    for (size_t len : { 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 4099u, 250000u }) {
        std::string bytes(len, 0);
        for (char &ch : bytes) ch = (char)rng();
        std::string path = dir.file("buf" + std::to_string(len));
        ASSERT_TRUE(write_file(path, bytes));
        std::string expected = openssl_rmd160(path);
        ASSERT_EQ(expected.size(), 40u) << "openssl dgst -rmd160 is not available";
        EXPECT_EQ(digest_hex(bytes), expected) << len << " bytes";
    }
}

TEST(Rmd160, HexEquals)
{
    Rmd160Ctx ctx;
    rmd160_init(&ctx);
    rmd160_update(&ctx, "abc", 3);
    rmd160_final(&ctx);
    EXPECT_EQ(rmd160_hex_equals("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", ctx.digest), 1);
    EXPECT_EQ(rmd160_hex_equals("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", ctx.digest), 1);
    // From here on: a wrong last digit, a correct but short prefix, a character that is not hex,
    // and null must all compare unequal.
    EXPECT_EQ(rmd160_hex_equals("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", ctx.digest), 0);
    EXPECT_EQ(rmd160_hex_equals("8eb208f7e05d987a9b044a8e98c6b087f15a0b", ctx.digest), 0);
    EXPECT_EQ(rmd160_hex_equals("8eb208f7e05d987a9b044a8e98c6b087f15a0bfg", ctx.digest), 0);
    EXPECT_EQ(rmd160_hex_equals(nullptr, ctx.digest), 0);
}
