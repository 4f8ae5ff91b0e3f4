// Replacing a file whole (vfs_replace_*) and writing through vfs_open: a link in a
// track folder, dangling, to a file or to a folder, is never written through; the
// temporary file is private to the write and made beside the destination; a write
// never falls through to another search folder; a set of files lands together or not
// at all.
#include "data/vfs.h"
#include "vfs_test_env.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class VfsReplaceEnv : public VfsEnv {
protected:
    std::string track;  // the home folder's copy of a track
    std::string away;   // a folder outside both search folders
    void SetUp() override
    {
        VfsEnv::SetUp();
        track = home + "tracks/t";
        away = root.file("away");
        fs::create_directories(track);
        fs::create_directories(away);
        ASSERT_TRUE(write_file(away + "/target", "not ours"));
    }
    // Every entry under a folder (names relative to it), links not followed.
    static std::set<std::string> entries(const std::string &folder)
    {
        std::set<std::string> out;
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
             ++it)
            out.insert(it->path().lexically_relative(folder).string());
        return out;
    }
    static bool is_link(const std::string &path) { return fs::is_symlink(fs::symlink_status(path)); }
    // Writes bytes to name through vfs_replace_open/finish: the finish's result, or -1
    // when the open was refused.
    static int replace(const char *name, const std::string &bytes)
    {
        VfsReplace r;
        VFile *f = vfs_replace_open(&r, name);
        if (!f) return -1;
        const bool ok = vfs_write(f, bytes.data(), bytes.size()) == bytes.size();
        return vfs_replace_finish(&r, ok);
    }
};

// What is at the destination decides: a missing or regular file is written, anything
// else refused with its reason, and whatever a link points at stays as it was.
TEST_F(VfsReplaceEnv, OnlyAMissingOrRegularDestinationIsWritten)
{
    struct Case {
        const char *label;
        void (*make)(const std::string &dest, const std::string &away);
        int result;  // of replace(): 1 written, -1 refused
        int error;   // errno of a refusal
    } cases[] = {
        { "missing", [](const std::string &, const std::string &) {}, 1, 0 },
        { "regular", [](const std::string &d, const std::string &) { write_file(d, "old"); }, 1, 0 },
        { "dangling link",
          [](const std::string &d, const std::string &a) { fs::create_symlink(a + "/new", d); }, -1, ELOOP },
        { "link to a file",
          [](const std::string &d, const std::string &a) { fs::create_symlink(a + "/target", d); }, -1,
          ELOOP },
        { "link to a folder",
          [](const std::string &d, const std::string &a) { fs::create_directory_symlink(a, d); }, -1, ELOOP },
        { "link inside the track",
          [](const std::string &d, const std::string &) { fs::create_symlink("sibling", d); }, -1, ELOOP },
        { "folder", [](const std::string &d, const std::string &) { fs::create_directories(d + "/x"); }, -1,
          EISDIR },
        { "fifo", [](const std::string &d, const std::string &) { mkfifo(d.c_str(), 0600); }, -1, EINVAL },
    };
    ASSERT_TRUE(write_file(track + "/sibling", "sibling"));
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = "f" + std::to_string(n++), dest = track + "/" + file;
        c.make(dest, away);
        const std::set<std::string> away_before = entries(away), track_before = entries(track);
        errno = 0;
        EXPECT_EQ(replace(("@tracks/t/" + file).c_str(), "new bytes"), c.result);
        if (c.result == 1) {
            EXPECT_EQ(read_file(dest), "new bytes");
            EXPECT_FALSE(is_link(dest));
        } else {
            EXPECT_EQ(errno, c.error);
            EXPECT_EQ(entries(track), track_before);  // no temporary file left either
        }
        EXPECT_EQ(entries(away), away_before);
        EXPECT_EQ(read_file(away + "/target"), "not ours");
        EXPECT_EQ(read_file(track + "/sibling"), "sibling");
    }
    // Each refusal was said, naming the file.
    const std::string said = read_file(log);
    EXPECT_EQ(occurrences(said, "is a symbolic link: it is not written through"), 4) << said;
    EXPECT_EQ(occurrences(said, "is not a regular file: it is not written over"), 2) << said;
    EXPECT_NE(said.find(track + "/f2'"), std::string::npos) << said;
}

