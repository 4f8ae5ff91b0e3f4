// tavi_file: safe-write pieces at the descriptor level (see tavi_file.h).
#include "platform/tavi_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

enum {
    NAME_TRIES = 64,  // private names tried before giving up (each is 36^8 to one)
};

static const char TEMP_SUFFIX[] = ".tmp";
static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";

int tavi_file_open_folder(const char *path, const char **base)
{
    const char *slash = strrchr(path, '/');
    *base = slash ? slash + 1 : path;
    if (!**base || strcmp(*base, ".") == 0 || strcmp(*base, "..") == 0) {
        errno = EISDIR;
        return -1;
    }
    char dir[4096];
    const int len = slash ? snprintf(dir, sizeof dir, "%.*s", (int)(slash - path + 1), path)
                          : snprintf(dir, sizeof dir, ".");
    if (len < 0 || len >= (int)sizeof dir) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int tavi_file_check_target(int folder, const char *base, struct stat *out)
{
    struct stat st;
    if (fstatat(folder, base, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISREG(st.st_mode)) {
        if (out) *out = st;
        return 1;
    }
    errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return 0;
}

void tavi_file_private_name(char *out, size_t size, const char *base, const char *suffix)
{
    static std::atomic_uint32_t s_counter;
    uint8_t bytes[TAVI_FILE_TAG_CHARS];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != (ssize_t)sizeof bytes) {
        // Without the random source: still a name that differs on every try.
        const uint32_t n = ++s_counter;
        const uint32_t mix = (uint32_t)getpid() * 2654435761u ^ n * 40503u;
        for (int i = 0; i < TAVI_FILE_TAG_CHARS; i++) bytes[i] = (uint8_t)(mix >> (i * 4) ^ n * (i + 7));
    }
    char tag[TAVI_FILE_TAG_CHARS + 1];
    for (int i = 0; i < TAVI_FILE_TAG_CHARS; i++) tag[i] = LETTERS[bytes[i] % (sizeof LETTERS - 1)];
    tag[TAVI_FILE_TAG_CHARS] = 0;
    snprintf(out, size, "%s.%s%s", base, tag, suffix);
}

// The whole file locked for writing through this open file description: the lock
// goes only when every descriptor of it is closed, whichever thread or process holds
// them, and it conflicts with every other open of the file, in this process too.
static int lock_whole(int fd)
{
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock);
}

int tavi_file_lock(int fd)
{
    if (lock_whole(fd) == 0) return 0;
    if (errno == EAGAIN || errno == EACCES) {
        errno = EAGAIN;
        return -1;
    }
    return 0;  // no locks here (ENOLCK, EINVAL): nobody else can hold one either
}

int tavi_file_commit_new(int folder, const char *temp, const char *base)
{
    if (renameat2(folder, temp, folder, base, RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS) return 0;
    // A file system without that rename: a second name can only be made where none is.
    if (linkat(folder, temp, folder, base, 0) != 0) return 0;
    unlinkat(folder, temp, 0);
    return 1;
}

enum { REPLACE_TRIES = 8 };  // looks at a name that keeps changing before giving up

int tavi_file_replace_unheld(int folder, const char *temp, const char *base)
{
    for (int i = 0; i < REPLACE_TRIES; i++) {
        errno = 0;
        if (!tavi_file_check_target(folder, base, nullptr)) return 0;
        if (errno == ENOENT) {
            // Nothing there: made only if still nothing, or the new file is looked at.
            if (tavi_file_commit_new(folder, temp, base)) return 1;
            if (errno != EEXIST) return 0;
            continue;
        }
        int old = openat(folder, base, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        int held = 0;
        if (old >= 0) {
            held = tavi_file_lock(old) != 0;
        } else if (errno == EACCES || errno == EPERM) {
            // A file this program may not write (then nobody writes a log into it
            // through this program); its lock is only looked at.
            old = openat(folder, base, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct flock lock;
            memset(&lock, 0, sizeof lock);
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            held = old >= 0 && fcntl(old, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        }
        if (old < 0) {
            if (errno == ENOENT) continue;  // gone meanwhile: looked at again
            return 0;
        }
        if (held) {
            close(old);
            errno = EBUSY;
            return 0;
        }
        // Still the file that was locked (not one put there meanwhile)?
        struct stat mine, now;
        const int same = fstat(old, &mine) == 0 && fstatat(folder, base, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                         mine.st_dev == now.st_dev && mine.st_ino == now.st_ino;
        if (!same) {
            close(old);
            continue;
        }
        const int ok = renameat(folder, temp, folder, base) == 0;
        const int e = errno;
        close(old);
        errno = e;
        return ok;
    }
    errno = EBUSY;
    return 0;
}

int tavi_file_create_temp(int folder, const char *base, char *temp)
{
    if (strlen(base) + 1 + TAVI_FILE_TAG_CHARS + sizeof TEMP_SUFFIX - 1 > TAVI_FILE_PART_MAX) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int i = 0; i < NAME_TRIES; i++) {
        tavi_file_private_name(temp, TAVI_FILE_PART_MAX + 1, base, TEMP_SUFFIX);
        const int fd = openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Between the create and the lock another start-up may have taken the file
        // for a stale one: it then holds the lock, or has removed the name already.
        // Either way the file is given up to it and another name tried. A folder
        // that has no locks at all keeps the file unlocked: nobody can remove it then.
        struct stat st;
        const int locked = lock_whole(fd) == 0;
        if ((!locked && (errno == EAGAIN || errno == EACCES)) || fstat(fd, &st) != 0 || st.st_nlink == 0) {
            close(fd);
            continue;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int tavi_file_is_temp_name(const char *name)
{
    const size_t len = strlen(name), tail = 1 + TAVI_FILE_TAG_CHARS + sizeof TEMP_SUFFIX - 1;
    if (len <= tail || strcmp(name + len - (sizeof TEMP_SUFFIX - 1), TEMP_SUFFIX) != 0) return 0;
    const char *tag = name + len - tail;
    if (tag[0] != '.') return 0;
    for (int i = 1; i <= TAVI_FILE_TAG_CHARS; i++)
        if (!tag[i] || !strchr(LETTERS, tag[i])) return 0;
    return 1;
}

int tavi_file_remove_stale(int folder, const char *name)
{
    struct stat before, st;
    if (!tavi_file_is_temp_name(name) || fstatat(folder, name, &before, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(before.st_mode))
        return 0;
    // Opened for writing only to take the lock (nothing is written or cut); without
    // blocking, so that whatever was swapped in meanwhile cannot hold the open.
    const int fd = openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    int removed = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == before.st_dev &&
        st.st_ino == before.st_ino && lock_whole(fd) == 0) {
        // Held now, so no writer can take it up; the name is removed only while it is
        // still this file.
        struct stat now;
        if (fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            removed = unlinkat(folder, name, 0) == 0;
    }
    close(fd);
    return removed;
}
