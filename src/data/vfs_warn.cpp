// vfs_warn: the first few warnings of a reading in full, then one count of the rest.
#include "data/vfs_warn.h"

#include <cstdarg>
#include <cstdio>

#include "util/con.h"

void vfs_warn(VfsWarnCap *cap, const char *fmt, ...)
{
    if (cap->shown >= VFS_WARN_SHOWN) {
        if (cap->held_back < INT32_MAX) cap->held_back++;
        return;
    }
    cap->shown++;
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    con_print(line);
}

void vfs_warn_end(VfsWarnCap *cap, const char *what)
{
    if (cap->held_back > 0)
        con_printf("%d more warnings like these from %.200s\n", (int)cap->held_back, what);
    cap->shown = cap->held_back = 0;
}
