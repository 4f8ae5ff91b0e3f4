// Shared by the settings, config and command-line tests: a fresh "run" with its
// home folder, data folder and log file in a temporary folder, and every setting
// back at its compiled default.
#pragma once
#include "settings/settings.h"
#include "settings/cmdline.h"
#include "data/vfs.h"
#include "platform/tavi_log.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <string>

class SettingsFixture : public ::testing::Test {
protected:
    TempDir dir;
    std::string home;  // what "@" names resolve to when written

    // The variables are put back afterwards, so that other tests in the binary
    // see the environment they started with.
    static constexpr const char *k_vars[3] = { "XDG_DATA_HOME", "SK_HOME", "TAVI_LOGFILE" };
    std::string saved[3];
    bool was_set[3] = {};

    void SetUp() override
    {
        for (int i = 0; i < 3; i++) {
            const char *v = getenv(k_vars[i]);
            was_set[i] = v != nullptr;
            saved[i] = v ? v : "";
        }
        std::filesystem::create_directories(dir.file("data"));
        setenv("XDG_DATA_HOME", dir.file("xdg").c_str(), 1);
        setenv("SK_HOME", dir.file("data").c_str(), 1);
        setenv("TAVI_LOGFILE", dir.file("log.txt").c_str(), 1);
        tavi_log_reset_for_test();
        vfs_reset_for_test();
        settings_reset_for_test();
        cmdline_reset_for_test();
        home = dir.file("xdg") + "/Skarvo/";
        std::filesystem::create_directories(home);
    }
    void TearDown() override
    {
        settings_reset_for_test();
        cmdline_reset_for_test();
        tavi_log_reset_for_test();
        for (int i = 0; i < 3; i++) {
            if (was_set[i])
                setenv(k_vars[i], saved[i].c_str(), 1);
            else
                unsetenv(k_vars[i]);
        }
        vfs_reset_for_test();
    }
    std::string log_text() const { return read_file(dir.file("log.txt")); }
};
