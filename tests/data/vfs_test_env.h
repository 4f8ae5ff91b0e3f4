// A fresh data-layer "run" for one test: SK_HOME, XDG_DATA_HOME and TAVI_LOGFILE
// point into a temporary folder, and the layer forgets its search paths and index.
// The real home folder is never read or written.
#pragma once
#include "data/vfs.h"
#include "platform/tavi_log.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>

class VfsEnv : public ::testing::Test {
protected:
    TempDir root;
    std::string data;  // SK_HOME, search path 1
    std::string xdg;   // XDG_DATA_HOME
    std::string home;  // xdg + "/Skarvo/", search path 0
    std::string log;

    void SetUp() override
    {
        data = root.file("data");
        xdg = root.file("xdg");
        home = xdg + "/Skarvo/";
        log = root.file("log.txt");
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(home);
        setenv("SK_HOME", data.c_str(), 1);
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        setenv("TAVI_LOGFILE", log.c_str(), 1);
        tavi_log_reset_for_test();
        vfs_reset_for_test();
    }
    void TearDown() override
    {
        vfs_reset_for_test();
        tavi_log_reset_for_test();
    }

    // Writes a file under a folder, creating its folders.
    static void put(const std::string &folder, const std::string &name, const std::string &bytes)
    {
        std::filesystem::path p = std::filesystem::path(folder) / name;
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(write_file(p.string(), bytes)) << p;
    }

    // Every byte of an opened file (null: "<null>").
    static std::string slurp(VFile *f)
    {
        if (!f) return "<null>";
        std::string out;
        char buf[777];
        size_t n;
        while ((n = vfs_read(f, buf, sizeof buf)) > 0) out.append(buf, n);
        vfs_close(f);
        return out;
    }
    static std::string slurp(const char *name) { return slurp(vfs_open(name, "rb")); }
};

// Runs a command line (paths here never hold quotes); its exit status.
inline int run_command(const std::string &command)
{
    int r = std::system(command.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// The real gzip's output for the bytes ("-n": without the stored name).
inline std::string gzip_of(const std::string &bytes, const char *options = "")
{
    TempDir dir;
    std::string in = dir.file("payload.txt");
    write_file(in, bytes);
    EXPECT_EQ(run_command(std::string("gzip -k ") + options + " " + in), 0);
    return read_file(in + ".gz");
}

// How often the text holds what (log lines said, say).
inline int occurrences(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// The build's tools, or those of the uninstrumented build that make test's builds take
// their generated data from (SKARVO_DATA_FROM): the same sources, run at full speed.
inline std::string tool_path(const char *name) { return std::string(SKARVO_TOOLS_DIR) + "/" + name; }
