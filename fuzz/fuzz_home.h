// fuzz_home: what every fuzz target's run needs first — a fresh temporary folder that
// serves as data folder, home folder and log place, so the data-file layer reads and
// writes nothing of the user's — and writing one input into a file there.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Makes the folder, points SK_HOME, XDG_DATA_HOME and TAVI_LOGFILE into it, and
// returns the home folder ("<folder>/Skarvo"), created.
inline std::string fuzz_make_home(void)
{
    char dir[] = "/tmp/skarvo-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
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
