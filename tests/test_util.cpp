#include "test_util.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

TempDir::TempDir()
{
    char tmpl[] = "/tmp/skarvo-test-XXXXXX";
    char *p = mkdtemp(tmpl);
    path = p ? p : "/tmp";
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (path != "/tmp") std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return (bool)out;
}

void test_preload_for_child()
{
    const char *preload = getenv("SKARVO_TEST_PRELOAD");
    if (preload && *preload) setenv("LD_PRELOAD", preload, 1);
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
    old_soft = limit.rlim_cur;
    old_handler = signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = (rlim_t)bytes;
    set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = (rlim_t)old_soft;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    signal(SIGXFSZ, old_handler);
}
