// vfs: search paths, the data-file index, opening, reading, gzip streams, backups,
// renaming and the start-up check. The scanner is in vfs_scan.cpp.
#include "data/vfs.h"
#include "data/vfs_local.h"
#include "data/rmd160.h"
#include "platform/tavi_file.h"
#include "platform/tavi_log.h"
#include "util/sort.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

// ---------------------------------------------------------------------------
// Search paths

static char s_search[VFS_SEARCH_MAX][VFS_PATH_MAX + 1];
static int s_search_count = -1;  // -1 until built
static int s_data_search = -1;   // the data folder's search path, -1 without one

char *vfs_path_join(const char *a, const char *b)
{
    if (!a || !b) return nullptr;
    size_t la = strlen(a), lb = strlen(b);
    char *out = (char *)malloc(la + lb + 1);
    if (!out) return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < la + lb; i++) {
        char c = i < la ? a[i] : b[i - la];
        if (c == '\\') c = '/';
        if (c == '/' && n > 0 && out[n - 1] == '/') continue;
        out[n++] = c;
    }
    out[n] = 0;
    return out;
}

// The search path's number, or -1 when it was left out.
static int add_search_path(char *path)
{
    int number = -1;
    // A folder whose path would not fit is left out rather than cut.
    if (path && strlen(path) <= VFS_PATH_MAX && s_search_count < VFS_SEARCH_MAX) {
        number = s_search_count;
        strcpy(s_search[s_search_count++], path);
    }
    free(path);
    return number;
}

// $XDG_DATA_HOME (only when absolute, as the XDG rules ask), else ~/.local/share,
// followed by "/Skarvo/"; null when neither can be had.
static char *home_folder_path(void)
{
    const char *xdg = getenv("XDG_DATA_HOME");
    char *base = nullptr;
    if (xdg && xdg[0] == '/') {
        base = vfs_path_join(xdg, "");
    } else {
        const char *home = getenv("HOME");
        if (home && home[0]) base = vfs_path_join(home, "/.local/share");
    }
    if (!base) return nullptr;
    char *path = vfs_path_join(base, "/Skarvo/");
    free(base);
    return path;
}

