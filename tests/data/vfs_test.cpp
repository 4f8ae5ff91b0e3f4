#include "data/rmd160.h"
#include "data/vfs.h"
#include "data/vfs_local.h"
#include "vfs_test_env.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Until a test sets its own folders, every test of this binary runs with the data
// layer pointed at a throw-away folder, never at the real home folder.
static struct DefaultFolders {
    TempDir dir;
    DefaultFolders()
    {
        setenv("SK_HOME", dir.path.c_str(), 1);
        setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
        std::string log = dir.file("lastlog.txt");
        setenv("TAVI_LOGFILE", log.c_str(), 1);
    }
} s_default_folders;

typedef std::vector<std::pair<std::string, std::string>> Members;

// Writes an archive with saf_pack: members in the given order.
static void pack(const std::string &archive, const Members &members)
{
    TempDir src;
    std::string cmd = tool_path("saf_pack") + " " + archive;
    for (size_t i = 0; i < members.size(); i++) {
        std::string file = src.file("m" + std::to_string(i));
        ASSERT_TRUE(write_file(file, members[i].second));
        cmd += " '" + members[i].first + "=" + file + "'";
    }
    ASSERT_EQ(run_command(cmd), 0) << cmd;
}

// Bytes that compress but are not trivial.
static std::string sample_text(size_t size)
{
    std::string s;
    uint32_t x = 1;
    while (s.size() < size) {
        x = x * 1664525u + 1013904223u;
        s += "line " + std::to_string(x >> 20) + (x & 0x100 ? " dirt\n" : " mud\n");
    }
    s.resize(size);
    return s;
}

class Vfs : public VfsEnv {};

