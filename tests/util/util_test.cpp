/*
 * Checks the small utilities: the message ring, string helpers, vector maths, heap sort, the
 * random generator and the growable array. Expected values are fixed numbers or come from the
 * standard library, with std::sort and std::mt19937 as references. The message log, game_clock,
 * the file log, the intern table and the generator are shared state, so tests clear, seed or reset
 * what they use, or compare with a count taken beforehand. Tests that read the log send it to a
 * temporary folder with a TAVI_LOGFILE line and reset it before reading.
 */
#include "util/con.h"
#include "util/grow.h"
#include "util/rng.h"
#include "util/sort.h"
#include "util/str.h"
#include "util/vec3.h"
#include "platform/tavi_log.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The ring has 1000 slots: m999 fills the last and write_index returns to 0, so m1000 replaces m0.
// The index is checked inside the loop because the next print moves it on. con_line counts back
// from the newest line, so con_line(1) must step from slot 0 back to slot 999.
TEST(MessageLog, RingWrapsAtAThousand)
{
    con_clear();
    char text[32];
    for (int i = 0; i < 1001; i++) {
        snprintf(text, sizeof text, "m%d", i);
        con_print(text);
        if (i == 999) {
            EXPECT_STREQ(message_log.lines[999], "m999");
            EXPECT_EQ(message_log.write_index, 0);
        }
    }
    EXPECT_STREQ(message_log.lines[0], "m1000");
    EXPECT_STREQ(con_line(0), "m1000");
    EXPECT_STREQ(con_line(1), "m999");
    // However many lines are printed, at most five count as shown.
    EXPECT_EQ(message_log.visible_count, 5);
}

TEST(MessageLog, LongTextIsCutInTheRingButLoggedWhole)
{
    TempDir dir;
    tavi_log_reset_for_test();
    std::string log = dir.file("log.txt");
    tavi_log("TAVI_LOGFILE=%s\n", log.c_str());
    con_clear();
    std::string longtext(300, 'a');
    con_print(longtext.c_str());
    con_print("ends with newline\n");
    tavi_log_reset_for_test();
    EXPECT_EQ(strlen(message_log.lines[0]), 127u);
    EXPECT_STREQ(message_log.lines[1], "ends with newline\n");
    std::string text = read_file(log);
    // Starting the match at the "] " before the text and ending it at the newline proves that all
    // 300 characters are there, on one line.
    EXPECT_NE(text.find("] " + longtext + "\n"), std::string::npos);
    EXPECT_NE(text.find("] ends with newline\n"), std::string::npos);
    EXPECT_EQ(text.find("\n\n"), std::string::npos);  // one newline, not two
}

// Three lines printed at 100 s leave at about 102, 107 and 112 s. The tolerance widens by a tick
// per line, because an expiry is only seen on a pass after its deadline and that delay may carry
// over to the next.
TEST(MessageLog, ShownLinesExpireTwoThenEveryFiveSeconds)
{
    con_clear();
    game_clock = 100.0;
    for (int i = 0; i < 3; i++) con_print("x");
    std::vector<double> gone;
    for (int t = 0; t <= 20 * 128; t++) {  // one pass per tick for 20 s
        game_clock = 100.0 + t * TICK_SECONDS;
        int before = message_log.visible_count;
        con_expire();
        // A pass that dropped two lines would add one entry here, so the count of three also shows
        // that they leave one at a time.
        if (message_log.visible_count < before) gone.push_back(game_clock - 100.0);
    }
    ASSERT_EQ(gone.size(), 3u);
    EXPECT_NEAR(gone[0], 2.0, TICK_SECONDS * 1.01);
    EXPECT_NEAR(gone[1], 7.0, TICK_SECONDS * 2.01);
    EXPECT_NEAR(gone[2], 12.0, TICK_SECONDS * 3.01);
    EXPECT_GT(gone[0], 2.0);  // strictly after the deadline
    // The clock is global; put it back for the tests that follow.
    game_clock = 0;
}

