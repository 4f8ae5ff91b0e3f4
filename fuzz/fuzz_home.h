// The folders of one fuzz run: a fresh temporary folder serves as the data folder and
// the XDG data home, with the log file inside; fuzz_make_home returns the program's
// home folder in it ("Skarvo", created), where "@" names are found first.
#pragma once
#include <cstdlib>
#include <string>
#include <sys/stat.h>

inline std::string fuzz_make_home(void)
{
    char dir[] = "/tmp/skarvo-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    setenv("SK_HOME", dir, 1);
    setenv("XDG_DATA_HOME", dir, 1);
    setenv("TAVI_LOGFILE", (std::string(dir) + "/log.txt").c_str(), 1);
    std::string home = std::string(dir) + "/Skarvo";
    mkdir(home.c_str(), 0700);
    return home;
}
