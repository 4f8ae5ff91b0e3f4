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
    // Both the GLVND vendor library and Mesa's DRI driver are loaded at run time and
    // unloaded when the display closes.
    struct Found { char paths[4][4096]; int count; } found = {};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *out) {
            Found *f = (Found *)out;
            const char *name = info->dlpi_name;
            size_t n = name ? strlen(name) : 0;
            bool dri = n > 7 && strcmp(name + n - 7, "_dri.so") == 0;
            bool vendor = name && strstr(name, "libGLX_mesa.so");
            if ((dri || vendor) && n < 4096 && f->count < 4) memcpy(f->paths[f->count++], name, n + 1);
            return 0;
        },
        &found);
    for (int i = 0; i < found.count; i++) dlopen(found.paths[i], RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