// Equal texts in different buffers must give the same pointer, and not the caller's own, so
// interned names can be compared by address.
TEST(Str, InternReturnsOneCopyAndSuffixSwaps)
{
    std::string a = "bikes/yz250.png", b = a;
    EXPECT_EQ(str_intern(a.c_str()), str_intern(b.c_str()));
    EXPECT_NE(str_intern(a.c_str()), a.c_str());
    const char *empty = str_intern("");
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(empty, str_intern(""));
    for (int i = 0; i < 100; i++) str_intern(std::to_string(i).c_str());  // grows past 16
    EXPECT_EQ(str_intern("42"), str_intern(std::string("42").c_str()));
    // Many names: each one stored once and found again, the table growing under them.
    const int32_t before = str_intern_count();
    std::vector<const char *> kept;
    for (int i = 0; i < 50000; i++) kept.push_back(str_intern(("name-" + std::to_string(i)).c_str()));
    EXPECT_EQ(str_intern_count(), before + 50000);
    // Looks up a sample of the names again. The pointers must equal those handed out while the
    // table was still growing, and the look-ups must not raise the count.
    for (int i = 0; i < 50000; i += 997) {
        EXPECT_EQ(str_intern(("name-" + std::to_string(i)).c_str()), kept[(size_t)i]);
        EXPECT_STREQ(kept[(size_t)i], ("name-" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(str_intern("42"), str_intern("42"));
    EXPECT_EQ(str_intern_count(), before + 50000);

    char *norm = str_replace_suffix("bike-alt1.png", ".png", "_norm.png");
    EXPECT_STREQ(norm, "bike-alt1_norm.png");
    free(norm);
    // An empty suffix matches at the end of any text, so the replacement is simply appended. A
    // suffix that is absent or longer than the text gives null, and there is nothing to free.
    char *all = str_replace_suffix("abc", "", "!");
    EXPECT_STREQ(all, "abc!");
    free(all);
    EXPECT_EQ(str_replace_suffix("a.png", "x.png.png", ""), nullptr);
    EXPECT_EQ(str_replace_suffix("a.jpg", ".png", ""), nullptr);
}

template <int N> struct Blob {
    uint32_t key;
    unsigned char pad[N];
};
// Compares instead of subtracting, since an unsigned difference wraps and could give the wrong
// sign.
template <int N> static int32_t cmp_blob(const void *a, const void *b)
{
    uint32_t x = ((const Blob<N> *)a)->key, y = ((const Blob<N> *)b)->key;
    return x > y ? 1 : x < y ? -1 : 0;
}
// The padding is derived from the key (999 is 0x3e7, so its bytes are 0xe7), which exposes an
// element moved only in part. The order of equal keys is not checked.
template <int N> static void check_sort(size_t count, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<Blob<N>> v(count);
    for (auto &e : v) {
        e.key = gen() % 1000;
        memset(e.pad, (int)(e.key & 0xff), N);
    }
    std::vector<uint32_t> want;
    for (auto &e : v) want.push_back(e.key);
    std::sort(want.begin(), want.end());
    sort_heap(v.data(), v.size(), sizeof(Blob<N>), cmp_blob<N>);
    for (size_t i = 0; i < count; i++) {
        ASSERT_EQ(v[i].key, want[i]);
        ASSERT_EQ(v[i].pad[N - 1], (unsigned char)(v[i].key & 0xff));  // moved whole
    }
}

// The one integer rule of the config, the command line and the demo header: "%d" without
// its undefined overflow; the _next form walks a line of numbers.
TEST(Str, Int32ParseKeepsTheValueOnGarbageAndOverflow)
{
    // 1 means a number was read, 0 that none was found, -1 that it does not fit. In the last two
    // cases the value stays 99 and the pointer does not move. "  -7x" uses 4 characters: two
    // spaces, the sign and the digit.
    static const struct {
        const char *text;
        int read;  // of str_parse_int32_next
        int32_t value;
        int used;  // characters consumed
    } cases[] = {
        { "42", 1, 42, 2 },
        { "  -7x", 1, -7, 4 },
        { "+2147483647", 1, 2147483647, 11 },
        { "-2147483648", 1, INT32_MIN, 11 },
        { "2147483648", -1, 99, 0 },
        { "-2147483649", -1, 99, 0 },
        { "99999999999999999999", -1, 99, 0 },
        { "", 0, 99, 0 },
        { "deep", 0, 99, 0 },
        { "- 5", 0, 99, 0 },
    };
    for (const auto &c : cases) {
        int32_t v = 99;
        const char *p = c.text;
        EXPECT_EQ(str_parse_int32_next(&p, &v), c.read) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(p - c.text, c.used) << c.text;
        int32_t w = 99;
        // The plain form reports both failures as 0.
        EXPECT_EQ(str_parse_int32(c.text, &w), c.read == 1 ? 1 : 0) << c.text;
        EXPECT_EQ(w, c.value) << c.text;
    }
    const char *line = "SK 7 160 -3";
    const char *p = line + 2;
    int32_t n[3] = {};
    for (int32_t &x : n) ASSERT_EQ(str_parse_int32_next(&p, &x), 1);
    EXPECT_EQ(n[0], 7);
    EXPECT_EQ(n[1], 160);
    EXPECT_EQ(n[2], -3);
    EXPECT_EQ(str_parse_int32_next(&p, &n[0]), 0);
}

// The shared vector rules: a cross product into one of its inputs, and normalising
// leaves a vector without a direction (zero, too long, NaN) as it is.
TEST(Vec3, CrossIntoAnInputAndNormaliseWithoutDirection)
{
    float a[3] = { 1, 0, 0 };
    const float b[3] = { 0, 1, 0 };
    // Written straight into a, the first component would set a[0] to 0 and the third, a[0] * b[1],
    // would then be 0 instead of 1.
    cross3(a, b, a);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[1], 0.0f);
    EXPECT_EQ(a[2], 1.0f);
    double c[3] = { 0, 0, 2 };
    const double d[3] = { 0, 3, 0 };
    cross3(c, d, c);
    EXPECT_EQ(c[0], -6.0);
    float v[3] = { 3, 0, 4 };
    normalise3(v);
    EXPECT_EQ(v[0], 0.6f);
    EXPECT_EQ(v[2], 0.8f);
    // The square of 3e38 overflows a float to infinity. The bytes are compared because NaN is not
    // equal to itself.
    static const float kept[][3] = { { 0, 0, 0 }, { 3e38f, 3e38f, 0 }, { NAN, 1, 0 } };
    for (const auto &k : kept) {
        float w[3] = { k[0], k[1], k[2] };
        normalise3(w);
        EXPECT_EQ(memcmp(w, k, sizeof w), 0) << k[0];
    }
    EXPECT_EQ(clampi(-5, 0, 3), 0);
    EXPECT_EQ(clampi(9, 0, 3), 3);
    EXPECT_EQ(clamp01(1.5f), 1.0f);
    EXPECT_TRUE(std::isnan(clamp01(NAN)));
    EXPECT_EQ((float)PI, PI_F);
}

TEST(SortHeap, AgreesWithStdSortForSeveralElementSizes)
{
    // With alignment the elements take 8, 8, 20 and 64 bytes.
    for (size_t count : { 0, 1, 2, 3, 17, 1000 }) {
        check_sort<1>(count, 1);
        check_sort<3>(count, 2);
        check_sort<13>(count, 3);
        check_sort<60>(count, 4);
    }
}

// 5489 is the default seed of std::mt19937, and the C++ standard fixes its 10000th output. The
// 2000 draws per seed go through the 624-word state more than three times.
TEST(Rng, MatchesTheReferenceGenerator)
{
    rng_seed(5489);
    EXPECT_EQ(rng_next(), 3499211612u);
    rng_seed(5489);
    uint32_t v = 0;
    for (int i = 0; i < 10000; i++) v = rng_next();
    EXPECT_EQ(v, 4123659995u);
    for (uint32_t seed : { 0u, 1u, 12345u, 0xffffffffu }) {
        std::mt19937 ref(seed);
        rng_seed(seed);
        for (int i = 0; i < 2000; i++) ASSERT_EQ(rng_next(), ref()) << seed << " " << i;
    }
}

// The 33rd item forces the second doubling, 16 to 32 to 64. Index 33 is refused although there is
// capacity for it: the limit is the count.
TEST(GrowArray, DoublesFromSixteenAndChecksIndexes)
{
    GrowArray a;
    ASSERT_EQ(grow_init(&a, (int32_t)sizeof(double)), 1);
    EXPECT_EQ(a.capacity, 16);
    for (int i = 0; i < 33; i++) {
        double d = i;
        ASSERT_EQ(grow_append(&a, &d), 1);
    }
    EXPECT_EQ(a.capacity, 64);
    EXPECT_EQ(*grow_item<double>(&a, 32), 32.0);
    EXPECT_EQ(grow_at(&a, 33), nullptr);
    EXPECT_EQ(grow_at(&a, -1), nullptr);
    grow_free(&a);
    EXPECT_EQ(a.count, 0);
}

// A record never initialised (all zero, as a static one) or given a size of 0 must
// refuse to grow: malloc(0) and realloc(p, 0) would free the storage twice.
TEST(GrowArray, ElementSizeZeroIsRefusedWithALogLine)
{
    TempDir dir;
    tavi_log_reset_for_test();
    std::string log = dir.file("log.txt");
    tavi_log("TAVI_LOGFILE=%s\n", log.c_str());

    GrowArray a;
    EXPECT_EQ(grow_init(&a, 0), 0);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.capacity, 0);
    static GrowArray never_initialised;
    for (GrowArray *g : { &a, &never_initialised }) {
        int32_t v = 7;
        for (int i = 0; i < 40; i++) EXPECT_EQ(grow_append(g, &v), 0);
        EXPECT_EQ(g->count, 0);
        EXPECT_EQ(grow_at(g, 0), nullptr);
        grow_free(g);
    }
    tavi_log_reset_for_test();
    EXPECT_NE(read_file(log).find("grow: element size 0 refused"), std::string::npos);
}
