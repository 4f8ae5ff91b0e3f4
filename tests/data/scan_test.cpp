#include "data/vfs.h"
#include "data/vfs_local.h"
#include "vfs_test_env.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

// A file with the given bytes, opened for reading.
struct ScanFile {
    TempDir dir;
    VFile *f = nullptr;
    explicit ScanFile(const std::string &bytes)
    {
        std::string path = dir.file("in.txt");
        write_file(path, bytes);
        f = vfs_open(path.c_str(), "rb");
    }
    ~ScanFile() { vfs_close(f); }
};

// One scan: input, format, the targets' types (i int32, h int16, f float, d double,
// L long double, s text), the result, the targets afterwards ("|"-separated; an
// untouched target shows as "~"), and the next byte a vfs_getc returns.
struct ScanCase {
    const char *input;
    const char *format;
    const char *types;
    int result;
    const char *values;
    int next;
};

static const ScanCase s_cases[] = {
    // integers
    { "  -42abc", "%d", "i", 1, "-42", 'a' },
    { "-abc", "%d", "i", 0, "~", 'a' },
    { "+12", "%d", "i", 1, "12", -1 },
    { "4294967297", "%d", "i", 1, "1", -1 },  // 32-bit wrap
    { "12345", "%3d%d", "ii", 2, "123|45", -1 },
    { "70000", "%hd", "h", 1, "4464", -1 },
    { "5", "%ld", "i", 1, "5", -1 },  // "l" still stores 32 bits
    { "0x1F ", "%i", "i", 1, "31", ' ' },
    { "017", "%i", "i", 1, "15", -1 },
    { "0", "%i", "i", 1, "0", -1 },
    { "-0x10", "%i", "i", 1, "-16", -1 },
    { "0xg", "%i", "i", 0, "~", 'g' },  // prefix stays consumed
    { "0x1F", "%x", "i", 1, "0", 'x' },
    { "1fZ", "%x", "i", 1, "31", 'Z' },
    { "778", "%o", "i", 1, "63", '8' },
    { "", "%d", "i", -1, "~", -1 },
    { "   ", "%d", "i", -1, "~", -1 },
    { "5 x", "%d %d", "ii", 1, "5|~", 'x' },
    { "7 8", "%*d %d", "i", 1, "8", -1 },
    // reals
    { "[ 1 2 3 ] 4", " [ %f %f %f ] %f", "ffff", 4, "1|2|3|4", -1 },
    { "1 2 3 ]", " [ %f %f %f ] ", "fff", -1, "~|~|~", '1' },
    { "[ 1 2 3 )", " [ %f %f %f ] ", "fff", -1, "1|2|3", ')' },
    { ".5", "%f", "f", 1, "0.5", -1 },
    { "1e3", "%f", "f", 1, "1000", -1 },
    { "2.5E-1", "%f", "f", 1, "0.25", -1 },
    { "-7.25x", "%f", "f", 1, "-7.25", 'x' },
    { "e5", "%f", "f", 0, "~", -1 },
    { "-", "%f", "f", -1, "~", -1 },
    { "1e", "%f", "f", 1, "1", -1 },
    { "1.2.3", "%f%f", "ff", 2, "1.20000005|0.300000012", -1 },
    { "-12", "%2f", "f", 1, "-1", '2' },
    { "0.1", "%lf", "d", 1, "0.10000000000000001", -1 },
    { "0.1", "%Lf", "L", 1, "0.1", -1 },
    // A value not finite in the target's size is a matching failure; nothing stored.
    { "1e400", "%lf", "d", 0, "~", -1 },
    { "1e39", "%f", "f", 0, "~", -1 },
    { "1e39", "%lf", "d", 1, "9.9999999999999994e+38", -1 },
    { "-3.4e38", "%f", "f", 1, "-3.39999995e+38", -1 },
    { "1e99999", "%Lf", "L", 0, "~", -1 },
    { "1 1e39 3", "%f %f %f", "fff", 1, "1|~|~", ' ' },
    { "[ 1e39 0 0 ] 2", " [ %f %f %f ] %f", "ffff", 0, "~|~|~|~", ' ' },
    { "1e39 5", "%*f %d", "i", 0, "~", ' ' },
    { "1e400", "%Lf", "L", 1, "1e+400", -1 },
    { "1e-400", "%lf", "d", 1, "0", -1 },
    { "0e99999", "%lf", "d", 1, "0", -1 },
    { "inf", "%f", "f", 0, "~", 'i' },
    // texts, bytes and sets
    { "abc def", "%s%s", "ss", 2, "abc|def", -1 },
    { "abcdefg", "%5s", "s", 1, "abcde", 'f' },
    { "", "%c", "s", -1, "~", -1 },
    { " x", "%c", "s", 1, " ", 'x' },
    { "abc", "%2c", "s", 1, "ab", 'c' },
    { "ab", "%3c", "s", -1, "ab", -1 },  // bytes taken stay taken
    { "abc123", "%[a-z]%d", "si", 2, "abc|123", -1 },
    { "]]x", "%[]]", "s", 1, "]]", 'x' },
    { "a-b", "%[a-]", "s", 1, "a-", 'b' },
    { "hello world", "%[^ ]", "s", 1, "hello", ' ' },
    { "x]y", "%[^]]", "s", 1, "x", ']' },
    { "xyz", "%[a-c]", "s", 0, "~", 'x' },
    { "", "%[a-c]", "s", -1, "~", -1 },
    { "abc", "%2[a-z]", "s", 1, "ab", 'c' },
    { "abc", "%[abc", "s", 0, "~", 'a' },  // set without its end
    // literals, %%, %n, unknown conversions
    { "50%", "%d%%", "i", 1, "50", -1 },
    { "50x", "%d%%", "i", -1, "50", 'x' },
    { "ab", "a%nb%n", "ii", 0, "1|2", -1 },
    { "  12 ", " %d%n", "ii", 1, "12|4", ' ' },
    { "a", "b", "", -1, "", 'a' },
    { "7", "%y", "i", 0, "~", '7' },
    { "12", "%d%", "i", 1, "12", -1 },
};