// 1 when the folder (ending in "/") holds the game data archive.
static int holds_game_data(const char *folder)
{
    char path[VFS_PATH_MAX + 1];
    if (snprintf(path, sizeof path, "%szzzz.saf", folder) >= (int)sizeof path) return 0;
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// SK_HOME when set. Otherwise the folder of the program's own executable when the
// game data lies there (a build tree, or a copy unpacked anywhere); else the data
// folder the program was installed with, found from the program's own folder
// (games/ -> ../share/games/skarvo/), so that an installed tree moved elsewhere as a
// whole still finds its data. With neither, the program's folder, as before. Only one
// of them is searched: the program's folder of an installed game is a system folder
// full of other programs.
static char *data_folder_path(void)
{
    const char *sk = getenv("SK_HOME");
    if (sk && sk[0]) return vfs_path_join(sk, "/");
    char exe[VFS_PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    if (n <= 0 || (size_t)n >= sizeof exe) return nullptr;
    exe[n] = 0;
    char *slash = strrchr(exe, '/');
    if (!slash) return nullptr;
    slash[1] = 0;
    char *own = vfs_path_join(exe, "");
    if (!own || holds_game_data(own)) return own;

    char *installed = vfs_path_join(own, SKARVO_INSTALLED_DATA "/");
    char real[PATH_MAX + 1];
    if (installed && realpath(installed, real)) {
        char *resolved = vfs_path_join(real, "/");
        if (resolved && holds_game_data(resolved)) {
            free(installed);
            free(own);
            return resolved;
        }
        free(resolved);
    }
    free(installed);
    return own;
}

static void build_search_paths(void)
{
    if (s_search_count >= 0) return;
    s_search_count = 0;
    // The home folder comes first; without one the data folder is search path 0
    // and serves as the home folder too.
    add_search_path(home_folder_path());
    s_data_search = add_search_path(data_folder_path());
}

const char *vfs_search_path(int index)
{
    build_search_paths();
    if (index < 0 || index >= s_search_count) return nullptr;
    return s_search[index];
}

int vfs_search_path_count(void)
{
    build_search_paths();
    return s_search_count;
}

const char *vfs_home_folder(void) { return vfs_search_path(0); }

static void make_folders(const char *path);
static void build_index(void);

// The resolved search folders, each ending in "/", found once they exist (the home
// folder may be created after the list is built).
static char s_real[VFS_SEARCH_MAX][PATH_MAX + 1];
static int s_real_known[VFS_SEARCH_MAX];

// 1 when real (a resolved path) lies inside the resolved folder, given unresolved.
static int inside_folder(const char *real, const char *folder)
{
    char buf[PATH_MAX + 1];
    if (!realpath(folder, buf)) return 0;
    size_t n = strlen(buf);
    if (n == 0 || buf[n - 1] != '/') {
        if (n + 1 >= sizeof buf) return 0;
        memcpy(buf + n, "/", 2);
        n++;
    }
    return strncmp(real, buf, n) == 0;
}

static int inside_search_folders(const char *real)
{
    for (int32_t i = 0; i < s_search_count; i++) {
        if (!s_real_known[i]) {
            char buf[PATH_MAX + 1];
            if (!realpath(s_search[i], buf) || strlen(buf) + 1 >= sizeof s_real[i]) continue;
            snprintf(s_real[i], sizeof s_real[i], "%s%s", buf,
                     buf[0] && buf[strlen(buf) - 1] == '/' ? "" : "/");
            s_real_known[i] = 1;
        }
        if (strncmp(real, s_real[i], strlen(s_real[i])) == 0) return 1;
    }
    return 0;
}

// Where a path under a search folder may lead once its links are followed (real).
// The folder's own entries are the installation and may be links to anywhere (a data
// folder of links to the built data, say); below them, in folders such as tracks/
// that hold downloaded files, a path must lead back inside its top entry or inside
// a search folder, so that a track's link cannot reach the rest of the machine.
// Paths under no search folder (plain names) are not restricted.
static int real_path_allowed(const char *path, const char *real)
{
    for (int32_t i = 0; i < s_search_count; i++) {
        const size_t len = strlen(s_search[i]);
        if (strncmp(path, s_search[i], len) != 0) continue;
        const char *rel = path + len;
        const char *slash = strchr(rel, '/');
        if (!slash) return 1;
        char top[VFS_PATH_MAX + 1];
        if (snprintf(top, sizeof top, "%.*s", (int)(slash - path), path) >= (int)sizeof top) return 0;
        return inside_folder(real, top) || inside_search_folders(real);
    }
    return 1;
}

// real_path_allowed for the file open as fd under path.
static int open_file_allowed(int fd, const char *path)
{
    char link[64], real[PATH_MAX + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, real, sizeof real - 1);
    if (n > 0) {
        real[n] = 0;
    } else if (!realpath(path, real)) {
        return 0;
    }
    return real_path_allowed(path, real);
}

// 1 when the folder open as fd, reached as path (a folder or a file in it: base, or
// null), lies where real_path_allowed lets a data file lead.
static int folder_allowed(int fd, const char *path, const char *base)
{
    char link[64], real[PATH_MAX + 1];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, real, sizeof real - 1);
    if (n <= 0 || (size_t)n + (base ? strlen(base) : 0) + 2 >= sizeof real) return 0;
    real[n] = 0;
    snprintf(real + n, sizeof real - (size_t)n, "%s%s", real[n - 1] == '/' ? "" : "/", base ? base : "");
    return real_path_allowed(path, real);
}

// The folder of a data file's path below the search folder it starts with, entered
// one folder at a time from the search folder's descriptor: each is checked once
// opened (a link that leads out of the search folders stops the walk), and a missing
// one is made in the folder just checked, never through a link. So a write that is
// refused has made no folder anywhere. Without make a missing folder ends the walk
// (ENOENT) and nothing is made. -1 with errno set (EACCES for a folder a link leads
// out of).
static int open_data_folder(const char *path, size_t search_len, const char *base, int make)
{
    char prefix[VFS_PATH_MAX + 1];
    const size_t end = (size_t)(base - path);
    if (end >= sizeof prefix) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(prefix, path, search_len);
    prefix[search_len] = 0;
    int fd = open(prefix, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t at = search_len; fd >= 0 && at < end;) {
        size_t stop = at;
        while (stop < end && path[stop] != '/') stop++;
        if (stop == at) {  // an empty part ("//")
            at++;
            continue;
        }
        char part[VFS_REPLACE_PART_MAX + 1];
        if (stop - at > VFS_REPLACE_PART_MAX) {
            close(fd);
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(part, path + at, stop - at);
        part[stop - at] = 0;
        int next = openat(fd, part, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && make && errno == ENOENT && (mkdirat(fd, part, 0777) == 0 || errno == EEXIST))
            next = openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int e = errno;
        close(fd);
        fd = next;
        errno = e;
        if (fd < 0) return -1;
        memcpy(prefix, path, stop);
        prefix[stop] = 0;
        if (!folder_allowed(fd, prefix, nullptr)) {
            close(fd);
            errno = EACCES;
            return -1;
        }
        at = stop + 1;
    }
    return fd;
}

// The folder of a path that is about to be written, opened (O_DIRECTORY) once it is
// known to lie where real_path_allowed lets a data file lead; *base is the last part
// of the path. -1 with errno set otherwise: a file is never created in a folder that a
// link has led out of the search folders, since checking after the create would leave
// the file behind. With make the folders of a data file are made here
// (open_data_folder); without, a missing one fails with ENOENT.
static int open_checked_folder(const char *path, int data_name, int make, const char **base)
{
    if (!data_name) return tavi_file_open_folder(path, base);
    const char *slash = strrchr(path, '/');
    *base = slash ? slash + 1 : path;
    if (!**base || strcmp(*base, ".") == 0 || strcmp(*base, "..") == 0) {
        errno = EISDIR;
        return -1;
    }
    size_t search_len = 0;
    for (int32_t i = 0; !search_len && i < s_search_count; i++)
        if (strncmp(path, s_search[i], strlen(s_search[i])) == 0) search_len = strlen(s_search[i]);
    const int folder = search_len ? open_data_folder(path, search_len, *base, make)
                                  : tavi_file_open_folder(path, base);
    if (folder < 0) return -1;
    if (!folder_allowed(folder, path, *base)) {
        close(folder);
        errno = EACCES;
        return -1;
    }
    return folder;
}

int vfs_open_write_folder(const char *path, int data_name, const char **base)
{
    return open_checked_folder(path, data_name, 1, base);
}

int vfs_check_write_target(int folder, const char *base, const char *path)
{
    if (tavi_file_check_target(folder, base, nullptr)) return 1;
    const int e = errno;
    if (e == ELOOP)
        tavi_log("'%s' is a symbolic link: it is not written through\n", path);
    else if (e == EISDIR || e == EINVAL)
        tavi_log("'%s' is not a regular file: it is not written over\n", path);
    errno = e;
    return 0;
}

int vfs_write_path(const char *name, char *out, size_t size)
{
    if (!name || !size) return 0;
    out[0] = 0;
    build_index();  // as every open does: the index is of the files there before the first one
    if (name[0] != '@') {
        const int n = snprintf(out, size, "%s", name);
        if (n < 0 || (size_t)n >= size) {
            errno = ENAMETOOLONG;
            return 0;
        }
        make_folders(out);
        return 1;
    }
    if (!vfs_name_is_safe(name)) {
        errno = EINVAL;
        return 0;
    }
    build_search_paths();
    if (s_search_count < 1) {
        errno = ENOENT;
        return 0;
    }
    const int n = snprintf(out, size, "%s%s", s_search[0], name + 1);
    if (n < 0 || (size_t)n >= size || n > VFS_NAME_MAX) {
        out[0] = 0;
        errno = ENAMETOOLONG;
        return 0;
    }
    // Only the home folder takes "@" files, whatever then becomes of the write: a
    // home that cannot be written (a read-only mount, a file in its place) keeps
    // nothing, and a file refused there (a link, a folder in its place) is never
    // written into the data folder instead, where a later run would read it back.
    // The home folder itself is made as start-up makes it (its path is the user's own);
    // the folders below it are made by the write, below the checked folder.
    if (strlen(s_search[0]) < 1024) make_folders(s_search[0]);
    struct stat st;
    const int stat_ok = stat(s_search[0], &st) == 0;
    if (stat_ok && !S_ISDIR(st.st_mode)) errno = ENOTDIR;
    if (!stat_ok || !S_ISDIR(st.st_mode) || access(s_search[0], W_OK | X_OK) != 0) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Names

int vfs_name_is_safe(const char *name)
{
    if (!name) return 0;
    if (name[0] == '@') name++;
    if (!name[0] || name[0] == '/' || name[0] == '\\') return 0;
    const char *seg = name;
    for (const char *p = name;; p++) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - seg == 2 && seg[0] == '.' && seg[1] == '.') return 0;
            if (*p == 0) break;
            seg = p + 1;
        }
    }
    return 1;
}

int vfs_data_name_is_safe(const char *name) { return name && name[0] == '@' && vfs_name_is_safe(name); }

static int read_only_mode(const char *mode) { return strchr(mode, 'r') && !strchr(mode, '+'); }

// Every folder on the path: each prefix ending before a "/". Existing ones stay.
static void make_folders(const char *path)
{
    size_t len = strlen(path);
    if (len >= 1024) return;
    char buf[1024];
    memcpy(buf, path, len + 1);
    for (size_t i = 1; i < len; i++) {
        if (buf[i] != '/') continue;
        buf[i] = 0;
        mkdir(buf, 0777);
        buf[i] = '/';
    }
}

// "@name" -> home folder + name; other names as they are. Refuses names that are
// too long or "@" names that would leave the folder.
static int resolve_name(const char *name, char *out, size_t out_size)
{
    const char *base = "";
    if (name[0] == '@') {
        if (!vfs_name_is_safe(name)) return 0;
        base = vfs_home_folder();
        if (!base) return 0;
        name++;
    }
    int n = snprintf(out, out_size, "%s%s", base, name);
    return n >= 0 && (size_t)n < out_size;
}

