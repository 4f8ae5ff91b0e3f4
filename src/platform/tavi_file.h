// tavi_file: the descriptor-level pieces of writing a file safely, shared by the log
// and the data-file layer's replaced files: a path's folder held open as a
// descriptor, the look at what stands at a name in it (never through a link), and a
// private temporary file made there that no link can stand in for. A temporary file
// is held under an open-file-description lock from its creation until its writer
// closes the last descriptor of it, so that one left behind by a writer that was
// killed can be told from one another program is still writing (tavi_file_remove_stale).
// Nothing here logs: callers say what failed. Safe from any thread.
#pragma once
#include <cstddef>
#include <sys/stat.h>

enum {
    TAVI_FILE_PART_MAX = 255,  // longest file name within its folder
    TAVI_FILE_TAG_CHARS = 8,   // random letters or digits of a private name
};

// The folder of path opened as a descriptor (O_DIRECTORY; "." for a bare name), *base
// pointing at the last part of path. -1 with errno set: EISDIR when the path names no
// file (empty last part, "." or ".."), ENAMETOOLONG.
int tavi_file_open_folder(const char *path, const char **base);
// What stands at base in the folder, looked at without following a link: 1 when
// nothing (errno ENOENT) or a regular file (its status in *st when given); 0 with errno
// ELOOP for a symbolic link, EISDIR for a folder, EINVAL for anything else, or the
// failure of the look itself.
int tavi_file_check_target(int folder, const char *base, struct stat *st);
// base + "." + TAVI_FILE_TAG_CHARS random letters or digits + suffix, into out
// (size bytes): a name nobody can guess beforehand.
void tavi_file_private_name(char *out, size_t size, const char *base, const char *suffix);
// A new temporary file "base.XXXXXXXX.tmp" in the folder, made with
// O_CREAT|O_EXCL|O_NOFOLLOW (no link followed, no file reused) and locked; its name in
// temp (TAVI_FILE_PART_MAX + 1 bytes). The descriptor is open for writing; -1 with
// errno set on failure, nothing left behind.
int tavi_file_create_temp(int folder, const char *base, char *temp);
// 1 when name has the form of such a temporary file.
int tavi_file_is_temp_name(const char *name);
// Removes the temporary file name in the folder when it is a regular file that nobody
// holds the lock of (its writer is gone): 1 when removed, 0 when left (held, not a
// temporary file of ours, or already gone).
int tavi_file_remove_stale(int folder, const char *name);
// Puts the file temp of the folder at base only when nothing is there (renameat2 with
// RENAME_NOREPLACE; a hard link and the temporary name removed where the file system
// has no such rename): 1 when done; 0 with errno EEXIST when base is taken, nothing
// replaced and temp left as it was.
int tavi_file_commit_new(int folder, const char *temp, const char *base);
// Locks the whole file open as fd (for writing) through its open file description, as
// a temporary file is locked: held until every descriptor of it is closed. 0 when held
// now (or the file system has no locks); -1 with errno EAGAIN when another open of it
// holds the lock.
int tavi_file_lock(int fd);
// Puts temp at base as a rename does, unless the regular file at base is held under a
// lock by another open (a running program's log): 0 with errno EBUSY then, and 0 with
// ELOOP, EISDIR or EINVAL for what tavi_file_check_target refuses. The old file is
// held under the lock itself while it is replaced, so that of two programs replacing
// it at once one sees the other's lock.
int tavi_file_replace_unheld(int folder, const char *temp, const char *base);