TEST(ScanTable, EveryCase)
{
    for (const ScanCase &c : s_cases) {
        SCOPED_TRACE(std::string("input \"") + c.input + "\" format \"" + c.format + "\"");
        ScanFile in(c.input);
        ASSERT_NE(in.f, nullptr);
        enum { TARGETS = 4 };
        int32_t i32[TARGETS];
        int16_t i16[TARGETS];
        float f32[TARGETS];
        double f64[TARGETS];
        long double f80[TARGETS];
        char text[TARGETS][64];
        void *targets[TARGETS];
        int n = (int)strlen(c.types);
        for (int k = 0; k < TARGETS; k++) {
            i32[k] = -7777;
            i16[k] = -7777;
            f32[k] = -7777;
            f64[k] = -7777;
            f80[k] = -7777;
            memset(text[k], 0, sizeof text[k]);
            text[k][0] = '~';
            char t = k < n ? c.types[k] : 'i';
            targets[k] = t == 'i'   ? (void *)&i32[k]
                         : t == 'h' ? (void *)&i16[k]
                         : t == 'f' ? (void *)&f32[k]
                         : t == 'd' ? (void *)&f64[k]
                         : t == 'L' ? (void *)&f80[k]
                                    : (void *)text[k];
        }
        int r = vfs_scanf(in.f, c.format, targets[0], targets[1], targets[2], targets[3]);
        EXPECT_EQ(r, c.result);
        std::string values;
        for (int k = 0; k < n; k++) {
            char buf[96];
            switch (c.types[k]) {
            case 'i': snprintf(buf, sizeof buf, "%d", i32[k]); break;
            case 'h': snprintf(buf, sizeof buf, "%d", i16[k]); break;
            case 'f': snprintf(buf, sizeof buf, "%.9g", f32[k]); break;
            case 'd': snprintf(buf, sizeof buf, "%.17g", f64[k]); break;
            case 'L': snprintf(buf, sizeof buf, "%.18Lg", f80[k]); break;
            default: snprintf(buf, sizeof buf, "%s", text[k]); break;
            }
            if (!strcmp(buf, "-7777")) strcpy(buf, "~");
            values += (k ? "|" : "") + std::string(buf);
        }
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(vfs_getc(in.f), c.next);
    }
}

TEST(Scan, LongWordIsCutAtTheWidthAndTheRestStays)
{
    ScanFile in(std::string(1500, 'w') + " z");
    static char word[1024 + 8];
    ASSERT_EQ(vfs_scanf(in.f, "%1023s", word), 1);
    EXPECT_EQ(strlen(word), 1023u);
    char rest[600];
    ASSERT_EQ(vfs_scanf(in.f, "%599s", rest), 1);
    EXPECT_EQ(strlen(rest), 477u);
}

TEST(Scan, CommentLoopSkipsHashLinesBeforeAField)
{
    ScanFile in("  \n# a comment line 99\n  # another\n12\n# trailing\n");
    char hash[2];
    int loops = 0;
    while (vfs_scanf(in.f, " %1[#]%*[^\n]", hash) == 1) loops++;
    EXPECT_EQ(loops, 2);
    int value = 0;
    EXPECT_EQ(vfs_scanf(in.f, "%d", &value), 1);
    EXPECT_EQ(value, 12);
    // A field with no comment before it: the loop stops without taking its byte.
    ScanFile plain("7");
    EXPECT_EQ(vfs_scanf(plain.f, " %1[#]%*[^\n]", hash), 0);
    EXPECT_EQ(vfs_getc(plain.f), '7');
}

