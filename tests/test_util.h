// Small helpers shared by the test binaries: temporary folders, file reading, a full
// disk and the largest allocation.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <string>

// A test that needs something from outside the program (a tool such as sox, the X
// display, the X server's XTEST extension) skips without it, except in make test:
// there scripts/run-tests sets SKARVO_NO_SKIP and what is missing fails the test, so
// that a green make test has run every test. Use it like GTEST_SKIP(), in a test body
// or a SetUp.
inline bool test_no_skip() { return getenv("SKARVO_NO_SKIP") && *getenv("SKARVO_NO_SKIP"); }
#define SKARVO_SKIP_WITHOUT(reason) \
    do { \
        if (test_no_skip()) FAIL() << reason << " (make test runs every test)"; \
        GTEST_SKIP() << reason; \
    } while (0)

// A fresh empty folder under the system temp folder, removed with its contents
// when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string read_file(const std::string &path);  // whole file, "" when missing
bool write_file(const std::string &path, const std::string &bytes);
// The temporary files a write left in a folder (not below it): entries whose names end
// in ".tmp" that are not symbolic links (a link is never one of ours).
int temporaries_in(const std::string &folder);

// For a child that runs this test program again (a death test in the "threadsafe"
// style): LD_PRELOAD set back to what the test process was started with. The
// preloaded library moves it aside at start (SKARVO_TEST_PRELOAD) so that outside tools
// the tests run start plain. Does nothing in a build without the sanitizer.
void test_preload_for_child();

// A full disk for as long as the object lives: the process's file-size limit set to
// `bytes` (writes past that offset fail with EFBIG, SIGXFSZ ignored), both restored
// when it goes.
struct FileSizeLimit {
    explicit FileSizeLimit(unsigned long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool set = false;  // the limit took effect
private:
    unsigned long long old_soft = 0;
    void (*old_handler)(int) = nullptr;
};

// The largest single allocation between allocation_watch_start() and
// allocation_watch_stop(), through the address sanitizer's malloc hook. Start returns
// false where there is no such hook (a build without the sanitizer): skip then.
bool allocation_watch_start();
size_t allocation_watch_stop();
