// The generated game data is deterministic: two runs of the generator write the same
// files with the same bytes, so two builds ship the same archives (and the same
// archive digest).
#include "data/datagen_fixture.h"
#include "data/rmd160.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

// Digest of every file under a folder: names in byte order, each name and its bytes.
static std::map<std::string, std::string> digests(const std::string &root)
{
    std::map<std::string, std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::string bytes = read_file(e.path().string());
        Rmd160Ctx ctx;
        rmd160_init(&ctx);
        rmd160_update(&ctx, bytes.data(), bytes.size());
        rmd160_final(&ctx);
        out[fs::relative(e.path(), root).generic_string()] = std::string((const char *)ctx.digest, 20);
    }
    return out;
}

TEST(DatagenDeterminism, TwoRunsWriteTheSameBytes)
{
    TempDir a, b;
    for (const TempDir *t : { &a, &b }) {
        ASSERT_EQ(run_command(datagen_path() + " " + t->file("g") + " " + t->file("t") + " > " +
                              t->file("log") + " 2>&1"),
                  0)
            << read_file(t->file("log"));
        ASSERT_EQ(datagen_fixtures(t->file("f")), 0);
    }
    for (const char *part : { "g", "t", "f" }) {
        auto da = digests(a.file(part)), db = digests(b.file(part));
        ASSERT_FALSE(da.empty()) << part;
        ASSERT_EQ(da.size(), db.size()) << part;
        for (const auto &[name, digest] : da) {
            auto other = db.find(name);
            ASSERT_NE(other, db.end()) << name;
            EXPECT_EQ(digest, other->second) << name << " differs between two runs";
        }
    }
}

// The desktop icons drawn again give the bytes the build installs.
TEST(DatagenDeterminism, IconsRedrawnAreTheBuildsOwn)
{
    TempDir dir;
    for (int size : { 48, 128, 256 }) {
        SCOPED_TRACE(size);
        const std::string built = read_file(std::string(SKARVO_BINARY_DIR) + "/icons/skarvo-" +
                                            std::to_string(size) + ".png");
        ASSERT_FALSE(built.empty()) << "built with the program";
        const std::string again = dir.file("icon.png");
        ASSERT_EQ(run_command(datagen_path() + " --icon " + std::to_string(size) + " " + again), 0);
        EXPECT_TRUE(read_file(again) == built);
    }
}