// Skipping comments in one pass takes what repeating the comment scan takes, from an
// ordinary file and from a gzip stream made by gzip (whose inflated bytes it walks in
// place): the same bytes, and the same byte next. The rows cross the stream's 1 KiB
// output buffer and hold a comment past the scan's widest field, which the loop takes
// as a comment of its own run and then as whatever follows it.
TEST(Scan, CommentSkippingTakesWhatTheCommentLoopTakes)
{
    std::string lines;
    for (int i = 0; i < 5000; i++) lines += i % 3 ? "#\n" : "  # line " + std::to_string(i) + "\r\n";
    const std::string wide(1000000, 'w');
    struct Row {
        const char *what;
        std::string text;
    } rows[] = {
        { "nothing", "" },
        { "a field at once", "12 13" },
        { "blanks and comments before a field", "  \n# a comment 99\n  # another\n12\n# after\n" },
        { "a comment at the end without its line end", "\t# last" },
        { "only a hash", "#" },
        { "a hash inside a field stays", "1#2" },
        { "thousands of lines across the buffers", lines + "42\n" },
        { "a comment of the widest field, then one more", "#" + wide + " #x\n9" },
        { "a comment past the widest field", "#" + wide + "rest\n9" },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        ScanFile loop(r.text), plain(r.text);
        char hash[2];
        while (vfs_scanf(loop.f, " %1[#]%*[^\n]", hash) == 1) {
        }
        const int64_t taken = vfs_tell(loop.f);
        const int next = vfs_getc(loop.f);
        vfs_skip_comments(plain.f);
        EXPECT_EQ(vfs_tell(plain.f), taken);
        EXPECT_EQ(vfs_getc(plain.f), next);

        ScanFile packed(gzip_of(r.text, "-n"));
        VFile *gz = vfs_open_stream(fopen(packed.dir.file("in.txt").c_str(), "rb"), 0, VFS_NO_LIMIT, 1);
        ASSERT_NE(gz, nullptr);
        vfs_skip_comments(gz);
        EXPECT_EQ(vfs_tell(gz), taken);
        EXPECT_EQ(vfs_getc(gz), next);
        vfs_close(gz);
    }
}

TEST(Scan, HeaderThenRawBytes)
{
    // An image header read by the scanner, then one separating byte and the pixels.
    std::string pixels = std::string("\x00\x01\x02 \n\xff", 6);
    ScanFile in("P6\n# made by hand\n2 1\n255\n" + pixels);
    char magic[3];
    int w = 0, h = 0, maxval = 0;
    ASSERT_EQ(vfs_scanf(in.f, "%2s", magic), 1);
    char hash[2];
    while (vfs_scanf(in.f, " %1[#]%*[^\n]", hash) == 1) {
    }
    ASSERT_EQ(vfs_scanf(in.f, "%d %d %d", &w, &h, &maxval), 3);
    EXPECT_EQ(vfs_tell(in.f), 25);  // the look-ahead byte is not counted
    EXPECT_EQ(vfs_getc(in.f), '\n');
    char got[6];
    ASSERT_EQ(vfs_read(in.f, got, 6), 6u);
    EXPECT_EQ(std::string(got, 6), pixels);
    EXPECT_EQ(vfs_eof(in.f), 1);
}

TEST(Scan, IntegerConversionDirectly)
{
    ScanFile in("-0x1g");
    int32_t v = 0;
    EXPECT_EQ(vfs_scan_integer(in.f, &v, 0, 0, 0), 1);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(vfs_scan_integer(in.f, &v, 10, 0, 0), 0);
    EXPECT_EQ(vfs_getc(in.f), 'g');
    EXPECT_EQ(vfs_scan_integer(in.f, &v, 10, 0, 0), -1);
    ScanFile shorts("123456");
    int16_t s = 0;
    EXPECT_EQ(vfs_scan_integer(shorts.f, &s, 10, 4, VFS_SCAN_SHORT), 1);
    EXPECT_EQ(s, 1234);
}

// A mantissa of thousands of digits overflows before its exponent scales it back: the
// scan must refuse it rather than store the NaN of infinity over infinity.
TEST(Scan, HugeMantissaWithHugeNegativeExponentIsRefused)
{
    ScanFile in("0." + std::string(5000, '9') + "e-5000 7");
    float f = -1.0f;
    int32_t next = 0;
    EXPECT_EQ(vfs_scanf(in.f, "%f", &f), 0);
    EXPECT_EQ(f, -1.0f);
    EXPECT_EQ(vfs_scanf(in.f, " %d", &next), 1);
    EXPECT_EQ(next, 7);
}
