// fuzz_home: what every fuzz target's run needs first — a fresh temporary folder that
// serves as data folder, home folder and log place, so the data-file layer reads and
// writes nothing of the user's — and writing one input into a file there.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Makes the folder (removed at exit), points SK_HOME, XDG_DATA_HOME and TAVI_LOGFILE into it, and
// returns the home folder ("<folder>/Skarvo"), created. The folder is in memory
// (/dev/shm) where there is one: every input is written there, and some targets
// write and sync files of their own on every run.
inline std::string fuzz_make_home(void)
{
    struct stat shm;
    char dir[64];
    snprintf(dir, sizeof dir, "%s/skarvo-fuzz-XXXXXX",
             stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp");
    if (!mkdtemp(dir)) abort();
    // Removed again when the run ends (a crash leaves it for the reproduction).
    static std::string made;
    made = dir;
    atexit([] { std::filesystem::remove_all(made); });
    setenv("SK_HOME", dir, 1);
    setenv("XDG_DATA_HOME", dir, 1);
    setenv("TAVI_LOGFILE", (std::string(dir) + "/log.txt").c_str(), 1);
    const std::string home = std::string(dir) + "/Skarvo";
    mkdir(home.c_str(), 0700);
    return home;
}

inline void fuzz_write_file(const std::string &path, const void *bytes, size_t size)
{
    FILE *out = fopen(path.c_str(), "wb");
    if (!out) abort();
    fwrite(bytes, 1, size, out);
    fclose(out);
}

// The whole file; aborts when it cannot be opened (a target reads back what it wrote).
inline std::string fuzz_read_file(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) abort();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}