// The temporary file has a name of its own beside the destination: whatever is under
// the old fixed name (a link, dangling or not) is never touched, and nothing is
// created anywhere else.
TEST_F(VfsReplaceEnv, TheTemporaryFileIsPrivateAndBesideTheDestination)
{
    fs::create_symlink(away + "/made", track + "/terrain.hf.tmp");
    fs::create_symlink(away + "/target", track + "/edinfo.tmp");
    ASSERT_TRUE(write_file(track + "/terrain.hf", "old heights"));
    const std::set<std::string> before = entries(track);

    VfsReplace r[2];
    VFile *f = vfs_replace_open(&r[0], "@tracks/t/terrain.hf");
    ASSERT_NE(f, nullptr);
    // A second open of the same destination gets a temporary file of its own.
    ASSERT_NE(vfs_replace_open(&r[1], "@tracks/t/terrain.hf"), nullptr);
    EXPECT_STRNE(r[0].temp, r[1].temp);
    vfs_replace_cancel(&r[1]);
    std::set<std::string> during = entries(track);
    ASSERT_EQ(during.size(), before.size() + 1);
    for (const std::string &e : before) during.erase(e);
    const std::string temp = *during.begin();
    EXPECT_EQ(temp, r[0].temp);
    EXPECT_EQ(temp.rfind("terrain.hf.", 0), 0u) << temp;
    EXPECT_EQ(temp.substr(temp.size() - 4), ".tmp") << temp;
    EXPECT_NE(temp, "terrain.hf.tmp");
    EXPECT_EQ(std::string(r[0].path), track + "/terrain.hf");

    vfs_puts(f, "new heights");
    ASSERT_EQ(vfs_replace_finish(&r[0], 1), 1);
    EXPECT_EQ(read_file(track + "/terrain.hf"), "new heights");
    EXPECT_EQ(entries(track), before);
    EXPECT_TRUE(is_link(track + "/terrain.hf.tmp"));
    EXPECT_FALSE(fs::exists(away + "/made"));
    EXPECT_EQ(read_file(away + "/target"), "not ours");
    EXPECT_EQ(entries(away), std::set<std::string>{ "target" });
}