TEST_F(Vfs, SearchPathsFromTheEnvironment)
{
    EXPECT_EQ(vfs_search_path_count(), 2);
    EXPECT_EQ(std::string(vfs_search_path(0)), home);
    EXPECT_EQ(std::string(vfs_home_folder()), home);
    EXPECT_EQ(std::string(vfs_search_path(1)), data + "/");
    EXPECT_EQ(vfs_search_path(2), nullptr);
    EXPECT_EQ(vfs_search_path(-1), nullptr);

    // A relative XDG_DATA_HOME does not count: ~/.local/share is used instead.
    std::string fake_home = root.file("user");
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", fake_home.c_str(), 1);
    setenv("XDG_DATA_HOME", "relative/share", 1);
    vfs_reset_for_test();
    EXPECT_EQ(std::string(vfs_home_folder()), fake_home + "/.local/share/Skarvo/");

    // Without any home the data folder serves as the home folder.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    vfs_reset_for_test();
    EXPECT_EQ(vfs_search_path_count(), 1);
    EXPECT_EQ(std::string(vfs_home_folder()), data + "/");

    // Without SK_HOME the data folder is the program's own folder.
    unsetenv("SK_HOME");
    vfs_reset_for_test();
    char exe[1024] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(std::string(vfs_home_folder()), fs::path(exe).parent_path().string() + "/");
    setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(Vfs, PathJoinCollapsesSeparators)
{
    char *p = vfs_path_join("a\\\\b//", "/c\\d");
    EXPECT_STREQ(p, "a/b/c/d");
    free(p);
    EXPECT_EQ(vfs_path_join(nullptr, "x"), nullptr);
}

TEST_F(Vfs, LookupOrderHomeLooseArchives)
{
    put(home, "both.txt", "home");
    put(data, "both.txt", "data");
    put(data, "loose.txt", "loose");
    put(data, "Tracks/Mud/DESC", "loose desc");
    pack(data + "/a.saf", { { "loose.txt", "member of a" },
                            { "tracks/mud/desc", "desc of a" },
                            { "only/a.txt", "a wins" },
                            { "Case/Mixed.TXT", "mixed" } });
    pack(data + "/b.saf", { { "only/a.txt", "b loses" }, { "only/b.txt", "b" } });
    // An archive whose header never ends gives no members, but is itself listed.
    put(data, "c.saf", "5 only/c.txt\nhello");

    EXPECT_EQ(slurp("@both.txt"), "home");
    EXPECT_EQ(slurp("@loose.txt"), "loose");
    EXPECT_EQ(slurp("@tracks/mud/desc"), "loose desc");  // a loose file in any case wins
    EXPECT_EQ(slurp("@only/a.txt"), "a wins");
    EXPECT_EQ(slurp("@ONLY/B.txt"), "b");
    EXPECT_EQ(slurp("@case/mixed.txt"), "mixed");
    EXPECT_EQ(slurp("@only/c.txt"), "<null>");
    EXPECT_EQ(slurp("@nothing"), "<null>");
    EXPECT_EQ(slurp((data + "/loose.txt").c_str()), "loose");

    std::vector<std::string> names;
    for (const char *const *n = vfs_list_data_files(); *n; n++) names.push_back(*n);
    std::vector<std::string> expected = { "Case/Mixed.TXT", "Tracks/Mud/DESC", "a.saf",     "b.saf",
                                          "both.txt",       "c.saf",           "loose.txt", "only/a.txt",
                                          "only/b.txt",     "tracks/mud/desc" };
    EXPECT_EQ(names, expected);

    // The index is a snapshot of the first use; new files are still found directly.
    put(data, "later.txt", "later");
    EXPECT_EQ(slurp("@later.txt"), "later");
}

TEST_F(Vfs, MemberSeekAndBounds)
{
    pack(data + "/m.saf", { { "first", "0123456789" }, { "second", "abcdef" } });
    VFile *f = vfs_open("@second", "rb");
    ASSERT_NE(f, nullptr);
    char buf[64];
    EXPECT_EQ(vfs_read(f, buf, sizeof buf), 6u);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_EQ(vfs_getc(f), -1);
    EXPECT_EQ(vfs_seek(f, 6), 0);  // not below the member size
    EXPECT_EQ(vfs_seek(f, -1), 0);
    ASSERT_EQ(vfs_seek(f, 0), 1);
    EXPECT_EQ(vfs_getc(f), 'a');
    ASSERT_EQ(vfs_seek(f, 4), 1);
    EXPECT_EQ(vfs_tell(f), 4);
    EXPECT_EQ(vfs_gets(f, buf, 1), buf);  // size 1: empty, nothing read
    EXPECT_STREQ(buf, "");
    EXPECT_NE(vfs_gets(f, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "ef");
    EXPECT_EQ(vfs_gets(f, buf, sizeof buf), nullptr);
    vfs_close(f);

    put(data, "lines.txt", "one\ntwo\n");
    f = vfs_open("@lines.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(vfs_gets(f, buf, sizeof buf), "one\n");
    EXPECT_STREQ(vfs_gets(f, buf, 3), "tw");
    vfs_close(f);
}

// Archives that must be refused whole, each with the reason in the log.
TEST_F(Vfs, BrokenArchivesAreRefused)
{
    struct Case {
        const char *file;
        std::string bytes;
        const char *log_says;
    } cases[] = {
        { "neg.saf", "4 ok.txt\n-3 neg.txt\n-\nabcd", "not valid" },
        { "past.saf", "4 ok2.txt\n9 past.txt\n-\nabcdefgh", "runs past the end" },
        { "huge.saf", "99999999999999999999 huge.txt\n-\nab", "not valid" },
        { "wrap.saf", "9223372036854775807 w1.txt\n9223372036854775807 w2.txt\n-\nab", "runs past" },
        { "long.saf", "1 ok3.txt\n1 " + std::string(1100, 'n') + "\n-\nab", "without end" },
        { "junk.saf", "1 ok4.txt\nnot a member\n-\nab", "broken header" },
    };
    for (const Case &c : cases) put(data, c.file, c.bytes);
    pack(data + "/good.saf", { { "good.txt", "good" } });

    EXPECT_EQ(slurp("@good.txt"), "good");
    for (const char *name : { "@ok.txt", "@neg.txt", "@ok2.txt", "@past.txt", "@huge.txt", "@w1.txt",
                              "@w2.txt", "@ok3.txt", "@ok4.txt" })
        EXPECT_EQ(slurp(name), "<null>") << name;
    std::string logged = read_file(log);
    for (const Case &c : cases) {
        size_t at = logged.find(c.file);
        ASSERT_NE(at, std::string::npos) << c.file;
        EXPECT_NE(logged.find(c.log_says, at), std::string::npos) << c.file;
    }
}

TEST_F(Vfs, GzipFromTheRealGzip)
{
    std::string text = sample_text(300000);
    std::string named = gzip_of(text);  // stores the name and time
    std::string plain = gzip_of(text, "-n");
    ASSERT_EQ((uint8_t)named[3] & 8, 8);
    ASSERT_EQ((uint8_t)plain[3] & 8, 0);
    put(data, "named.txt.gz", named);
    put(home, "plain.txt.gz", plain);
    pack(data + "/z.saf", { { "Member.txt.gz", named }, { "after", "after the member" } });

    EXPECT_EQ(slurp("@named.txt"), text);
    EXPECT_EQ(slurp("@plain.txt"), text);
    EXPECT_EQ(slurp("@member.TXT"), text);     // through the index, any case
    EXPECT_EQ(slurp("@named.txt.gz"), named);  // the ".gz" name itself: raw bytes
    EXPECT_EQ(slurp("@Member.txt.gz"), named);
    EXPECT_EQ(slurp((data + "/named.txt").c_str()), text);
    EXPECT_EQ(slurp("@after"), "after the member");

    // Reads larger than the 1 KiB output buffer come back whole and in order.
    VFile *f = vfs_open("@member.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_seek(f, 0), 0);  // no seeking in a gzip stream
    std::string got(5000, 0);
    ASSERT_EQ(vfs_read(f, &got[0], 5000), 5000u);
    EXPECT_EQ(got, text.substr(0, 5000));
    EXPECT_EQ(vfs_tell(f), 5000);
    vfs_close(f);

    // The scanner works on a gzip stream like on any file.
    put(data, "nums.gz", gzip_of("# counts\n 17 -3 2.5\n"));
    f = vfs_open("@nums", "rb");
    ASSERT_NE(f, nullptr);
    char hash[2];
    while (vfs_scanf(f, " %1[#]%*[^\n]", hash) == 1) {
    }
    int a = 0, b = 0;
    float c = 0;
    EXPECT_EQ(vfs_scanf(f, "%d %d %f", &a, &b, &c), 3);
    EXPECT_EQ(a * 100 + b, 1697);
    EXPECT_EQ(c, 2.5f);
    vfs_close(f);
}

// Every byte of a data name, and whether the reading found it broken.
static std::pair<std::string, int> slurp_checked(const char *name)
{
    VFile *f = vfs_open(name, "rb");
    if (!f) return { "<null>", 0 };
    std::string out;
    char buf[777];
    size_t n;
    while ((n = vfs_read(f, buf, sizeof buf)) > 0) out.append(buf, n);
    const int broken = vfs_broken(f);
    vfs_close(f);
    return { out, broken };
}

// "cat a.gz b.gz" is one valid gzip file (so are pigz --independent and bgzip): all of
// its members are read, in order, loose and as an archive member alike.
TEST_F(Vfs, GzipReadsEveryMember)
{
    const std::string a = sample_text(5000), b = sample_text(7001).substr(2000);
    const std::string two = gzip_of(a, "-n") + gzip_of(b);  // the second keeps its name
    put(data, "two.txt.gz", two);
    // A member of nothing between them, and the zero padding gzip ignores after them.
    put(data, "three.txt.gz",
        gzip_of(a, "-n") + gzip_of("", "-n") + gzip_of(b, "-9") + std::string(700, '\0'));
    pack(data + "/m.saf", { { "packed.txt.gz", two }, { "next", "next member" } });
    for (const char *name : { "@two.txt", "@packed.txt" }) {
        const auto got = slurp_checked(name);
        EXPECT_EQ(got.first, a + b) << name;
        EXPECT_EQ(got.second, 0) << name;
    }
    const auto three = slurp_checked("@three.txt");
    EXPECT_EQ(three.first, a + b);
    EXPECT_EQ(three.second, 0);
    EXPECT_EQ(slurp("@next"), "next member");  // the member's reading stops at its size
    EXPECT_EQ(occurrences(read_file(log), "Compressed data"), 0);

    // The bound on inflated bytes holds across the members together: two members of
    // 40 MB of zeros each stop at the bound, once said.
    ASSERT_EQ(
        run_command("for i in 1 2; do head -c 40000000 /dev/zero | gzip -1; done > " + data + "/zeros.gz"),
        0);
    VFile *f = vfs_open("@zeros", "rb");
    ASSERT_NE(f, nullptr);
    static char block[65536];
    int64_t total = 0;
    size_t n;
    while ((n = vfs_read(f, block, sizeof block)) > 0) total += (int64_t)n;
    vfs_close(f);
    EXPECT_EQ(total, VFS_INFLATE_MAX);
    EXPECT_EQ(occurrences(read_file(log), "inflates past"), 1);
}

// A member whose CRC-32 or length trailer is wrong, or that the file ends inside, or
// bytes after the last member that are no member: the file is refused with one line
// naming it, and its reading ends there.
TEST_F(Vfs, GzipWrongTrailerIsRefusedNamingTheFile)
{
    const std::string a = sample_text(4000), b = sample_text(3000);
    const std::string ga = gzip_of(a, "-n"), gb = gzip_of(b, "-n");
    auto flipped = [](std::string g, size_t from_end) {
        g[g.size() - from_end] ^= 0x01;
        return g;
    };
    struct Case {
        const char *file;
        std::string bytes;
        const char *says;
    } cases[] = {
        { "crc-first", flipped(ga, 8) + gb, "is broken (wrong CRC-32)" },
        { "crc-last", ga + flipped(gb, 5), "is broken (wrong CRC-32)" },
        { "length", ga + flipped(gb, 4), "is broken (wrong length)" },
        { "length-high", flipped(ga, 1), "is broken (wrong length)" },
        { "trailer-cut", ga + gb.substr(0, gb.size() - 3), "ends early" },
        { "header-cut", ga + gb.substr(0, 6), "ends early" },
        { "garbage", ga + "trailing garbage\n", "is broken (bytes after the last member)" },
        { "padding-garbage", ga + std::string(9, '\0') + "x", "is broken (bytes after the zero padding)" },
    };
    for (const Case &c : cases) put(data, std::string(c.file) + ".gz", c.bytes);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto got = slurp_checked(("@" + std::string(c.file)).c_str());
        EXPECT_EQ(got.second, 1);
        // Nothing past the fault, and nothing invented before it.
        EXPECT_LT(got.first.size(), (a + b).size());
        EXPECT_EQ(got.first, (a + b).substr(0, got.first.size()));
        const std::string line = "Compressed data of '" + data + "/" + c.file + ".gz' " + c.says + "\n";
        EXPECT_EQ(occurrences(read_file(log), line), 1) << read_file(log);
    }
    // An archive member is named by its archive and its name.
    pack(data + "/t.saf", { { "bad.txt.gz", flipped(ga, 8) } });
    vfs_reset_for_test();
    EXPECT_EQ(slurp_checked("@bad.txt").second, 1);
    EXPECT_EQ(occurrences(read_file(log), "Compressed data of '" + data + "/t.saf(bad.txt.gz)' is broken"),
              1);
}

TEST_F(Vfs, GzipHeaderFields)
{
    // gzip writes neither extra field, comment nor header check; add them by hand to
    // its output. Each case: flags to add, the bytes inserted after the fixed header.
    std::string base = gzip_of("fields\n", "-n");
    std::string deflate = base.substr(10);
    auto with = [&](uint8_t flags, const std::string &fields) {
        std::string g = base.substr(0, 10);
        g[3] = (char)flags;
        return g + fields + deflate;
    };
    struct Case {
        const char *name;
        std::string bytes;
        bool opens;
    } cases[] = {
        { "extra", with(4, std::string("\x03\x00xyz", 5)), true },
        { "comment", with(16, std::string("a comment\0", 10)), true },
        { "all",
          with(4 | 8 | 16 | 2 | 1, std::string("\x01\x00q"
                                               "name\0"
                                               "note\0"
                                               "\xAB\xCD",
                                               15)),
          true },
        { "reserved", with(32, ""), false },
        { "badmagic", "\x1f\x8c" + base.substr(2), false },
        { "method", base.substr(0, 2) + "\x07" + base.substr(3), false },
        { "short", base.substr(0, 9), false },
        { "empty", "", false },
        { "extra-cut", with(4, std::string("\xff\xff", 2)).substr(0, 40), false },
        { "crc-cut", with(2, "").substr(0, 11), false },
        // a name that has no terminator inside the first 16 KiB block
        { "name-unended", with(8, std::string(20000, 'n')), false },
        { "comment-unended", with(16, std::string(100, 'c')).substr(0, 60), false },
    };
    for (const Case &c : cases) put(data, std::string(c.name) + ".gz", c.bytes);
    for (const Case &c : cases)
        EXPECT_EQ(slurp(("@" + std::string(c.name)).c_str()), c.opens ? "fields\n" : "<null>") << c.name;
}

TEST_F(Vfs, CorruptDeflateEndsCleanly)
{
    std::string text = sample_text(100000);
    std::string good = gzip_of(text, "-n");
    std::string truncated = good.substr(0, good.size() / 2);
    std::string flipped = good;
    for (size_t i = 200; i < flipped.size(); i += 97) flipped[i] ^= 0x5a;
    put(data, "truncated.gz", truncated);
    put(data, "flipped.gz", flipped);
    pack(data + "/t.saf", { { "cut.gz", truncated }, { "next", "next member" } });

    for (const char *name : { "@truncated", "@flipped", "@cut" }) {
        std::string got = slurp(name);
        ASSERT_NE(got, "<null>") << name;
        EXPECT_LT(got.size(), text.size()) << name;
        // What comes out is the start of the text, then the end: nothing invented.
        if (std::string(name) != "@flipped") {
            EXPECT_EQ(got, text.substr(0, got.size())) << name;
        }
    }
    // A member's deflate data never reads into the next member.
    EXPECT_EQ(slurp("@next"), "next member");
    EXPECT_NE(read_file(log).find("Compressed data"), std::string::npos);
}

TEST_F(Vfs, WritingCreatesFoldersInTheHomeFolder)
{
    pack(data + "/w.saf", { { "setups/rider", "from the archive" } });
    VFile *f = vfs_open("@setups/deep/rider", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_printf(f, "speed=%d\n", 12), 9);
    EXPECT_EQ(vfs_putc(f, 'x'), 1);
    EXPECT_EQ(vfs_write(f, "yz", 2), 2u);
    EXPECT_EQ(vfs_tell(f), 12);
    vfs_close(f);
    EXPECT_EQ(read_file(home + "setups/deep/rider"), "speed=12\nxyz");

    // Writing never consults the index: the member stays, the new file goes home.
    f = vfs_open("@setups/rider", "wb");
    ASSERT_NE(f, nullptr);
    vfs_puts(f, "written");
    vfs_close(f);
    EXPECT_EQ(read_file(home + "setups/rider"), "written");
    EXPECT_EQ(slurp("@setups/rider"), "written");

    // An unwritable home folder: nothing is written, and not into the data folder.
    fs::remove_all(home);
    ASSERT_TRUE(write_file(xdg + "/Skarvo", "a file where the folder should be"));
    EXPECT_EQ(vfs_open("@config", "wb"), nullptr);
    EXPECT_FALSE(fs::exists(data + "/config"));
}

TEST_F(Vfs, NumberedBackups)
{
    put(home, "results.txt", "one");
    for (const char *text : { "two", "three" }) {
        VFile *f = vfs_open("@results.txt", "~wb");
        ASSERT_NE(f, nullptr);
        vfs_puts(f, text);
        vfs_close(f);
    }
    EXPECT_EQ(read_file(home + "results.txt"), "three");
    EXPECT_EQ(read_file(home + "results.txt.~1~"), "one");
    EXPECT_EQ(read_file(home + "results.txt.~2~"), "two");
    // No existing file: nothing to back up.
    VFile *f = vfs_open("@fresh.txt", "~wb");
    ASSERT_NE(f, nullptr);
    vfs_close(f);
    EXPECT_FALSE(fs::exists(home + "fresh.txt.~1~"));
}

TEST_F(Vfs, RenameRemoveAndReadModes)
{
    put(home, "demo.tmp", "demo bytes");
    EXPECT_EQ(vfs_rename("@demo.tmp", "@last.skdemo"), 1);
    EXPECT_EQ(read_file(home + "last.skdemo"), "demo bytes");
    EXPECT_EQ(vfs_rename("@demo.tmp", "@x"), 0);
    EXPECT_EQ(vfs_rename("@last.skdemo", "@../escaped"), 0);
    EXPECT_EQ(vfs_remove("@last.skdemo"), 1);
    EXPECT_FALSE(fs::exists(home + "last.skdemo"));
    EXPECT_EQ(vfs_remove("@last.skdemo"), 0);

    // A folder is not a file; "r+b" is not read-only, so no ".gz" and no index.
    fs::create_directories(data + "/folder");
    EXPECT_EQ(vfs_open("@folder", "rb"), nullptr);
    pack(data + "/r.saf", { { "member", "m" } });
    EXPECT_EQ(vfs_open("@member", "r+b"), nullptr);
}

TEST_F(Vfs, NamesFromOutsideStayInside)
{
    // safe: stays inside once joined to a folder; data: may be named by a data file,
    // which takes an "@" name as well (a plain name would open from the working folder).
    struct Case {
        const char *name;
        int safe, data;
    } cases[] = {
        { "tracks/mud/terrain.hf", 1, 0 },
        { "@tracks/mud/desc", 1, 1 },
        { "a..b/c", 1, 0 },
        { "@...", 1, 1 },
        { "demo.skdemo", 1, 0 },
        { "dev/zero", 1, 0 },
        { "!@x.png", 1, 0 },
        { "", 0, 0 },
        { "@", 0, 0 },
        { "/etc/passwd", 0, 0 },
        { "@/etc/passwd", 0, 0 },
        { "\\share", 0, 0 },
        { "..", 0, 0 },
        { "../x", 0, 0 },
        { "tracks/../../x", 0, 0 },
        { "tracks/..", 0, 0 },
        { "tracks\\..\\x", 0, 0 },
        { "@..", 0, 0 },
        { "@a/../../x", 0, 0 },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vfs_name_is_safe(c.name), c.safe) << c.name;
        EXPECT_EQ(vfs_data_name_is_safe(c.name), c.data) << c.name;
    }
    EXPECT_EQ(vfs_name_is_safe(nullptr), 0);
    EXPECT_EQ(vfs_data_name_is_safe(nullptr), 0);

    put(root.path, "secret.txt", "outside");
    EXPECT_EQ(slurp("@../../secret.txt"), "<null>");
    EXPECT_EQ(vfs_open("@../../secret.txt", "wb"), nullptr);
}

// Devices, FIFOs and links that leave the folders are not data files: none opens, and
// none holds the open or a read for ever.
TEST_F(Vfs, OnlyRegularFilesInsideTheFoldersOpen)
{
    const std::string track = data + "/tracks/t";
    put(track, "real.txt", "real");
    put(root.path, "outside.txt", "outside");
    put(root.path, "elsewhere/inner.txt", "inner");
    fs::create_symlink("/dev/zero", track + "/zero");
    fs::create_symlink(root.file("outside.txt"), track + "/out.txt");
    fs::create_symlink("real.txt", track + "/in.txt");
    fs::create_symlink(root.file("outside.txt"), home + "/linked.txt");  // installation's own link
    fs::create_directories(home + "/tracks/t");
    fs::create_symlink(root.file("outside.txt"), home + "/tracks/t/out.txt");
    fs::create_symlink("/", track + "/machine");
    fs::create_directory_symlink(root.file("elsewhere"), track + "/away");
    ASSERT_EQ(mkfifo((track + "/fifo").c_str(), 0600), 0);

    ASSERT_EQ(vfs_open("@tracks/t/zero", "rb"), nullptr);
    ASSERT_EQ(vfs_open("/dev/zero", "rb"), nullptr);
    ASSERT_EQ(vfs_open("@tracks/t/fifo", "rb"), nullptr);
    ASSERT_EQ(vfs_open((track + "/fifo").c_str(), "rb"), nullptr);
    EXPECT_EQ(vfs_open("@tracks/t/out.txt", "rb"), nullptr);
    EXPECT_EQ(vfs_open("@tracks/t/away/inner.txt", "rb"), nullptr);
    EXPECT_EQ(vfs_open("@tracks/t/machine/etc/passwd", "rb"), nullptr);
    EXPECT_EQ(vfs_open("@tracks/t/out.txt", "wb"), nullptr);
    EXPECT_EQ(read_file(root.file("outside.txt")), "outside");  // not truncated
    EXPECT_EQ(slurp("@tracks/t/in.txt"), "real");
    EXPECT_EQ(slurp("@Tracks/T/In.txt"), "real");  // through the index
    EXPECT_EQ(slurp("@linked.txt"), "outside");

    // The index does not follow the links out of the folders.
    for (const char *const *n = vfs_list_data_files(); *n; n++) {
        EXPECT_NE(std::string(*n).rfind("tracks/t/machine/", 0), 0u) << *n;
        EXPECT_NE(std::string(*n).rfind("tracks/t/away/", 0), 0u) << *n;
    }
}

// A small gzip file cannot stand for more than VFS_INFLATE_MAX bytes.
TEST_F(Vfs, GzipStopsInflatingAtTheBound)
{
    ASSERT_EQ(run_command("head -c 100000000 /dev/zero | gzip -9 > " + data + "/bomb.txt.gz"), 0);
    ASSERT_LT(fs::file_size(data + "/bomb.txt.gz"), 200000u);
    VFile *f = vfs_open("@bomb.txt", "rb");
    ASSERT_NE(f, nullptr);
    static char block[65536];
    int64_t total = 0;
    size_t n;
    while ((n = vfs_read(f, block, sizeof block)) > 0) total += (int64_t)n;
    EXPECT_EQ(vfs_getc(f), -1);
    vfs_close(f);
    EXPECT_EQ(total, VFS_INFLATE_MAX);
    EXPECT_EQ(occurrences(read_file(log), "inflates past"), 1);
}

// A read end set by the caller ends the data there for every kind of read, on a loose
// file, an archive member and a gzip stream alike (whose inflate bound is then not
// what stopped it, so not said), and tells a file cut there from one that ended.
TEST_F(Vfs, AReadEndEndsTheDataThereAndSaysItWasReached)
{
    const std::string text = sample_text(3000);
    put(data, "loose.txt", text);
    put(data, "packed.txt.gz", gzip_of(text, "-n"));
    pack(data + "/a.saf", { { "member.txt", text } });
    vfs_reset_for_test();
    for (const char *name : { "@loose.txt", "@packed.txt", "@member.txt" }) {
        SCOPED_TRACE(name);
        VFile *f = vfs_open(name, "rb");
        ASSERT_NE(f, nullptr);
        vfs_set_read_end(f, 1000);
        char block[4096];
        EXPECT_EQ(vfs_read(f, block, 600), 600u);
        EXPECT_EQ(vfs_read_end_reached(f), 0);
        EXPECT_EQ(vfs_read(f, block, sizeof block), 400u);  // cut at the end
        EXPECT_EQ(std::string(block, 400), text.substr(600, 400));
        EXPECT_EQ(vfs_read_end_reached(f), 1);
        EXPECT_EQ(vfs_getc(f), -1);
        EXPECT_EQ(vfs_eof(f), 1);
        vfs_close(f);

        // An end past the data: read whole, and not reached.
        f = vfs_open(name, "rb");
        vfs_set_read_end(f, 3001);
        EXPECT_EQ(slurp(f).size(), 3000u);
    }
    EXPECT_EQ(occurrences(read_file(log), "inflates past"), 0);

    // The comment skipping of a bomb of comment lines stops at the end too.
    ASSERT_EQ(run_command("yes '#' | head -c 50000000 | gzip -1 > " + data + "/comments.txt.gz"), 0);
    vfs_reset_for_test();
    VFile *f = vfs_open("@comments.txt", "rb");
    ASSERT_NE(f, nullptr);
    vfs_set_read_end(f, 100001);
    const int64_t inflated = vfs_inflated_bytes;
    vfs_skip_comments(f);
    EXPECT_EQ(vfs_read_end_reached(f), 1);
    EXPECT_EQ(vfs_tell(f), 100001);
    EXPECT_LE(vfs_inflated_bytes - inflated, 100001 + VFS_OUTPUT_SIZE);
    vfs_close(f);
}

// An archive header with millions of members is refused after the bound, and an open
// that misses finds that out by a search, not by walking every entry.
TEST_F(Vfs, ArchiveMembersAreBoundedAndFoundWithoutAWalk)
{
    auto header = [](int members) {
        std::string h;
        char line[32];
        for (int i = 0; i < members; i++) {
            snprintf(line, sizeof line, "0 e%07d\n", i);
            h += line;
        }
        return h + "-\n";
    };
    put(data, "huge.saf", header(2000000));
    put(data, "many.saf", header(60000));

    EXPECT_EQ(slurp("@e1999999"), "<null>");
    EXPECT_EQ(slurp("@E0059999"), "");  // an empty member of many.saf
    int32_t count = 0;
    vfs_data_files(&count);
    EXPECT_EQ(count, 60002);
    EXPECT_EQ(occurrences(read_file(log), "more than 65536 members"), 1);

    const int64_t before = vfs_lookup_probes;
    EXPECT_EQ(slurp("@missing.txt"), "<null>");
    EXPECT_LE(vfs_lookup_probes - before, 40);
}

// An archive header of VFS_ARCHIVE_MEMBERS_MAX empty members "m000000", "m000001"...
static std::string empty_members_header()
{
    std::string header;
    char line[32];
    for (int i = 0; i < VFS_ARCHIVE_MEMBERS_MAX; i++) {
        snprintf(line, sizeof line, "0 m%06d\n", i);
        header += line;
    }
    return header + "-\n";
}

// Many archives at the per-archive bound in a downloaded track's folder: the data
// folders' archives together list at most VFS_INDEX_MEMBERS_MAX members, the ones past
// it are refused whole, once said each, and the archive at the top of the data folder
// (as the game data is) keeps its members although its name sorts last.
TEST_F(Vfs, ArchivesOfTheDataFoldersShareOneBoundOfMembers)
{
    const std::string header = empty_members_header();
    for (const char *name : { "a.saf", "b.saf", "c.saf" }) put(data, std::string("tracks/") + name, header);
    put(data, "zzzz.saf", "4 game/one\n-\ndata");
    int32_t count = 0;
    const DataFileEntry *e = vfs_data_files(&count);
    int32_t members = 0;
    for (int32_t i = 0; i < count; i++) members += e[i].source >= vfs_search_path_count();
    // The game's member, then the first downloaded archive; a second would pass the
    // bound by one, so it and the third are refused.
    EXPECT_EQ(members, VFS_ARCHIVE_MEMBERS_MAX + 1);
    EXPECT_LE(members, VFS_INDEX_MEMBERS_MAX);
    EXPECT_EQ(slurp("@game/one"), "data");
    EXPECT_EQ(occurrences(read_file(log), "would list more than 131072 members"), 2);
    EXPECT_EQ(occurrences(read_file(log), "tracks/a.saf' ignored"), 0);
    EXPECT_EQ(slurp("@m065535"), "");
}

// Two archives at the per-archive bound at the top of the home folder, their names
// sorting before the game's own: the data folder's archives are read first, so the
// game data and the default track keep their members, and the home folder's second
// archive is the one refused, and named.
TEST_F(Vfs, ArchivesAtTheTopOfTheHomeFolderNeverCrowdOutTheInstallations)
{
    const std::string header = empty_members_header();
    for (const char *name : { "a.saf", "b.saf" }) put(home, name, header);
    put(data, "zzzz.saf", "4 game/one\n-\ndata");
    put(data, "stonebrook.saf", "5 tracks/stonebrook/desc\n-\nStone");
    EXPECT_EQ(slurp("@game/one"), "data");
    EXPECT_EQ(slurp("@tracks/stonebrook/desc"), "Stone");
    EXPECT_EQ(slurp("@m065535"), "");
    EXPECT_EQ(occurrences(read_file(log), "would list more than 131072 members"), 1);
    ASSERT_EQ(vfs_refused_archive_count(), 1);
    EXPECT_EQ(std::string(vfs_refused_archive(0)),
              "Archive '" + home +
                  "b.saf' ignored: the data folders' archives would list more than 131072 members");
    EXPECT_EQ(vfs_refused_archive(1), nullptr);
}

// One file more than the bound in the home folder: the listing stops at the bound,
// says so once, and the data folder's files are still listed (its own bound).
TEST_F(Vfs, LooseFilesAreListedUpToTheBoundOfTheirFolder)
{
    std::filesystem::create_directories(home + "junk");
    for (int i = 0; i <= VFS_LOOSE_FILES_MAX; i++) {
        const std::string name = home + "junk/" + std::to_string(i);
        const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    put(data, "game.txt", "data");
    int32_t count = 0;
    const DataFileEntry *e = vfs_data_files(&count);
    int32_t listed[2] = {};
    for (int32_t i = 0; i < count; i++)
        if (e[i].source < 2) listed[e[i].source]++;
    EXPECT_EQ(listed[0], VFS_LOOSE_FILES_MAX);
    EXPECT_EQ(listed[1], 1);
    EXPECT_EQ(occurrences(read_file(log), "holds more than 32768 files: the rest are left out"), 1);
    bool game = false;
    for (const char *const *n = vfs_list_data_files(); *n; n++) game = game || strcmp(*n, "game.txt") == 0;
    EXPECT_TRUE(game);
}

TEST_F(Vfs, OverlongNamesAreRefusedNotCut)
{
    // A file whose full path is exactly the limit, and a longer name that would be
    // that file if it were cut.
    std::string rel;
    while (home.size() + rel.size() < VFS_NAME_MAX - 60) rel += std::string(50, 'd') + "/";
    rel += std::string(VFS_NAME_MAX - home.size() - rel.size(), 'f');
    ASSERT_EQ(home.size() + rel.size(), (size_t)VFS_NAME_MAX);
    put(home, rel, "at the limit");
    EXPECT_EQ(slurp(("@" + rel).c_str()), "at the limit");
    EXPECT_EQ(slurp(("@" + rel + "-longer").c_str()), "<null>");
    EXPECT_EQ(vfs_open(("@" + rel + "-longer").c_str(), "wb"), nullptr);
    EXPECT_FALSE(fs::exists(home + rel.substr(0, rel.size() - 1)));
    EXPECT_EQ(vfs_rename(("@" + rel).c_str(), ("@" + rel + "x").c_str()), 0);
}

TEST_F(Vfs, StartupChecksTheGameData)
{
    std::string built = std::string(SKARVO_BINARY_DIR) + "/zzzz.saf";
    std::string archive = read_file(built);
    ASSERT_FALSE(archive.empty()) << built;
    // The build-time digest is the digest of the archive the build wrote.
    FILE *p = popen(("head -c 1048576 " + built + " | openssl dgst -rmd160 -r").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[128] = {};
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    pclose(p);
    EXPECT_EQ(std::string(line, 40), vfs_data_archive_digest());

    // No archive, or a different one: the game data is not found.
    fs::remove_all(xdg);
    EXPECT_EQ(vfs_startup(), 0);
    EXPECT_TRUE(fs::is_directory(home));  // the home folder was made
    pack(data + "/zzzz.saf", { { "builtin/about.txt", "not the game data\n" } });
    vfs_reset_for_test();
    EXPECT_EQ(vfs_startup(), 0);

    // The shipped archive, in either search path.
    ASSERT_TRUE(write_file(data + "/zzzz.saf", archive));
    vfs_reset_for_test();
    EXPECT_EQ(vfs_startup(), 1);
    fs::remove(data + "/zzzz.saf");
    ASSERT_TRUE(write_file(home + "zzzz.saf", archive));
    vfs_reset_for_test();
    EXPECT_EQ(vfs_startup(), 1);
}

TEST_F(Vfs, StartupNamesTheLogFile)
{
    unsetenv("TAVI_LOGFILE");
    tavi_log_reset_for_test();
    vfs_startup();
    tavi_log("after start-up\n");
    EXPECT_NE(read_file(home + "lastlog.txt").find("after start-up"), std::string::npos);
    tavi_log_reset_for_test();
}

TEST_F(Vfs, OpenHomeFolderPassesThePathAsOneArgument)
{
    // A home path full of shell syntax, and a stand-in xdg-open that records its
    // arguments one per line.
    std::string odd = root.file("it's a $(touch pwned); `x` \"q\"");
    setenv("XDG_DATA_HOME", odd.c_str(), 1);
    vfs_reset_for_test();
    std::string bin = root.file("bin");
    fs::create_directories(bin);
    std::string record = root.file("args.txt");
    ASSERT_TRUE(
        write_file(bin + "/xdg-open",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\n"));
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + saved_path).c_str(), 1);
    vfs_open_home_folder();
    setenv("PATH", saved_path.c_str(), 1);
    for (int i = 0; i < 200 && read_file(record).empty(); i++) usleep(10000);
    EXPECT_EQ(read_file(record), odd + "/Skarvo\n");
    EXPECT_TRUE(fs::is_directory(odd + "/Skarvo"));
    EXPECT_FALSE(fs::exists("pwned"));
}
