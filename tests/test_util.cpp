#include "test_util.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

void test_pin_gl_driver()
{
    // Found first, opened after: dlopen is not called under dl_iterate_phdr's lock.
    char path[4096] = "";
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
            const char *name = info->dlpi_name;
            size_t n = name ? strlen(name) : 0;
            if (n > 7 && n < 4096 && strcmp(name + n - 7, "_dri.so") == 0) {
                memcpy(out, name, n + 1);
                return 1;
            }
            return 0;
        },
        path);
    if (path[0]) dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
