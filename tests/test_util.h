// Small helpers shared by the test binaries: temporary folders and file reading.
#pragma once
#include <string>

// A fresh empty folder under the system temp folder, removed with its contents
// when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string read_file(const std::string &path);           // whole file, "" when missing
bool write_file(const std::string &path, const std::string &bytes);

// Keeps the loaded Mesa DRI driver (and the GLVND vendor library) mapped until the
// process ends. Call it after a
// GL context exists. Mesa unloads the driver when the display closes, and llvmpipe
// never frees what it built while drawing with GLSL programs: at exit LeakSanitizer
// would find those blocks unreachable in a module that is gone, with a stack that
// names nothing a suppression could match. Pinned, the blocks stay reachable, and any
// real leak of the driver's is still reported under its own name.
void test_pin_gl_driver();
