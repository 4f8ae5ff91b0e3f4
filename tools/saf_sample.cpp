// saf_sample: writes the few small files of the stand-in game data archive that
// the build packs into zzzz.saf until the default data set is generated. The bytes
// are fixed (a text and a pattern from a fixed linear congruential sequence), so
// the archive and its digest are the same on every build.
//
//   saf_sample FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

static bool write_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (fclose(f) == 0) && ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: saf_sample FOLDER\n");
        return 2;
    }
    std::string root = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(root + "/builtin", ec);

    std::string pattern;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; i++) {
        x = x * 1103515245u + 12345u;
        pattern += (char)(x >> 24);
    }
    bool ok = write_bytes(root + "/builtin/about.txt",
                          "Skarvo stand-in game data: marks the data folder.\n") &&
              write_bytes(root + "/builtin/pattern.bin", pattern);
    if (!ok) {
        fprintf(stderr, "saf_sample: can't write into '%s'\n", argv[1]);
        return 1;
    }
    return 0;
}