// The path a name is renamed from or to: an "@" name as writers have it (in the home
// folder only, refused when unsafe or too long), a plain name as it is.
static int rename_path(const char *name, char *out, size_t size)
{
    if (name[0] == '@') return vfs_write_path(name, out, size);
    const int n = snprintf(out, size, "%s", name);
    if (n < 0 || (size_t)n >= size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    return 1;
}

// The rename is made between two folders held as descriptors, each entered as the
// writers enter theirs (a link on the way that leads out of the home folder stops it),
// and the names in them are looked at without following a link: the file moved is a
// regular file, and the name it takes is free or a regular file, which it replaces. So
// no link at either name, and none on the way, can move the file out of the home
// folder or put it over a file elsewhere. The destination's folders are made as a
// write makes them; the source's never are.
int vfs_rename(const char *old_name, const char *new_name)
{
    if (!old_name || !new_name) {
        errno = EINVAL;
        return 0;
    }
    char from[VFS_NAME_MAX + 1], to[VFS_NAME_MAX + 1];
    if (!rename_path(old_name, from, sizeof from) || !rename_path(new_name, to, sizeof to)) return 0;
    const char *from_base, *to_base;
    const int from_folder = open_checked_folder(from, old_name[0] == '@', 0, &from_base);
    if (from_folder < 0) return 0;
    struct stat st;
    if (fstatat(from_folder, from_base, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !tavi_file_check_target(from_folder, from_base, nullptr)) {
        const int e = errno;
        close(from_folder);
        errno = e;
        return 0;
    }
    const int to_folder = open_checked_folder(to, new_name[0] == '@', 1, &to_base);
    int ok = to_folder >= 0 && tavi_file_check_target(to_folder, to_base, nullptr) &&
             renameat(from_folder, from_base, to_folder, to_base) == 0;
    const int e = errno;
    if (ok) {
        fsync(to_folder);  // the new name on the disk; a folder that cannot is no failure
        fsync(from_folder);
    }
    if (to_folder >= 0) close(to_folder);
    close(from_folder);
    errno = ok ? 0 : e;
    return ok;
}

int vfs_check_write_name(const char *name)
{
    char path[VFS_NAME_MAX + 1];
    if (!name || !rename_path(name, path, sizeof path)) {
        if (!name) errno = EINVAL;
        return 0;
    }
    const char *base;
    const int folder = open_checked_folder(path, name[0] == '@', 0, &base);
    // A folder not there yet is made by the write, in a folder that was checked.
    if (folder < 0 && errno == ENOENT) {
        errno = 0;
        return 1;
    }
    if (folder < 0) return 0;
    const int ok = tavi_file_check_target(folder, base, nullptr);
    const int e = errno;
    close(folder);
    errno = ok ? 0 : e;
    return ok;
}

const char *vfs_refusal_text(int e)
{
    switch (e) {
    case ELOOP: return "a symbolic link is in its place";
    case EISDIR: return "a folder is in its place";
    case EINVAL: return "something other than a regular file is in its place";
    case EACCES: return "a link leads out of the home folder, or no permission";
    default: return strerror(e);
    }
}

int vfs_remove(const char *name)
{
    if (!name) return 0;
    char path[VFS_NAME_MAX + 1];
    if (!resolve_name(name, path, sizeof path)) return 0;
    return remove(path) == 0;
}

// ---------------------------------------------------------------------------
// The index

static GrowArray s_index;  // DataFileEntry, lookup order once built
static int s_index_built;
static const char **s_names;  // distinct names, null-terminated
static int32_t *s_lookup;     // index positions by name without case, then position
int64_t vfs_lookup_probes;

static char *dup_range(const char *text, size_t len)
{
    char *out = (char *)malloc(len + 1);
    if (!out) return nullptr;
    memcpy(out, text, len);
    out[len] = 0;
    return out;
}

// Appends one entry; the strings are copied. Without memory the entry is skipped.
static int entry_add(GrowArray *entries, const char *container, const char *name, size_t name_len,
                     int64_t offset, int64_t size, int32_t source)
{
    DataFileEntry e;
    e.container = dup_range(container, strlen(container));
    e.name = dup_range(name, name_len);
    e.offset = offset;
    e.size = size;
    e.source = source;
    if (!e.container || !e.name || !grow_append(entries, &e)) {
        free((void *)e.container);
        free((void *)e.name);
        return 0;
    }
    return 1;
}

void vfs_entries_drop(GrowArray *entries, int32_t from)
{
    for (int32_t i = from; i < entries->count; i++) {
        DataFileEntry *e = grow_item<DataFileEntry>(entries, i);
        free((void *)e->container);
        free((void *)e->name);
    }
    if (from < entries->count) entries->count = from;
}

// The archives refused since the index was last built, each as its log line (without
// the "\n"): the first VFS_REFUSALS_KEPT are kept for start-up to name when nothing
// could be found.
static void build_index(void);
static char s_refusals[VFS_REFUSALS_KEPT][640];
static int32_t s_refusal_count;

static void refuse_archive(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void refuse_archive(const char *fmt, ...)
{
    char line[sizeof s_refusals[0]];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    line[strcspn(line, "\n")] = 0;
    tavi_log("%s\n", line);
    if (s_refusal_count < VFS_REFUSALS_KEPT) memcpy(s_refusals[s_refusal_count], line, sizeof line);
    s_refusal_count++;
}

int32_t vfs_refused_archive_count(void)
{
    build_index();
    return s_refusal_count;
}

const char *vfs_refused_archive(int32_t i)
{
    build_index();
    return i >= 0 && i < s_refusal_count && i < VFS_REFUSALS_KEPT ? s_refusals[i] : nullptr;
}

// One header line including its "\n": its length, or -1 when no "\n" came within
// 1023 bytes (too long, or the end of the file). Bytes may include zeros.
static int read_header_line(FILE *stream, char *line, int size)
{
    int n = 0;
    while (n < size - 1) {
        int c = getc(stream);
        if (c == EOF) return -1;
        line[n++] = (char)c;
        if (c == '\n') {
            line[n] = 0;
            return n;
        }
    }
    return -1;
}

int vfs_archive_read(FILE *stream, const char *path, int64_t file_size, int32_t source, GrowArray *entries)
{
    int32_t first = entries->count;
    int64_t header_bytes = 0;
    char line[1024];
    for (;;) {
        int len = read_header_line(stream, line, sizeof line);
        if (len < 0) {
            refuse_archive("Archive '%.500s' ignored: header line without end\n", path);
            vfs_entries_drop(entries, first);
            return -1;
        }
        header_bytes += len;
        if (len == 2 && line[0] == '-') break;
        if (entries->count - first >= VFS_ARCHIVE_MEMBERS_MAX) {
            refuse_archive("Archive '%.500s' ignored: more than %d members\n", path,
                           (int)VFS_ARCHIVE_MEMBERS_MAX);
            vfs_entries_drop(entries, first);
            return -1;
        }
        char *end = nullptr;
        errno = 0;
        long long size = strtoll(line, &end, 10);
        if (end == line) {
            refuse_archive("Archive '%.500s' ignored: broken header line\n", path);
            vfs_entries_drop(entries, first);
            return -1;
        }
        if (size < 0 || errno == ERANGE) {
            refuse_archive("Archive '%.500s' ignored: member size %lld is not valid\n", path, size);
            vfs_entries_drop(entries, first);
            return -1;
        }
        // One separator byte after the number, then the name up to the "\n".
        const char *name = end + 1;
        const char *name_end = line + len - 1;
        if (name > name_end) name = name_end;
        char collapsed[1024];
        size_t n = 0;
        for (const char *p = name; p < name_end; p++) {
            if (*p == '/' && n > 0 && collapsed[n - 1] == '/') continue;
            collapsed[n++] = *p;
        }
        entry_add(entries, path, collapsed, n, 0, (int64_t)size, source);
    }
    // Members follow the header back to back, in header order.
    int64_t offset = header_bytes;
    for (int32_t i = first; i < entries->count; i++) {
        DataFileEntry *e = grow_item<DataFileEntry>(entries, i);
        if (offset > file_size || e->size > file_size - offset) {
            refuse_archive("Archive '%.500s' ignored: member '%.300s' runs past the end of the file\n", path,
                           e->name);
            vfs_entries_drop(entries, first);
            return -1;
        }
        e->offset = offset;
        offset += e->size;
    }
    return entries->count - first;
}

// Folders on the path from the search path down, to stop symbolic-link loops, and
// the files the search folder's walk has listed.
struct FolderStack {
    dev_t dev[64];
    ino_t ino[64];
    int depth;
    int32_t files;
    int32_t linked;  // folders entered through a symbolic link on the current path
    int32_t swept;   // stale temporary files removed
};

static void walk_folder(const char *root, const char *rel, int32_t source, FolderStack *stack)
{
    char full[VFS_PATH_MAX + 1];
    if (snprintf(full, sizeof full, "%s%s", root, rel) >= (int)sizeof full) return;
    DIR *dir = opendir(full);
    if (!dir) return;
    while (stack->files <= VFS_LOOSE_FILES_MAX) {
        struct dirent *de = readdir(dir);
        if (!de) break;
        if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, "..")) continue;
        char child_rel[VFS_PATH_MAX + 1], child_full[VFS_PATH_MAX + 1];
        if (snprintf(child_rel, sizeof child_rel, "%s%s", rel, de->d_name) >= (int)sizeof child_rel) continue;
        if (snprintf(child_full, sizeof child_full, "%s%s", root, child_rel) >= (int)sizeof child_full)
            continue;
        struct stat st;
        if (stat(child_full, &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A linked folder is walked only when it stays inside the search folders:
            // a link to "/" would otherwise list the whole machine.
            struct stat link_st;
            char real[PATH_MAX + 1];
            const int is_link = lstat(child_full, &link_st) == 0 && S_ISLNK(link_st.st_mode);
            if (is_link && !(realpath(child_full, real) && strlen(real) + 1 < sizeof real &&
                             (strcat(real, "/"), real_path_allowed(child_full, real))))
                continue;
            bool seen = false;
            for (int i = 0; i < stack->depth; i++)
                if (stack->dev[i] == st.st_dev && stack->ino[i] == st.st_ino) seen = true;
            if (seen || stack->depth >= 64) continue;
            char sub[VFS_PATH_MAX + 1];
            if (snprintf(sub, sizeof sub, "%s/", child_rel) >= (int)sizeof sub) continue;
            stack->dev[stack->depth] = st.st_dev;
            stack->ino[stack->depth] = st.st_ino;
            stack->depth++;
            stack->linked += is_link;
            walk_folder(root, sub, source, stack);
            stack->linked -= is_link;
            stack->depth--;
        } else if (S_ISREG(st.st_mode)) {
            // A temporary file of a write that never finished (the program was
            // killed while it recorded a demo, say) is removed from the home folder's
            // own folders; one whose writer still runs (a second instance on the same
            // home) holds its lock and stays.
            if (source == 0 && !stack->linked && tavi_file_remove_stale(dirfd(dir), de->d_name)) {
                stack->swept++;
                continue;
            }
            // One past the bound is counted, not listed: it ends the walk, said once.
            if (++stack->files > VFS_LOOSE_FILES_MAX) {
                tavi_log("Data folder '%.500s' holds more than %d files: the rest are left out\n", root,
                         (int)VFS_LOOSE_FILES_MAX);
                break;
            }
            entry_add(&s_index, child_full, child_rel, strlen(child_rel), 0, (int64_t)st.st_size, source);
        }
    }
    closedir(dir);
}

static int32_t compare_name_source(const void *a, const void *b)
{
    const DataFileEntry *x = (const DataFileEntry *)a, *y = (const DataFileEntry *)b;
    int c = strcmp(x->name, y->name);
    if (c) return c;
    return (x->source > y->source) - (x->source < y->source);
}

static int32_t compare_source_name(const void *a, const void *b)
{
    const DataFileEntry *x = (const DataFileEntry *)a, *y = (const DataFileEntry *)b;
    if (x->source != y->source) return (x->source > y->source) - (x->source < y->source);
    return strcmp(x->name, y->name);
}

static const char *entry_name(int32_t i) { return grow_item<DataFileEntry>(&s_index, i)->name; }

static int32_t compare_lookup(const void *a, const void *b)
{
    const int32_t x = *(const int32_t *)a, y = *(const int32_t *)b;
    const int c = strcasecmp(entry_name(x), entry_name(y));
    if (c) return c;
    return (x > y) - (x < y);
}

static void build_index(void)
{
    if (s_index_built) return;
    s_index_built = 1;
    build_search_paths();
    grow_init(&s_index, sizeof(DataFileEntry));

    for (int32_t i = 0; i < s_search_count; i++) {
        FolderStack stack;
        stack.depth = 0;
        stack.files = 0;
        stack.linked = 0;
        stack.swept = 0;
        struct stat st;
        if (stat(s_search[i], &st) == 0) {
            stack.dev[0] = st.st_dev;
            stack.ino[0] = st.st_ino;
            stack.depth = 1;
        }
        walk_folder(s_search[i], "", i, &stack);
        if (stack.swept)
            tavi_log("Removed %d temporary files that unfinished writes left in '%.500s'\n", (int)stack.swept,
                     s_search[i]);
    }
    sort_heap(s_index.items, (size_t)s_index.count, sizeof(DataFileEntry), compare_name_source);

    // Archives are numbered in name order, whether or not they open. They are read
    // in three rounds under one budget of members: first those at the top of the data
    // folder (the installation's own: the game data and the default track), then those
    // at the top of the home folder, then those in folders below either (downloaded
    // tracks), so that large archives a player put in cannot crowd out the game's own.
    const int32_t loose = s_index.count;
    int32_t *numbers = (int32_t *)calloc((size_t)loose + 1, sizeof(int32_t));
    int32_t archive_number = 0;
    for (int32_t i = 0; numbers && i < loose; i++) {
        const char *name = grow_item<DataFileEntry>(&s_index, i)->name;
        const size_t len = strlen(name);
        numbers[i] = len > 4 && strcmp(name + len - 4, ".saf") == 0 ? ++archive_number : 0;
    }
    int32_t members = 0;
    s_refusal_count = 0;
    for (int round = 0; numbers && round < 3; round++) {
        for (int32_t i = 0; i < loose; i++) {
            if (!numbers[i]) continue;
            // Copy what we need: appending members may move the array.
            DataFileEntry e = *grow_item<DataFileEntry>(&s_index, i);
            const int rank = strchr(e.name, '/') ? 2 : e.source == s_data_search ? 0 : 1;
            if (rank != round) continue;
            const int32_t source = s_search_count + numbers[i] - 1;
            FILE *stream = fopen(e.container, "rb");
            if (!stream) continue;
            const int32_t before = s_index.count;
            const int n = vfs_archive_read(stream, e.container, e.size, source, &s_index);
            fclose(stream);
            if (n > 0 && members + n > VFS_INDEX_MEMBERS_MAX) {
                refuse_archive(
                    "Archive '%.500s' ignored: the data folders' archives would list more "
                    "than %d members\n",
                    e.container, (int)VFS_INDEX_MEMBERS_MAX);
                vfs_entries_drop(&s_index, before);
            } else if (n > 0) {
                members += n;
            }
        }
    }
    free(numbers);

    sort_heap(s_index.items, (size_t)s_index.count, sizeof(DataFileEntry), compare_name_source);
    s_names = (const char **)calloc((size_t)s_index.count + 1, sizeof(const char *));
    if (s_names) {
        int32_t n = 0;
        for (int32_t i = 0; i < s_index.count; i++) {
            const char *name = grow_item<DataFileEntry>(&s_index, i)->name;
            if (n > 0 && strcmp(s_names[n - 1], name) == 0) continue;
            s_names[n++] = name;
        }
        s_names[n] = nullptr;
    }
    sort_heap(s_index.items, (size_t)s_index.count, sizeof(DataFileEntry), compare_source_name);

    // Opens find their entry by a binary search over this, not by a walk.
    s_lookup = (int32_t *)malloc(((size_t)s_index.count + 1) * sizeof(int32_t));
    if (s_lookup) {
        for (int32_t i = 0; i < s_index.count; i++) s_lookup[i] = i;
        sort_heap(s_lookup, (size_t)s_index.count, sizeof(int32_t), compare_lookup);
    }
}

const char *const *vfs_list_data_files(void)
{
    static const char *const empty[1] = { nullptr };
    build_index();
    return s_names ? s_names : empty;
}

const DataFileEntry *vfs_data_files(int32_t *count)
{
    build_index();
    if (count) *count = s_index.count;
    return (const DataFileEntry *)s_index.items;
}

void vfs_reset_for_test(void)
{
    vfs_entries_drop(&s_index, 0);
    grow_free(&s_index);
    free(s_names);
    s_names = nullptr;
    free(s_lookup);
    s_lookup = nullptr;
    s_index_built = 0;
    s_search_count = -1;
    s_data_search = -1;
    s_refusal_count = 0;
    memset(s_real_known, 0, sizeof s_real_known);
}

// ---------------------------------------------------------------------------
// Opening

// Parses the gzip header in the first block and starts raw inflate. 0 when the
// header is refused: the whole header must lie within the first block.
static int gzip_start(VFile *f)
{
    size_t want = VFS_INPUT_SIZE;
    if (f->compressed_size < (int64_t)want) want = (size_t)f->compressed_size;
    size_t n = fread(f->input, 1, want, f->stream);
    f->compressed_read = (int64_t)n;
    const uint8_t *b = f->input;
    if (n < 10 || b[0] != 0x1F || b[1] != 0x8B || b[2] != 8 || b[3] >= 32) return 0;
    int flags = b[3];
    size_t pos = 10;  // magic, method, flags, time, extra flags, system
    if (flags & 4) {
        if (pos + 2 > n) return 0;
        size_t extra = (size_t)b[pos] | (size_t)b[pos + 1] << 8;
        pos += 2;
        if (extra > n - pos) return 0;
        pos += extra;
    }
    for (int field = 8; field <= 16; field += 8) {  // name, then comment
        if (!(flags & field)) continue;
        const void *zero = pos < n ? memchr(b + pos, 0, n - pos) : nullptr;
        if (!zero) return 0;
        pos = (size_t)((const uint8_t *)zero - b) + 1;
    }
    if (flags & 2) {
        if (pos + 2 > n) return 0;
        pos += 2;
    }
    memset(&f->inflater, 0, sizeof f->inflater);
    if (inflateInit2(&f->inflater, -15) != Z_OK) return 0;
    f->inflater.next_in = f->input + pos;
    f->inflater.avail_in = (uInt)(n - pos);
    f->gzip = 1;
    f->read_limit = VFS_INFLATE_MAX;
    f->output_read = f->output_end = f->output;
    f->member_crc = (uint32_t)crc32(0, Z_NULL, 0);
    f->member_length = 0;
    return 1;
}

void vfs_set_name(VFile *f, const char *name) { snprintf(f->name, sizeof f->name, "%s", name ? name : ""); }

static const char *file_name(const VFile *f) { return f->name[0] ? f->name : "a gzip stream"; }

VFile *vfs_open_stream(FILE *stream, int64_t start, int64_t size, int gzip)
{
    VFile *f = (VFile *)calloc(1, sizeof(VFile));
    if (!f) {
        fclose(stream);
        return nullptr;
    }
    f->stream = stream;
    f->member_start = start;
    f->read_limit = size;
    f->position = 0;
    f->pushback = -1;
    f->compressed_size = size;
    f->read_end = VFS_NO_LIMIT;
    f->output_read = f->output_end = f->output;
    if (gzip && !gzip_start(f)) {
        fclose(stream);
        free(f);
        return nullptr;
    }
    return f;
}

// Copies the file to the first free "path.~N~". 1 when done (or nothing to copy).
static int make_backup(const char *path)
{
    struct stat st;
    // Only a regular file is copied: a link is not written through, so the open after
    // this refuses it, and its target is never copied into the home folder.
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    // An existing file that cannot get a backup is not overwritten.
    if (strlen(path) > VFS_BACKUP_MAX) return 0;
    char backup[VFS_BACKUP_MAX + 16];
    int number = 1;
    for (; number <= VFS_BACKUP_LAST; number++) {
        snprintf(backup, sizeof backup, "%s.~%d~", path, number);
        if (lstat(backup, &st) != 0 && errno == ENOENT) break;
    }
    if (number > VFS_BACKUP_LAST) return 0;
    FILE *in = fopen(path, "rb");
    if (!in) return 0;
    FILE *out = fopen(backup, "wb");
    if (!out) {
        fclose(in);
        return 0;
    }
    static uint8_t block[65536];
    int ok = 1;
    for (;;) {
        size_t n = fread(block, 1, sizeof block, in);
        if (n > 0 && fwrite(block, 1, n, out) != n) ok = 0;
        if (n < sizeof block) {
            if (ferror(in)) ok = 0;
            break;
        }
        if (!ok) break;
    }
    fclose(in);
    if (fclose(out) != 0) ok = 0;
    return ok;
}

// Opens path with the runtime's mode, refusing anything but a regular file: a folder,
// a device or a FIFO is not a data file, and reading one to its end might never end.
// The descriptor is opened without blocking, so a FIFO cannot hold the open itself,
// and a "w" mode truncates only once the file has passed. A data file must also be
// where real_path_allowed lets it lead. Plain paths that are written (the command
// line's raw video, say) are opened as the runtime does.
static FILE *open_file(const char *path, const char *mode, int data_name)
{
    const int read_only = read_only_mode(mode);
    if (!data_name && !read_only) return fopen(path, mode);
    const int access = strchr(mode, '+') ? O_RDWR : read_only ? O_RDONLY : O_WRONLY;
    int flags;
    switch (mode[0]) {
    case 'r': flags = access; break;
    case 'w': flags = access | O_CREAT; break;
    case 'a': flags = access | O_CREAT | O_APPEND; break;
    default: return nullptr;
    }
    if (strchr(mode, 'x')) flags |= O_EXCL;
    // Looked at before it is opened: opening a device or a FIFO may itself do
    // something (rewind a tape, block, wake a driver), so only a regular file, or a
    // name not there yet for writing, is ever opened. The check after the open stays,
    // for a file swapped in between.
    int fd;
    if (read_only) {
        struct stat before;
        if (stat(path, &before) != 0) return nullptr;
        if (!S_ISREG(before.st_mode)) {
            errno = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;  // as an open would say
            return nullptr;
        }
        fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    } else {
        // A data file is written only as itself: never through a link (followed, a
        // dangling one would create its target wherever it points), and only in a
        // folder that lies inside the search folders.
        const char *base;
        const int folder = vfs_open_write_folder(path, 1, &base);
        if (folder < 0) return nullptr;
        fd = vfs_check_write_target(folder, base, path)
                 ? openat(folder, base, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666)
                 : -1;
        const int e = errno;
        close(folder);
        errno = e;
    }
    if (fd < 0) return nullptr;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!data_name || open_file_allowed(fd, path));
    ok = ok && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    ok = ok && (mode[0] != 'w' || ftruncate(fd, 0) == 0);
    FILE *stream = ok ? fdopen(fd, mode) : nullptr;
    if (!stream) close(fd);
    return stream;
}

static VFile *open_path(const char *path, const char *mode, int data_name)
{
    int read_only = read_only_mode(mode);
    size_t len = strlen(path);
    if (!read_only && !data_name && len < 1024) make_folders(path);
    if (mode[0] == '~') {
        if (!make_backup(path)) return nullptr;
        mode++;
    }
    VFile *f = nullptr;
    if (FILE *stream = open_file(path, mode, data_name)) {
        if ((f = vfs_open_stream(stream, 0, VFS_NO_LIMIT, 0))) vfs_set_name(f, path);
        return f;
    }
    if (read_only && len + 3 < 1024) {
        char gz[1024];
        snprintf(gz, sizeof gz, "%s.gz", path);
        if (FILE *stream = open_file(gz, mode, data_name))
            if ((f = vfs_open_stream(stream, 0, VFS_NO_LIMIT, 1))) vfs_set_name(f, gz);
    }
    return f;
}

// The first position in s_lookup whose name is not below name (letter case aside).
static int32_t lookup_lower_bound(const char *name)
{
    int32_t lo = 0, hi = s_index.count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        vfs_lookup_probes++;
        if (strcasecmp(entry_name(s_lookup[mid]), name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The next entry (in lookup order) of the run named like name that starts at *at.
static int32_t lookup_take(int32_t *at, const char *name)
{
    if (*at >= s_index.count) return INT32_MAX;
    vfs_lookup_probes++;
    if (strcasecmp(entry_name(s_lookup[*at]), name) != 0) return INT32_MAX;
    return s_lookup[(*at)++];
}

// The first index entry, in lookup order, named name or name + ".gz" in any case.
static VFile *open_from_index(const char *name)
{
    if (!s_lookup) return nullptr;
    char gz_name[VFS_NAME_MAX + 4];
    if (snprintf(gz_name, sizeof gz_name, "%s.gz", name) >= (int)sizeof gz_name) return nullptr;
    int32_t plain_at = lookup_lower_bound(name), gz_at = lookup_lower_bound(gz_name);
    int32_t plain = lookup_take(&plain_at, name), gz = lookup_take(&gz_at, gz_name);
    // The two runs are each in lookup order; they are merged while the entries fail
    // to open.
    while (plain != INT32_MAX || gz != INT32_MAX) {
        const int gzip = gz < plain;
        const DataFileEntry *e = grow_item<DataFileEntry>(&s_index, gzip ? gz : plain);
        if (gzip)
            gz = lookup_take(&gz_at, gz_name);
        else
            plain = lookup_take(&plain_at, name);
        FILE *stream = open_file(e->container, "rb", 1);
        if (!stream) continue;
        if (fseeko(stream, (off_t)e->offset, SEEK_SET) != 0) {
            fclose(stream);
            continue;
        }
        // A loose file is read to its end as it is now; a member only to its size.
        int64_t size = e->source < s_search_count ? VFS_NO_LIMIT : e->size;
        VFile *f = vfs_open_stream(stream, e->offset, size, gzip);
        if (f && size == VFS_NO_LIMIT) {
            vfs_set_name(f, e->container);
        } else if (f) {
            // A member is named as make names one: "archive(member)".
            char named[VFS_PATH_MAX + 1];
            snprintf(named, sizeof named, "%s(%s)", e->container, e->name);
            vfs_set_name(f, named);
        }
        return f;
    }
    return nullptr;
}

VFile *vfs_open(const char *name, const char *mode)
{
    if (!name || !mode || !mode[0]) return nullptr;
    build_index();
    if (name[0] != '@') return open_path(name, mode, 0);
    if (!vfs_name_is_safe(name)) return nullptr;
    if (!read_only_mode(mode)) {
        // Written in the home folder only (vfs_write_path): a refused write never
        // falls through to the data folder.
        char path[VFS_NAME_MAX + 1];
        return vfs_write_path(name, path, sizeof path) ? open_path(path, mode, 1) : nullptr;
    }
    const char *rel = name + 1;
    for (int32_t i = 0; i < s_search_count; i++) {
        char path[VFS_NAME_MAX + 1];
        if (snprintf(path, sizeof path, "%s%s", s_search[i], rel) >= (int)sizeof path) continue;
        if (VFile *f = open_path(path, mode, 1)) return f;
    }
    return open_from_index(rel);
}

int vfs_data_name_present(const char *name)
{
    if (!vfs_data_name_is_safe(name)) return 0;
    build_index();
    const char *rel = name + 1;
    for (int32_t i = 0; i < s_search_count; i++) {
        char path[VFS_NAME_MAX + 4];
        struct stat st;
        const int n = snprintf(path, sizeof path, "%s%s", s_search[i], rel);
        if (n < 0 || n >= VFS_NAME_MAX) continue;
        if (lstat(path, &st) == 0) return 1;
        memcpy(path + n, ".gz", 4);
        if (lstat(path, &st) == 0) return 1;
    }
    if (!s_lookup) return 0;
    char gz_name[VFS_NAME_MAX + 4];
    if (snprintf(gz_name, sizeof gz_name, "%s.gz", rel) >= (int)sizeof gz_name) return 0;
    int32_t plain_at = lookup_lower_bound(rel), gz_at = lookup_lower_bound(gz_name);
    return lookup_take(&plain_at, rel) != INT32_MAX || lookup_take(&gz_at, gz_name) != INT32_MAX;
}

void vfs_close(VFile *f)
{
    if (!f) return;
    if (f->gzip) inflateEnd(&f->inflater);
    if (f->stream) fclose(f->stream);
    free(f);
}

// ---------------------------------------------------------------------------
// Reading

// The load budget: bytes that gzip streams may still inflate, while one is open.
static int s_budget_depth;
static int64_t s_budget_left;
static int s_budget_said;
int64_t vfs_inflated_bytes;

void vfs_load_budget_begin(void)
{
    if (s_budget_depth++ > 0) return;
    s_budget_left = VFS_LOAD_INFLATE_MAX;
    s_budget_said = 0;
}

void vfs_load_budget_end(void)
{
    if (s_budget_depth > 0) s_budget_depth--;
}

VfsHooks vfs_hooks;

int vfs_quit_requested(void) { return vfs_hooks.quit_requested && vfs_hooks.quit_requested() ? 1 : 0; }

// What one pass of the gzip reader came to.
enum GzipStep {
    GZIP_MORE,    // the output buffer is full and the data goes on
    GZIP_END,     // the last member ended with its checks passed
    GZIP_BROKEN,  // the stream was refused (said in the log)
};

// Refuses the stream with one log line naming the file: nothing more is delivered.
__attribute__((format(printf, 2, 3))) static GzipStep gzip_refuse(VFile *f, const char *fmt, ...)
{
    char why[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(why, sizeof why, fmt, args);
    va_end(args);
    if (!f->quiet) tavi_log("Compressed data of '%.900s' %s\n", file_name(f), why);
    f->broken = 1;
    f->at_end = 1;
    return GZIP_BROKEN;
}

// Refills the compressed input buffer from the stream, never past the compressed
// size. 0 when no compressed byte is left.
static int gzip_refill(VFile *f)
{
    const int64_t left = f->compressed_size - f->compressed_read;
    const size_t want = left < (int64_t)VFS_INPUT_SIZE ? (size_t)left : (size_t)VFS_INPUT_SIZE;
    const size_t n = want > 0 ? fread(f->input, 1, want, f->stream) : 0;
    if (n == 0) return 0;
    f->compressed_read += (int64_t)n;
    f->inflater.next_in = f->input;
    f->inflater.avail_in = (uInt)n;
    return 1;
}

// The next compressed byte outside the deflate data (trailers, headers, padding);
// -1 when the compressed data has ended.
static int gzip_byte(VFile *f)
{
    z_stream *z = &f->inflater;
    if (z->avail_in == 0 && !gzip_refill(f)) return -1;
    z->avail_in--;
    return *z->next_in++;
}

// Skips n compressed bytes: 0 when the data ends first.
static int gzip_skip(VFile *f, size_t n)
{
    while (n-- > 0)
        if (gzip_byte(f) < 0) return 0;
    return 1;
}

// The header of a member after the first, whose first byte (0x1F) was taken: 1 when
// it is one, 0 when the data ends inside it, -1 when these bytes are no member.
static int gzip_member_header(VFile *f)
{
    const int id2 = gzip_byte(f), method = gzip_byte(f), flags = gzip_byte(f);
    if (flags < 0) return 0;
    if (id2 != 0x8B || method != 8 || flags >= 32) return -1;
    if (!gzip_skip(f, 6)) return 0;  // time, extra flags, system
    if (flags & 4) {
        const int lo = gzip_byte(f), hi = gzip_byte(f);
        if (hi < 0 || !gzip_skip(f, (size_t)lo | (size_t)hi << 8)) return 0;
    }
    for (int field = 8; field <= 16; field += 8) {  // name, then comment
        if (!(flags & field)) continue;
        int c;
        while ((c = gzip_byte(f)) > 0) {
        }
        if (c < 0) return 0;
    }
    if ((flags & 2) && !gzip_skip(f, 2)) return 0;
    return 1;
}

// A member's deflate data has ended: its trailer (CRC-32 and length, little-endian)
// is checked, then what follows it is read: another member (started here), zero
// padding to the end (ignored, as gzip ignores it), or the end.
static GzipStep gzip_member_end(VFile *f)
{
    uint32_t trailer[2] = { 0, 0 };
    for (int i = 0; i < 8; i++) {
        const int c = gzip_byte(f);
        if (c < 0) return gzip_refuse(f, "ends early");
        trailer[i / 4] |= (uint32_t)c << (8 * (i % 4));
    }
    if (trailer[0] != f->member_crc) return gzip_refuse(f, "is broken (wrong CRC-32)");
    if (trailer[1] != f->member_length) return gzip_refuse(f, "is broken (wrong length)");
    int c = gzip_byte(f);
    if (c < 0) return GZIP_END;
    if (c == 0) {
        while ((c = gzip_byte(f)) == 0) {
        }
        if (c < 0) return GZIP_END;
        return gzip_refuse(f, "is broken (bytes after the zero padding)");
    }
    const int header = c == 0x1F ? gzip_member_header(f) : -1;
    if (header == 0) return gzip_refuse(f, "ends early");
    if (header < 0) return gzip_refuse(f, "is broken (bytes after the last member)");
    if (inflateReset(&f->inflater) != Z_OK) return gzip_refuse(f, "is broken (inflate error)");
    f->member_crc = (uint32_t)crc32(0, Z_NULL, 0);
    f->member_length = 0;
    return GZIP_MORE;
}

// Inflates into the output room of the inflater until it is full, going on from
// member to member. Once the room is full, one more call without room takes a stream
// end that comes right behind these bytes, so that a reader taking exactly the data's
// length still has the last trailer checked.
static GzipStep gzip_inflate(VFile *f)
{
    z_stream *z = &f->inflater;
    for (;;) {
        const int full = z->avail_out == 0;
        if (z->avail_in == 0 && !gzip_refill(f)) return gzip_refuse(f, "ends early");
        Bytef *const from = z->next_out;
        const int r = inflate(z, Z_NO_FLUSH);
        const uInt made = (uInt)(z->next_out - from);
        f->member_crc = (uint32_t)crc32(f->member_crc, from, made);
        f->member_length += (uint32_t)made;
        if (r == Z_STREAM_END) {
            const GzipStep step = gzip_member_end(f);
            if (step != GZIP_MORE) return step;
            continue;
        }
        if (full && r == Z_BUF_ERROR) return GZIP_MORE;  // the next byte needs room
        if (r != Z_OK) return gzip_refuse(f, "is broken (%s)", z->msg ? z->msg : "inflate error");
        // Without room and with the input used up, the end may lie in the next block.
        if (full && z->avail_in > 0) return GZIP_MORE;
    }
}

// Refills the output buffer; the number of bytes now there (0 at the end). A stream
// refused on the way delivers none of this pass's bytes, nor any later.
static size_t gzip_fill(VFile *f)
{
    f->output_read = f->output_end = f->output;
    if (f->at_end) return 0;
    if (s_budget_depth > 0 && s_budget_left <= 0) {
        if (!s_budget_said)
            tavi_log(
                "Compressed files of this load inflate past %lld bytes: the rest is not "
                "read\n",
                (long long)VFS_LOAD_INFLATE_MAX);
        s_budget_said = 1;
        f->at_end = 1;
        return 0;
    }
    z_stream *z = &f->inflater;
    z->next_out = f->output;
    z->avail_out = VFS_OUTPUT_SIZE;
    const GzipStep step = gzip_inflate(f);
    if (step == GZIP_END) f->at_end = 1;
    const size_t made = VFS_OUTPUT_SIZE - z->avail_out;
    // Counted as work done even when refused: the bound is on inflating, not delivering.
    vfs_inflated_bytes += (int64_t)made;
    if (s_budget_depth > 0) s_budget_left -= (int64_t)made;
    if (step == GZIP_BROKEN) return 0;
    f->output_end = f->output + made;
    return made;
}

int vfs_broken(const VFile *f) { return f->broken; }

int vfs_gzip_intact(const char *name, int64_t limit)
{
    VFile *f = vfs_open(name, "rb");
    if (!f || !f->gzip) {
        vfs_close(f);
        return 1;
    }
    uint8_t block[4096];
    while (vfs_tell(f) < limit && vfs_read(f, block, sizeof block) > 0) {
    }
    const int intact = !vfs_broken(f);
    vfs_close(f);
    return intact;
}

void vfs_set_quiet(VFile *f) { f->quiet = 1; }

// Reads past the look-ahead, bounded by the read limit.
// A gzip stream that reaches the inflate bound ends there, once said in the log.
static void note_inflate_bound(VFile *f)
{
    if (!f->gzip || f->at_end) return;
    tavi_log("Compressed data of '%.900s' inflates past %lld bytes: the rest is not read\n", file_name(f),
             (long long)VFS_INFLATE_MAX);
    f->at_end = 1;
}

// The bytes a read may take now, at most want: none past the read limit (where a gzip
// stream says its bound) nor past the caller's read end (where the refusal is noted).
static int64_t read_room(VFile *f, int64_t want)
{
    const int64_t to_limit = f->read_limit - f->position, to_end = f->read_end - f->position;
    if (to_end < to_limit) {
        if (want > to_end) f->read_end_reached = 1;
        return to_end <= 0 ? 0 : want < to_end ? want : to_end;
    }
    if (to_limit <= 0) {
        note_inflate_bound(f);
        return 0;
    }
    return want < to_limit ? want : to_limit;
}

static size_t raw_read(VFile *f, uint8_t *dst, size_t count)
{
    const int64_t want = (uint64_t)count > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)count;
    count = (size_t)read_room(f, want);
    if (count == 0) return 0;
    size_t done = 0;
    if (!f->gzip) {
        done = fread(dst, 1, count, f->stream);
    } else {
        while (done < count) {
            if (f->output_read == f->output_end && gzip_fill(f) == 0) break;
            size_t take = (size_t)(f->output_end - f->output_read);
            if (take > count - done) take = count - done;
            memcpy(dst + done, f->output_read, take);
            f->output_read += take;
            done += take;
        }
    }
    f->position += (int64_t)done;
    return done;
}

static int raw_getc(VFile *f)
{
    if (read_room(f, 1) == 0) return -1;
    if (!f->gzip) {
        int c = getc_unlocked(f->stream);
        if (c == EOF) return -1;
        f->position++;
        return c;
    }
    if (f->output_read == f->output_end && gzip_fill(f) == 0) return -1;
    f->position++;
    return *f->output_read++;
}

int vfs_peek(VFile *f)
{
    if (f->pushback < 0) f->pushback = raw_getc(f);
    return f->pushback;
}

const uint8_t *vfs_buffered(VFile *f, size_t *count)
{
    *count = 0;
    if (!f->gzip || f->pushback >= 0) return nullptr;
    const int64_t ready = (int64_t)(f->output_end - f->output_read);
    const int64_t to_limit = f->read_limit - f->position, to_end = f->read_end - f->position;
    int64_t n = ready < to_limit ? ready : to_limit;
    if (to_end < n) n = to_end;
    if (n <= 0) return nullptr;
    *count = (size_t)n;
    return f->output_read;
}

void vfs_consume(VFile *f, size_t n)
{
    f->output_read += n;
    f->position += (int64_t)n;
}

void vfs_set_read_end(VFile *f, int64_t bytes) { f->read_end = bytes < 0 ? 0 : bytes; }

int vfs_read_end_reached(const VFile *f) { return f->read_end_reached; }

int vfs_getc(VFile *f)
{
    if (f->pushback >= 0) {
        int c = f->pushback;
        f->pushback = -1;
        return c;
    }
    return raw_getc(f);
}

char *vfs_gets(VFile *f, char *buffer, int size)
{
    if (!buffer || size <= 0) return nullptr;
    int n = 0;
    bool ended = false;
    while (n < size - 1) {
        int c = vfs_getc(f);
        if (c < 0) {
            ended = true;
            break;
        }
        buffer[n++] = (char)c;
        if (c == '\n') break;
    }
    buffer[n] = 0;
    return (ended && n == 0) ? nullptr : buffer;
}

char *vfs_gets_line(VFile *f, char *buffer, int size, int *too_long)
{
    *too_long = 0;
    if (!buffer || size < 2) return nullptr;
    int n = 0, c = 0;
    while (n < size - 1 && (c = vfs_getc(f)) >= 0) {
        buffer[n++] = (char)c;
        if (c == '\n') break;
    }
    buffer[n] = 0;
    if (n == 0 && c < 0) return nullptr;
    // Full without its "\n": the line is whole only when the "\n" or the end is next
    // (counted in bytes read, as the line may hold zero bytes).
    if (n == size - 1 && buffer[n - 1] != '\n') {
        const int next = vfs_peek(f);
        if (next == '\n') {
            vfs_take(f);
        } else if (next >= 0) {
            while ((c = vfs_getc(f)) >= 0 && c != '\n') {
            }
            *too_long = 1;
            buffer[0] = 0;
        }
    }
    return buffer;
}

size_t vfs_read(VFile *f, void *buffer, size_t count)
{
    if (count == 0) return 0;
    uint8_t *dst = (uint8_t *)buffer;
    size_t n = 0;
    if (f->pushback >= 0) {
        dst[n++] = (uint8_t)f->pushback;
        f->pushback = -1;
    }
    return n + raw_read(f, dst + n, count - n);
}

int vfs_eof(VFile *f) { return vfs_peek(f) < 0; }

int64_t vfs_tell(VFile *f)
{
    int64_t pos = f->position;
    if (!f->gzip) {
        // Writes move the stream too; the stream is the truth for ordinary files.
        off_t at = ftello(f->stream);
        if (at >= 0) pos = (int64_t)at - f->member_start;
    }
    return pos - (f->pushback >= 0 ? 1 : 0);
}

int vfs_seek(VFile *f, int64_t offset)
{
    if (f->gzip || offset < 0 || offset >= f->read_limit) return 0;
    if (fseeko(f->stream, (off_t)(f->member_start + offset), SEEK_SET) != 0) return 0;
    f->pushback = -1;
    f->position = offset;
    return 1;
}

int64_t vfs_size(VFile *f)
{
    if (f->gzip) return -1;
    if (f->read_limit != VFS_NO_LIMIT) return f->read_limit;
    struct stat st;
    if (fstat(fileno(f->stream), &st) != 0) return -1;
    return (int64_t)st.st_size - f->member_start;
}

// ---------------------------------------------------------------------------
// Writing

int vfs_putc(VFile *f, int c) { return putc(c, f->stream) != EOF; }
int vfs_puts(VFile *f, const char *text) { return fputs(text, f->stream); }
size_t vfs_write(VFile *f, const void *bytes, size_t count) { return fwrite(bytes, 1, count, f->stream); }
int vfs_flush(VFile *f) { return fflush(f->stream); }

int vfs_vprintf(VFile *f, const char *fmt, va_list args) { return vfprintf(f->stream, fmt, args); }

int vfs_printf(VFile *f, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vfprintf(f->stream, fmt, ap);
    va_end(ap);
    return n;
}

// ---------------------------------------------------------------------------
// Home folder and start-up

void vfs_open_home_folder(void)
{
    const char *home = vfs_home_folder();
    if (!home) return;
    make_folders(home);
    char path[VFS_PATH_MAX + 1];
    snprintf(path, sizeof path, "%s", home);
    size_t len = strlen(path);
    while (len > 1 && path[len - 1] == '/') path[--len] = 0;
    // The path is one argument of its own: no shell sees it.
    char program[] = "xdg-open";
    char *argv[] = { program, path, nullptr };
    pid_t pid;
    int err = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (err != 0) tavi_log("Can't run xdg-open (%s)\n", strerror(err));
}

// 1 when the first 1 MiB of the archive has the expected digest.
static int archive_matches(const char *path)
{
    VFile *f = vfs_open(path, "rb");
    if (!f) return 0;
    Rmd160Ctx ctx;
    rmd160_init(&ctx);
    uint8_t block[256];
    size_t total = 0;
    while (total < VFS_DIGEST_BYTES) {
        size_t n = vfs_read(f, block, sizeof block);
        if (n == 0) break;
        rmd160_update(&ctx, block, n);
        total += n;
    }
    vfs_close(f);
    rmd160_final(&ctx);
    return rmd160_hex_equals(vfs_data_archive_digest(), ctx.digest);
}

int vfs_home_writable(void)
{
    const char *home = vfs_home_folder();
    if (!home) {
        errno = ENOENT;
        return 0;
    }
    struct stat st;
    if (stat(home, &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return 0;
    }
    return access(home, W_OK) == 0;
}

int vfs_startup(void)
{
    build_search_paths();
    const char *home = vfs_home_folder();
    if (home && strlen(home) < 1024) make_folders(home);
    if (home) {
        // As the first log message this names the log file.
        // A name that would not fit is not cut into some other file's name.
        char message[1024];
        int n = snprintf(message, sizeof message, "TAVI_LOGFILE=%slastlog.txt", home);
        if (n > 0 && (size_t)n < sizeof message) tavi_log("%s\n", message);
    }
    for (int i = 0; i < s_search_count; i++) {
        char path[VFS_PATH_MAX + 1];
        if (snprintf(path, sizeof path, "%szzzz.saf", s_search[i]) >= (int)sizeof path) continue;
        if (archive_matches(path)) {
            tavi_log("Game data in %s\n", s_search[i]);
            return 1;
        }
    }
    return 0;
}