// The home folder takes every "@" write, and a write refused there is not made in the
// data folder instead; a folder link that leads out of the search folders is not
// written into; plain paths are written as they are.
TEST_F(VfsReplaceEnv, AWriteStaysInItsFolder)
{
    fs::create_directories(data + "/tracks/t");
    fs::create_symlink(away + "/new", track + "/statues");
    const std::set<std::string> data_before = entries(data);
    EXPECT_EQ(replace("@tracks/t/statues", "x"), -1);
    EXPECT_EQ(entries(data), data_before);
    EXPECT_EQ(replace("@tracks/t/fresh", "fresh"), 1);
    EXPECT_EQ(read_file(track + "/fresh"), "fresh");
    EXPECT_FALSE(fs::exists(data + "/tracks/t/fresh"));

    // A track folder's link to a folder outside: nothing is made there.
    fs::create_directory_symlink(away, track + "/out");
    errno = 0;
    EXPECT_EQ(replace("@tracks/t/out/new", "x"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(entries(away), std::set<std::string>{ "target" });

    // vfs_open for writing keeps the same rules: no link followed, nothing created
    // through a dangling one, no fall-through to the data folder.
    EXPECT_EQ(vfs_open("@tracks/t/statues", "wb"), nullptr);
    EXPECT_EQ(vfs_open("@tracks/t/out/new", "wb"), nullptr);
    fs::create_symlink(away + "/target", track + "/gates");
    EXPECT_EQ(vfs_open("@tracks/t/gates", "wb"), nullptr);
    EXPECT_EQ(vfs_open("@tracks/t/gates", "~wb"), nullptr);
    EXPECT_EQ(entries(away), std::set<std::string>{ "target" });
    EXPECT_EQ(read_file(away + "/target"), "not ours");
    EXPECT_EQ(entries(data), data_before);
    EXPECT_FALSE(fs::exists(track + "/gates.~1~"));  // the link's target is not copied home

    // A plain path: the folders are made and the file written there.
    const std::string plain = root.file("plain/deep/file.txt");
    EXPECT_EQ(replace(plain.c_str(), "plain"), 1);
    EXPECT_EQ(read_file(plain), "plain");

    // Names that cannot be written.
    EXPECT_EQ(replace("@../escape", "x"), -1);
    EXPECT_EQ(replace(("@" + std::string(300, 'n')).c_str(), "x"), -1);
    EXPECT_EQ(replace("@tracks/t/", "x"), -1);
    EXPECT_EQ(replace(nullptr, "x"), -1);
}

// A write that does not reach the disk (the file-size limit), or one the caller gives
// up, keeps the old file and leaves no temporary one.
TEST_F(VfsReplaceEnv, AFailedOrCancelledWriteKeepsTheOldFile)
{
    ASSERT_TRUE(write_file(track + "/results", "old results"));
    const std::set<std::string> before = entries(track);
    {
        FileSizeLimit limited(64);
        ASSERT_TRUE(limited.set);
        VfsReplace r;
        VFile *f = vfs_replace_open(&r, "@tracks/t/results");
        ASSERT_NE(f, nullptr);
        const std::string big(4096, 'r');
        errno = 0;
        vfs_write(f, big.data(), big.size());
        EXPECT_EQ(vfs_replace_close(&r), 0);
        EXPECT_EQ(errno, EFBIG);
        EXPECT_EQ(vfs_replace_commit(&r), 0);  // nothing complete to put in place
    }
    EXPECT_EQ(read_file(track + "/results"), "old results");
    EXPECT_EQ(entries(track), before);

    VfsReplace r;
    ASSERT_NE(vfs_replace_open(&r, "@tracks/t/results"), nullptr);
    vfs_puts(r.file, "abandoned");
    EXPECT_EQ(vfs_replace_finish(&r, 0), 0);
    vfs_replace_cancel(&r);  // twice is harmless
    EXPECT_EQ(read_file(track + "/results"), "old results");
    EXPECT_EQ(entries(track), before);

    // A link put in the destination's place between the write and the commit.
    ASSERT_NE(vfs_replace_open(&r, "@tracks/t/results"), nullptr);
    vfs_puts(r.file, "new");
    ASSERT_EQ(vfs_replace_close(&r), 1);
    fs::remove(track + "/results");
    fs::create_symlink(away + "/target", track + "/results");
    EXPECT_EQ(vfs_replace_commit(&r), 0);
    EXPECT_TRUE(is_link(track + "/results"));
    EXPECT_EQ(read_file(away + "/target"), "not ours");
    EXPECT_EQ(entries(track), before);
}

// Files put in place together: all of them, or (one destination refused at the last
// moment) none, with every old file back and no temporary or kept file left.
TEST_F(VfsReplaceEnv, ASetLandsWholeOrNotAtAll)
{
    const char *const names[] = { "a", "b", "c" };
    ASSERT_TRUE(write_file(track + "/a", "old a"));
    ASSERT_TRUE(write_file(track + "/c", "old c"));  // b is new
    auto write_set = [&](VfsReplace *r, const char *tag) {
        for (int i = 0; i < 3; i++) {
            VFile *f = vfs_replace_open(&r[i], (std::string("@tracks/t/") + names[i]).c_str());
            ASSERT_NE(f, nullptr);
            vfs_printf(f, "%s %s", tag, names[i]);
            ASSERT_EQ(vfs_replace_close(&r[i]), 1);
        }
    };
    VfsReplace r[3];
    int32_t failed = -1;
    for (int refused = 0; refused < 3; refused++) {
        SCOPED_TRACE(refused);
        const std::string old_a = read_file(track + "/a"), old_c = read_file(track + "/c");
        const bool b_there = fs::exists(track + "/b");
        write_set(r, "new");
        // The refused destination becomes a link after its temporary file was written.
        const std::string dest = track + "/" + names[refused], kept = read_file(dest);
        const bool had = fs::exists(dest);
        fs::rename(dest, root.file("aside"));
        fs::create_symlink(away + "/target", dest);
        EXPECT_EQ(vfs_replace_commit_all(r, 3, &failed), 0);
        EXPECT_EQ(failed, refused);
        EXPECT_EQ(errno, ELOOP);
        fs::remove(dest);
        if (had) fs::rename(root.file("aside"), dest);
        EXPECT_EQ(read_file(track + "/a"), old_a);
        EXPECT_EQ(read_file(track + "/c"), old_c);
        EXPECT_EQ(fs::exists(track + "/b"), b_there);
        EXPECT_EQ(read_file(dest), kept);
        std::set<std::string> want = { "a", "c" };
        if (b_there) want.insert("b");
        EXPECT_EQ(entries(track), want);
        EXPECT_EQ(read_file(away + "/target"), "not ours");
        // The set lands when nothing is in the way.
        write_set(r, refused == 2 ? "last" : "new");
        ASSERT_EQ(vfs_replace_commit_all(r, 3, &failed), 1);
        EXPECT_EQ(entries(track), (std::set<std::string>{ "a", "b", "c" }));
    }
    EXPECT_EQ(read_file(track + "/a"), "last a");
    EXPECT_EQ(read_file(track + "/b"), "last b");
    EXPECT_EQ(read_file(track + "/c"), "last c");

    // A record that is not complete fails the set before anything moves.
    write_set(r, "unfinished");
    vfs_replace_cancel(&r[1]);
    EXPECT_EQ(vfs_replace_commit_all(r, 3, &failed), 0);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(read_file(track + "/a"), "last a");
    EXPECT_EQ(entries(track), (std::set<std::string>{ "a", "b", "c" }));
}

// A home folder that cannot be written (here one that cannot be a folder at all, which
// holds for root too) keeps nothing: no "@" file, and no folder for one, goes into the
// data folder in its place, where a later run would read it back.
TEST_F(VfsReplaceEnv, AnUnwritableHomeLeavesTheDataFolderAsItWas)
{
    struct Row {
        const char *what;
        void (*make)(const std::string &home);
        int error;
    } rows[] = {
        { "a file in its place", [](const std::string &h) { write_file(h.substr(0, h.size() - 1), "x"); },
          ENOTDIR },
        { "a link to itself",
          [](const std::string &h) { fs::create_symlink("Skarvo", h.substr(0, h.size() - 1)); }, ELOOP },
    };
    put(data, "config", "shipped config\n");
    const std::set<std::string> data_before = entries(data);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(home);
        row.make(home);
        vfs_reset_for_test();
        EXPECT_EQ(vfs_home_writable(), 0);
        errno = 0;
        EXPECT_EQ(replace("@config", "player's config"), -1);
        EXPECT_EQ(errno, row.error);
        EXPECT_EQ(replace("@setups/mine", "setup"), -1);
        EXPECT_EQ(vfs_open("@screenshot001.png", "wb"), nullptr);
        EXPECT_EQ(vfs_open("@tracks/t/stonebrook.trackinfo", "~wb"), nullptr);
        EXPECT_EQ(entries(data), data_before);
        EXPECT_EQ(read_file(data + "/config"), "shipped config\n");
        EXPECT_EQ(slurp("@config"), "shipped config\n");  // reading still finds the data folder's
        fs::remove(home.substr(0, home.size() - 1));
    }
}

// The folders of a write are made one at a time below the checked folder: a link that
// leads out of the home stops the write before anything is made where it points, and
// folders inside the home are still made as needed.
TEST_F(VfsReplaceEnv, ARefusedWriteMakesNoFolderThroughALink)
{
    fs::create_directories(home + "setups");
    fs::create_directories(away + "/dir");
    fs::create_directory_symlink(away + "/dir", home + "setups/dirlink");
    const std::set<std::string> away_before = entries(away);
    errno = 0;
    EXPECT_EQ(replace("@setups/dirlink/sub/deeper/x", "x"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(vfs_open("@setups/dirlink/sub/other/x", "wb"), nullptr);
    EXPECT_EQ(vfs_open("@setups/dirlink/x", "wb"), nullptr);
    EXPECT_EQ(entries(away), away_before);

    EXPECT_EQ(replace("@setups/new/deeper/x", "inside"), 1);
    EXPECT_EQ(read_file(home + "setups/new/deeper/x"), "inside");
    VFile *f = vfs_open("@demos/sub/y", "wb");
    ASSERT_NE(f, nullptr);
    vfs_close(f);
    EXPECT_TRUE(fs::is_regular_file(home + "demos/sub/y"));
    EXPECT_EQ(entries(away), away_before);
}

// Runs body in a child process that ends without any clean-up, as one that is killed.
template <class F> pid_t in_child(F body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    return pid;
}

// A temporary file of ours ("NAME.XXXXXXXX.tmp") that a write left when its program
// was killed goes when the next run builds its index; one whose writer still runs (a
// second instance on the same home, holding the file's lock) stays and is put in place
// by its writer; files that only look alike, and links, are not touched.
TEST_F(VfsReplaceEnv, StaleTemporariesGoAndThoseOfARunningWriterStay)
{
    fs::create_directories(home + "demos");
    (void)vfs_list_data_files();  // the children share this run's index: they sweep nothing
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t killed = in_child([] {
        VfsReplace r;
        if (VFile *f = vfs_replace_open(&r, "@demos/killed.skdemo")) vfs_puts(f, "cut short");
    });
    int status = -1;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    const pid_t running = in_child([&] {
        VfsReplace r;
        VFile *f = vfs_replace_open(&r, "@demos/running.skdemo");
        char c = f ? 'r' : 'x';
        if (write(ready[1], &c, 1) != 1 || !f || read(go[0], &c, 1) < 0) _exit(2);
        vfs_puts(f, "whole demo");
        _exit(vfs_replace_finish(&r, 1) ? 0 : 1);
    });
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'r');

    put(home, "demos/default.skdemo.abcd1234.tmp", "stale");
    put(home, "setups/mine.0a1b2c3d.tmp", "stale");
    put(home, "notes.tmp", "not ours");
    put(home, "demos/x.ABCDEFGH.tmp", "not ours");
    fs::create_symlink(away + "/target", home + "demos/y.abcdefgh.tmp");
    std::set<std::string> temps;
    for (const std::string &e : entries(home + "demos"))
        if (e.rfind("killed.skdemo.", 0) == 0 || e.rfind("running.skdemo.", 0) == 0) temps.insert(e);
    ASSERT_EQ(temps.size(), 2u);

    vfs_reset_for_test();  // the next run
    (void)vfs_list_data_files();
    const std::set<std::string> left = entries(home + "demos");
    int killed_left = 0, running_left = 0;
    for (const std::string &e : left) {
        killed_left += e.rfind("killed.skdemo.", 0) == 0;
        running_left += e.rfind("running.skdemo.", 0) == 0;
    }
    EXPECT_EQ(killed_left, 0);
    EXPECT_EQ(running_left, 1);
    EXPECT_FALSE(fs::exists(home + "demos/default.skdemo.abcd1234.tmp"));
    EXPECT_FALSE(fs::exists(home + "setups/mine.0a1b2c3d.tmp"));
    EXPECT_EQ(read_file(home + "notes.tmp"), "not ours");
    EXPECT_EQ(read_file(home + "demos/x.ABCDEFGH.tmp"), "not ours");
    EXPECT_TRUE(is_link(home + "demos/y.abcdefgh.tmp"));
    EXPECT_EQ(read_file(away + "/target"), "not ours");
    EXPECT_EQ(occurrences(read_file(log),
                          "Removed 3 temporary files that unfinished writes left in '" + home + "'"),
              1)
        << read_file(log);

    // The running writer finishes its demo as if nothing had happened.
    ASSERT_EQ(write(go[1], "g", 1), 1);
    ASSERT_EQ(waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(home + "demos/running.skdemo"), "whole demo");
    for (int fd : { ready[0], ready[1], go[0], go[1] }) close(fd);
}

// A rename moves a regular file of the home folder to a free name or over a regular
// file there, and nothing else: a link at either name, or one on the new name's way
// that leads out of the home folder, refuses it with its reason, the file keeping its
// old name and whatever the link points at staying as it was. vfs_check_write_name
// says the same beforehand, without making anything.
TEST_F(VfsReplaceEnv, ARenameStaysInTheHomeAndFollowsNoLink)
{
    fs::create_directories(away + "/dir");
    ASSERT_TRUE(write_file(away + "/dir/x.skdemo", "14 bytes here\n"));
    struct Row {
        const char *what;
        std::function<void()> make;  // what stands in the way, made before the rename
        const char *to;
        int err;  // 0: renamed
    } rows[] = {
        { "a link to an outside folder on the way",
          [&] { fs::create_directory_symlink(away + "/dir", home + "demos/sub"); }, "@demos/sub/x.skdemo",
          EACCES },
        { "a link to an outside file at the name",
          [&] { fs::create_symlink(away + "/dir/x.skdemo", home + "demos/x.skdemo"); }, "@demos/x.skdemo",
          ELOOP },
        { "a dangling link at the name", [&] { fs::create_symlink(away + "/made", home + "demos/x.skdemo"); },
          "@demos/x.skdemo", ELOOP },
        { "a folder at the name", [&] { fs::create_directories(home + "demos/x.skdemo/in"); },
          "@demos/x.skdemo", EISDIR },
        { "a name leading out", [] {}, "@demos/../../away/dir/x.skdemo", EINVAL },
        { "a free name in a folder not there yet", [] {}, "@demos/new/x.skdemo", 0 },
        { "a regular file at the name", [&] { put(home, "demos/x.skdemo", "older"); }, "@demos/x.skdemo", 0 },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        fs::remove_all(home + "demos");
        put(home, "demos/default.skdemo", "the demo");
        r.make();
        const std::set<std::string> away_before = entries(away);
        errno = 0;
        EXPECT_EQ(vfs_check_write_name(r.to), r.err == 0);
        EXPECT_EQ(errno, r.err);
        EXPECT_EQ(entries(home + "demos").count("new"), 0u);  // the look makes nothing
        errno = 0;
        EXPECT_EQ(vfs_rename("@demos/default.skdemo", r.to), r.err == 0);
        EXPECT_EQ(errno, r.err);
        EXPECT_EQ(read_file(away + "/dir/x.skdemo"), "14 bytes here\n");
        EXPECT_EQ(entries(away), away_before);
        if (r.err) {
            EXPECT_EQ(read_file(home + "demos/default.skdemo"), "the demo");
        } else {
            EXPECT_FALSE(fs::exists(home + "demos/default.skdemo"));
            EXPECT_EQ(read_file(home + (r.to + 1)), "the demo");
        }
    }
    // The file moved must be a regular file itself: a link in its place is not moved.
    fs::remove_all(home + "demos");
    fs::create_directories(home + "demos");
    fs::create_symlink(away + "/target", home + "demos/default.skdemo");
    errno = 0;
    EXPECT_EQ(vfs_rename("@demos/default.skdemo", "@demos/mine.skdemo"), 0);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(is_link(home + "demos/default.skdemo"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home + "demos/mine.skdemo")));
    EXPECT_EQ(vfs_rename("@demos/none.skdemo", "@demos/mine.skdemo"), 0);
    EXPECT_EQ(errno, ENOENT);
}

// A file made new (vfs_create_open) never takes the place of another: a name that is
// there is refused at the open, and one taken while the file was written (another
// program saving under it) stays as that program left it.
TEST_F(VfsReplaceEnv, ANewFileNeverReplacesOne)
{
    put(home, "shot1.png", "someone's");
    VfsReplace r;
    errno = 0;
    EXPECT_EQ(vfs_create_open(&r, "@shot1.png"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(home + "shot1.png"), "someone's");

    VFile *f = vfs_create_open(&r, "@shot2.png");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_write(f, "mine", 4), 4u);
    put(home, "shot2.png", "the other game's");
    errno = 0;
    EXPECT_EQ(vfs_replace_finish(&r, 1), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_file(home + "shot2.png"), "the other game's");

    f = vfs_create_open(&r, "@shot3.png");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(vfs_write(f, "mine", 4), 4u);
    EXPECT_EQ(vfs_replace_finish(&r, 1), 1);
    EXPECT_EQ(read_file(home + "shot3.png"), "mine");
    EXPECT_EQ(entries(home),
              (std::set<std::string>{ "shot1.png", "shot2.png", "shot3.png", "tracks", "tracks/t" }));
}

}  // namespace
