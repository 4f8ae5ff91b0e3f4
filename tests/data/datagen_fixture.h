// Helpers of the generated-data tests: a data-layer run whose data folder holds the
// game data the build generated (zzzz.saf and the default track's stonebrook.saf,
// linked from the build folder), and runs of the generator into temporary folders.
#pragma once
#include "data/vfs_test_env.h"

#include <filesystem>
#include <string>

class GameDataEnv : public VfsEnv {
protected:
    void SetUp() override
    {
        VfsEnv::SetUp();
        for (const char *name : { "zzzz.saf", "stonebrook.saf" }) {
            std::string from = std::string(SKARVO_BINARY_DIR) + "/" + name;
            ASSERT_TRUE(std::filesystem::exists(from)) << from << " (built with the program)";
            std::filesystem::create_symlink(from, data + "/" + name);
        }
        vfs_reset_for_test();
    }
};

inline std::string datagen_path() { return tool_path("datagen/datagen"); }

// Writes the small test fixtures (the track "testtrack" and what it names) into a folder.
inline int datagen_fixtures(const std::string &folder)
{
    return run_command(datagen_path() + " --fixtures '" + folder + "' > '" + folder + ".out' 2>&1");
}
