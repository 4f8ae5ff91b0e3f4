// vfs_replace: replacing a file whole through a private temporary file in the
// destination's own folder (see vfs.h). The folder is held open as a descriptor from
// the open to the commit, so the temporary file is made, checked and renamed in one
// and the same folder, whatever becomes of the path's links meanwhile.
#include "data/vfs.h"
#include "data/vfs_local.h"
#include "platform/tavi_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

enum { NAME_TRIES = 64 };  // private names tried for a kept old file before giving up

// Ends the record: the temporary file removed when remove_temp, the folder closed.
// errno stays as it was.
static void release(VfsReplace *r, int remove_temp)
{
    if (!r->active) return;
    const int e = errno;
    if (r->file) vfs_close(r->file);
    r->file = nullptr;
    if (remove_temp) unlinkat(r->folder, r->temp, 0);
    // The lock goes only now, after the temporary name was renamed or removed: until
    // then no other start-up may take the file for a stale one.
    if (r->lock >= 0) close(r->lock);
    r->lock = -1;
    close(r->folder);
    r->folder = -1;
    r->active = r->complete = r->had_old = 0;
    errno = e;
}

static VFile *open_temp(VfsReplace *r, const char *name, int no_replace)
{
    memset(r, 0, sizeof *r);
    r->no_replace = no_replace;
    r->folder = -1;
    r->lock = -1;
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    if (!vfs_write_path(name, r->path, sizeof r->path)) return nullptr;
    const char *base;
    const int folder = vfs_open_write_folder(r->path, name[0] == '@', &base);
    if (folder < 0) return nullptr;
    if (!vfs_check_write_target(folder, base, r->path)) {
        const int e = errno;
        close(folder);
        errno = e;
        return nullptr;
    }
    struct stat st;
    if (no_replace && fstatat(folder, base, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        close(folder);
        errno = EEXIST;
        return nullptr;
    }
    snprintf(r->name, sizeof r->name, "%s", base);
    const int fd = tavi_file_create_temp(folder, base, r->temp);
    if (fd < 0) {
        const int e = errno;
        close(folder);
        errno = e;
        return nullptr;
    }
    r->folder = folder;
    r->active = 1;
    // A second descriptor of the same open file keeps its lock after the stream closes.
    r->lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    FILE *stream = fdopen(fd, "wb");
    if (!stream) close(fd);
    r->file = stream ? vfs_open_stream(stream, 0, VFS_NO_LIMIT, 0) : nullptr;
    if (!r->file) {
        release(r, 1);
        return nullptr;
    }
    return r->file;
}

VFile *vfs_replace_open(VfsReplace *r, const char *name) { return open_temp(r, name, 0); }

VFile *vfs_create_open(VfsReplace *r, const char *name) { return open_temp(r, name, 1); }

int vfs_replace_close(VfsReplace *r)
{
    if (!r->active) return 0;
    if (!r->file) return r->complete;
    FILE *stream = r->file->stream;
    r->file->stream = nullptr;
    vfs_close(r->file);
    r->file = nullptr;
    // On the disk before it can replace anything.
    int ok = fflush(stream) == 0 && !ferror(stream) && fsync(fileno(stream)) == 0;
    int e = ok || errno ? errno : EIO;  // a write that failed earlier may have left no errno
    if (fclose(stream) != 0 && ok) ok = 0, e = errno;
    errno = e;
    if (!ok) {
        release(r, 1);
        return 0;
    }
    r->complete = 1;
    return 1;
}

int vfs_replace_commit(VfsReplace *r)
{
    if (!r->active || !r->complete) {
        release(r, 1);
        errno = EINVAL;
        return 0;
    }
    // Looked at again: a link put in the file's place meanwhile is not replaced either.
    // A new file takes only a free name (one made meanwhile by another program stays).
    if (r->no_replace ? !tavi_file_commit_new(r->folder, r->temp, r->name)
                      : !vfs_check_write_target(r->folder, r->name, r->path) ||
                            renameat(r->folder, r->temp, r->folder, r->name) != 0) {
        release(r, 1);
        return 0;
    }
    fsync(r->folder);  // the rename itself on the disk; a folder that cannot is no failure
    release(r, 0);
    return 1;
}

// Keeps the regular file at the destination under a second, private name (a hard
// link, no copy). 1 when kept or when there is none.
static int keep_old(VfsReplace *r)
{
    struct stat st;
    if (fstatat(r->folder, r->name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    for (int i = 0; i < NAME_TRIES; i++) {
        tavi_file_private_name(r->kept, sizeof r->kept, r->name, ".old");
        if (linkat(r->folder, r->name, r->folder, r->kept, 0) == 0) {
            r->had_old = 1;
            return 1;
        }
        if (errno != EEXIST) return 0;
    }
    return 0;
}

int vfs_replace_commit_all(VfsReplace *r, int32_t count, int32_t *failed)
{
    int32_t bad = -1, renamed = 0;
    int e = 0;
    for (int32_t i = 0; bad < 0 && i < count; i++)
        if (!r[i].active || !r[i].complete) bad = i, e = EINVAL;
    // Each old file is first kept under a second name, so a rename that fails can put
    // the old set back: the files belong together, and a failed save leaves the old
    // ones, never a mix of old and new.
    for (int32_t i = 0; bad < 0 && i < count; i++)
        if (!vfs_check_write_target(r[i].folder, r[i].name, r[i].path) || !keep_old(&r[i]))
            bad = i, e = errno;
    for (; bad < 0 && renamed < count; renamed++)
        if (renameat(r[renamed].folder, r[renamed].temp, r[renamed].folder, r[renamed].name) != 0)
            bad = renamed, e = errno;
    // The files that were renamed before the failure get their old ones back.
    const int32_t restored = bad < 0 ? 0 : renamed < bad ? renamed : bad;
    if (bad >= 0) {
        for (int32_t i = 0; i < restored; i++) {
            if (r[i].had_old && renameat(r[i].folder, r[i].kept, r[i].folder, r[i].name) == 0)
                r[i].had_old = 0;
            else if (!r[i].had_old)
                unlinkat(r[i].folder, r[i].name, 0);  // there was none: the new one goes too
        }
    }
    for (int32_t i = 0; i < count; i++) {
        if (!r[i].active) continue;
        // A kept file that could not be put back stays under its second name.
        if (r[i].had_old && (bad < 0 || i >= restored)) unlinkat(r[i].folder, r[i].kept, 0);
        if (bad < 0) fsync(r[i].folder);
        release(&r[i], bad >= 0);
    }
    if (bad < 0) return 1;
    if (failed) *failed = bad;
    errno = e;
    return 0;
}

void vfs_replace_cancel(VfsReplace *r) { release(r, 1); }

int vfs_replace_finish(VfsReplace *r, int ok)
{
    if (!ok) {
        release(r, 1);
        return 0;
    }
    return vfs_replace_close(r) && vfs_replace_commit(r);
}
