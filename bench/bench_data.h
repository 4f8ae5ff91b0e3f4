// Shared set-up of the benchmarks that read the generated game data: a temporary
// folder whose data folder links the build's archives (zzzz.saf, stonebrook.saf), with
// SK_HOME, XDG_DATA_HOME and TAVI_LOGFILE pointed into it and the log and data layer
// started afresh.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data/vfs.h"
#include "platform/tavi_log.h"

// The folder made (removed by the caller), or "" when none could be made.
inline std::string bench_game_data_folder(const char *prefix)
{
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(tmpl.data())) return "";
    const std::string data = tmpl + "/data", xdg = tmpl + "/xdg";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(xdg + "/Skarvo");
    for (const char *name : { "zzzz.saf", "stonebrook.saf" })
        std::filesystem::create_symlink(std::string(SKARVO_BINARY_DIR) + "/" + name, data + "/" + name);
    setenv("SK_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    setenv("TAVI_LOGFILE", (tmpl + "/log.txt").c_str(), 1);
    tavi_log_reset_for_test();
    vfs_reset_for_test();
    return tmpl;
}
