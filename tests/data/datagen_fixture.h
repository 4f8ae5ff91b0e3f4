// Helpers of the generated-data tests: a data-layer run whose data folder holds the
// game data the build generated (zzzz.saf and the default track's stonebrook.saf,
// linked from the build folder), and runs of the generator into temporary folders.
#pragma once
#include "data/vfs_test_env.h"

#include <cstdio>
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

// Writes the small test fixtures (the track "testtrack" and what it names) into a folder,
// with the riding lines the build learned on that track; 0 on success. A failure is
// told in folder + ".out".
inline int datagen_fixtures(const std::string &folder)
{
    const int status = run_command(datagen_path() + " --fixtures '" + folder + "' > '" + folder +
                                   ".out' 2>&1");
    if (status != 0) return status;
    for (const char *name : { "lines_novice", "lines_amateur", "lines_expert" }) {
        const std::string from = std::string(SKARVO_BINARY_DIR) + "/datagen/testtrack-lines/" + name;
        std::error_code ec;
        std::filesystem::copy_file(from, folder + "/testtrack/" + name, ec);
        if (ec) {
            if (FILE *f = fopen((folder + ".out").c_str(), "a")) {
                fprintf(f, "can't copy %s (learned with the program): %s\n", from.c_str(),
                        ec.message().c_str());
                fclose(f);
            }
            return 1;
        }
    }
    return 0;
}
