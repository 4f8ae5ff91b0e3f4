// vfs_warn: a cap on the warnings of one reading of a data file. A file from outside
// may hold millions of bad records; its reader says the first few and then, once,
// how many more there were. Game thread only.
#pragma once
#include <cstdint>

enum { VFS_WARN_SHOWN = 5 };  // warnings printed in full per reading

struct VfsWarnCap {
    int32_t shown;      // printed so far
    int32_t held_back;  // counted, not printed
};

// Prints the warning on the message print (con_printf) while fewer than
// VFS_WARN_SHOWN were printed through cap, else only counts it.
void vfs_warn(VfsWarnCap *cap, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// When warnings were held back: prints "%d more warnings like these from <what>" and
// empties the cap for the next reading.
void vfs_warn_end(VfsWarnCap *cap, const char *what);
