// The editor tests' whole track: the generator's small "testtrack" (statues, timing
// gates, a decal of ours) loaded through track_load with the editor hooks, so the
// editor starts as it does under --editor; saves go to the home folder's copy.
#pragma once
#include "race/race.h"
#include "race/race_track.h"
#include "edit_fixture.h"

#include "data/datagen_fixture.h"
#include "data/model.h"
#include "data/tex.h"
#include "platform/gpu.h"
#include "settings/settings.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

namespace {

const char *const SAVED_FILES[] = { "billboards",  "timing_gates",  "terrain.hf", "terrain.png",
                                    "shading.ppm", "shadingx2.ppm", "tilemap",    "decals",
                                    "statues",     "edinfo" };

}  // namespace

class EditTrackEnv : public VfsEnv {
protected:
    std::string dir;    // the track as installed in the data folder
    std::string saved;  // where saves go: the home folder's copy

    void SetUp() override
    {
        VfsEnv::SetUp();
        gpu = &gpu_null_driver;
        tex_generation = 1;
        model_generation = 1;
        run_options.debug_level = 0;
        run_options.ground_texture_size = 64;
        // The generator's small track, with its statues and timing gates.
        ASSERT_EQ(datagen_fixtures(data), 0) << read_file(data + ".out");
        vfs_reset_for_test();
        dir = data + "/testtrack";
        saved = home + "testtrack";
        put(dir, "decals", "[ 50 50 ] 0.5 4 1 @roost.png\n");
        edit_track_hooks_install();
    }
    void TearDown() override
    {
        race_track_free();
        race_hooks.editor_start = nullptr;
        race_hooks.editor_free = nullptr;
        tex_generation = model_generation = 0xfffffff0u;
        tex_collect_garbage();
        model_collect_garbage();
        tex_generation = model_generation = 0;
        VfsEnv::TearDown();
    }
    int load()
    {
        track_dir = "testtrack";
        if (!race_track_load()) return 0;
        // The track has no billboards of its own: one of ours, so they are saved too.
        if (billboards.count == first_file_billboard)
            track_add_billboard(20, 0.5f, 30, 3, 1.5f, "#ff8000#@tree-oak.png");
        return billboards.count > first_file_billboard;
    }
    void reload()
    {
        race_track_free();
        ASSERT_EQ(load(), 1) << read_file(log);
    }
    Gradient *gradient(int i) { return grow_item<Gradient>(&editor.gradients, i); }
    std::vector<std::string> saved_files()
    {
        std::vector<std::string> out;
        for (const char *f : SAVED_FILES) out.push_back(read_file(saved + "/" + f));
        return out;
    }
    std::vector<float> heights() const
    {
        return std::vector<float>(terrain->heights,
                                  terrain->heights + (size_t)terrain->grid_size * terrain->grid_size);
    }
};
