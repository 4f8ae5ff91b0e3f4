/*
 * Helpers that let tests set up process-wide conditions and look at their effects on files and
 * memory. The scoped types change state in the constructor and undo it in the destructor, while
 * the allocation watch is a start/stop pair sharing two globals with the sanitizer's hook.
 */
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
    // The fallback /tmp belongs to the whole system, so only a folder made by mkdtemp is removed.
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

int temporaries_in(const std::string &folder)
{
    std::error_code ec;
    int n = 0;
    // With ec a folder that can't be opened gives an empty range, so the count is 0.
    for (const auto &e : std::filesystem::directory_iterator(folder, ec))
        n += e.path().extension() == ".tmp" && !e.is_symlink();
    return n;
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
    // Ignored before the limit drops: the signal's default action would end the process instead of
    // letting the write fail.
    old_handler = signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit moves, since an unprivileged process can't raise a lowered hard limit
    // again.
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

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocation hooks (its allocator_interface.h, not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
#endif

namespace {
size_t s_largest_allocation;
bool s_watching;
#if defined(__SANITIZE_ADDRESS__)
void record_malloc(const volatile void *, size_t size)
{
    if (s_watching && size > s_largest_allocation) s_largest_allocation = size;
}
void record_free(const volatile void *) {}
#endif
}  // namespace

bool allocation_watch_start()
{
#if defined(__SANITIZE_ADDRESS__)
    // Static, so repeated starts install the hooks once; s_watching switches the recording.
    static const int hooked = __sanitizer_install_malloc_and_free_hooks(record_malloc, record_free);
    s_largest_allocation = 0;
    s_watching = hooked != 0;
    return s_watching;
#else
    return false;
#endif
}

size_t allocation_watch_stop()
{
    s_watching = false;
    return s_largest_allocation;
}
