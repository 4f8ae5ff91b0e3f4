// vfs: the data-file layer. Every file the program reads or writes goes through a
// VFile opened by vfs_open. A name beginning with "@" is a data file: looked for in
// the home folder, then in the data folder (SK_HOME; else the program's own folder
// when the game data lies there, else the data folder the program was installed with,
// found relative to the program's folder), and for reading in a case-insensitive index of every file under those folders and
// every member of their ".saf" archives; written only in the home folder. A file that is missing but exists with
// ".gz" appended is read through as a gzip stream: every member of it in turn (as
// "cat a.gz b.gz" writes them), each member's CRC-32 and length checked at its end,
// all of them together bounded by VFS_INFLATE_MAX decompressed bytes. A stream that
// breaks off, ends inside a member, fails a check or holds anything but zero padding
// after its last member is refused with one log line naming the file: its reads end
// there and vfs_broken tells the reader to keep nothing of it. Also: folders created on demand, files
// replaced whole (vfs_replace_*), numbered backups (mode "~wb"), rename and remove,
// the sorted list of data file names, the home folder opened in the desktop's file
// manager, and the start-up check that finds the game data.
// The search paths and the index are built once, at first use, and kept for the
// run. Game thread only (the index is built lazily without a lock).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <zlib.h>

enum {
    VFS_NAME_MAX = 511,               // longest joined data path; longer ones are refused
    VFS_PATH_MAX = 1023,              // longest path for folder creation, ".gz" and rename
    VFS_BACKUP_MAX = 1000,            // longest path that gets a numbered backup
    VFS_BACKUP_LAST = 9999,           // backups are "%s.~1~" ... "%s.~9999~"
    VFS_SEARCH_MAX = 2,               // home folder, data folder
    VFS_INPUT_SIZE = 16384,           // compressed input buffer of a gzip stream
    VFS_OUTPUT_SIZE = 1024,           // decompressed output buffer of a gzip stream
    VFS_DIGEST_BYTES = 1048576,       // the game-data check digests this much of zzzz.saf
    VFS_ARCHIVE_MEMBERS_MAX = 65536,  // an archive header listing more is refused
    // All archives of the data folders together list at most this many members; an
    // archive that would pass it is refused whole (the shipped data has under 700).
    VFS_INDEX_MEMBERS_MAX = 131072,
    VFS_REFUSALS_KEPT = 8,  // refused archives whose reasons start-up can name
    // Loose files listed from one search folder: the walk stops at one more (logged),
    // so a folder of hundreds of thousands of files costs start-up no more than this.
    // Each search folder has its own, so a crowded home folder never hides the data
    // folder's files.
    VFS_LOOSE_FILES_MAX = 32768,
};

constexpr int64_t VFS_NO_LIMIT = INT64_MAX;  // read limit of ordinary files
// A gzip stream ends after this many decompressed bytes (logged once), so a small
// file cannot stand for gigabytes.
constexpr int64_t VFS_INFLATE_MAX = int64_t(64) << 20;
// While a load budget is open (vfs_load_budget_begin) all gzip streams together
// inflate at most this many bytes: a folder of many small bombs costs no more than one.
constexpr int64_t VFS_LOAD_INFLATE_MAX = int64_t(128) << 20;

// One open file. Allocated by vfs_open, freed by vfs_close; the caller owns it in
// between. Offsets are 64-bit so archives and files past 2 GiB stay correct.
struct VFile {
    FILE *stream;
    int64_t member_start;      // offset in stream where the data begins
    int64_t read_limit;        // bytes that may be read from the start (VFS_INFLATE_MAX for gzip)
    int64_t position;          // bytes consumed from the start (decompressed for gzip)
    int32_t pushback;          // look-ahead byte of the scanner, -1 when empty
    int32_t gzip;              // 1 for a gzip stream (read only, no seeking)
    int64_t compressed_size;   // compressed bytes the stream may take
    int64_t compressed_read;   // compressed bytes taken so far
    int32_t at_end;            // the deflate data has ended (or broke off)
    int32_t broken;            // the gzip stream was refused (vfs_broken)
    int32_t quiet;             // a refusal is not logged (vfs_set_quiet)
    uint32_t member_crc;       // CRC-32 of the current gzip member's bytes so far
    uint32_t member_length;    // and their count, modulo 2^32 as the trailer has it
    int64_t read_end;          // the caller's end of the data (vfs_set_read_end), VFS_NO_LIMIT
    int32_t read_end_reached;  // a read was refused at read_end
    z_stream inflater;
    uint8_t input[VFS_INPUT_SIZE];
    uint8_t output[VFS_OUTPUT_SIZE];
    uint8_t *output_read;         // next undelivered byte in output
    uint8_t *output_end;          // end of the inflated bytes in output
    char name[VFS_PATH_MAX + 1];  // the file as the log names it (vfs_open fills it)
};

// One file known to the index: a loose file or an archive member.
struct DataFileEntry {
    const char *container;  // full path of the loose file or of its archive
    const char *name;       // relative to its search path, "/"-separated
    int64_t offset;         // first byte within container (0 for a loose file)
    int64_t size;           // bytes
    int32_t source;         // search-path number; archives: path count + archive number
};

// Opening. mode is the runtime's ("rb", "wb", "ab", "r+b" ...); a mode is read-only
// when it has "r" and no "+". A leading "~" ("~wb") first copies an existing file
// to the first free "name.~N~" (N = 1..9999). Null on failure; nothing is logged
// (callers log). "@" names that vfs_name_is_safe refuses never open. Only regular
// files open (for writing plain paths: whatever the runtime opens); an "@" name must
// lie inside the home or data folder once symbolic links are followed. An "@" name is
// written only as itself, never through a symbolic link (one is refused, nothing is
// created where it points), and only in the home folder (search path 0): never in the
// data folder, neither when the home cannot be written nor when the file is refused
// there. Its folders are made one at a time below the home folder's descriptor, so a
// write that a link refuses makes no folder either. A writer that replaces a file
// whole uses vfs_replace_open (below).
VFile *vfs_open(const char *name, const char *mode);
void vfs_close(VFile *f);  // null is allowed

// Reading. Every read is bounded by the read limit and delivers the look-ahead
// byte first.
int vfs_getc(VFile *f);                            // 0..255, or -1 at the end
char *vfs_gets(VFile *f, char *buffer, int size);  // at most size-1 bytes, keeps "\n"; null at the end
// One whole line for the line readers: as vfs_gets, but a line whose text (without
// its "\n") does not fit in size-1 bytes is consumed through its "\n" and reported
// with *too_long = 1 (the buffer then holds no line); null at the end.
char *vfs_gets_line(VFile *f, char *buffer, int size, int *too_long);
size_t vfs_read(VFile *f, void *buffer, size_t count);  // bytes delivered
int vfs_eof(VFile *f);       // 1 when no byte is left (peeks one into the look-ahead)
int64_t vfs_tell(VFile *f);  // offset from the data start of the next byte to deliver
// 1 on success; 0 for a gzip stream, a negative offset or one not below the read limit.
int vfs_seek(VFile *f, int64_t offset);
// Bytes the file holds from its data start (an archive member's size, a loose file's
// current length); -1 for a gzip stream, whose length is known only once it is read.
int64_t vfs_size(VFile *f);
// An end the caller sets on the data: every later read stops `bytes` bytes from the
// data start (counting the look-ahead byte), as at the end of the file, so that a
// reader of many small fields is held to a size whatever a field may skip (a gzip
// stream's bytes counted inflated). vfs_read_end_reached: 1 once a read was refused
// there, so a reader can tell a file cut at its bound from one that ended.
void vfs_set_read_end(VFile *f, int64_t bytes);
int vfs_read_end_reached(const VFile *f);
// 1 once the file was refused as broken: a gzip stream whose deflate data broke off,
// that ended inside a member, whose member failed its CRC-32 or length check, or that
// holds other bytes than zero padding after its last member. The log has said so,
// naming the file, and every read from then on finds the end. The check of a member
// comes at its end, after its bytes were delivered: a reader that must not keep part
// of a file reads it to its end and then asks here.
int vfs_broken(const VFile *f);
// For readers that take in a file as they read it (settings applied line by line, a
// demo played frame by frame): a gzip file is read through once, as far as `limit`
// bytes of its data (VFS_NO_LIMIT for all), before its reader opens it. 0 when it was
// refused as broken (the log has named it); 1 for a file that passed, a plain file or
// one not there, which its reader then reports as it finds it.
int vfs_gzip_intact(const char *name, int64_t limit);
// A second reading of a file that its own reader reads and reports (the track digest's):
// a refusal is kept (vfs_broken) but not logged, so a broken file makes one line.
void vfs_set_quiet(VFile *f);

// Writing, straight to the stream (never through gzip).
int vfs_putc(VFile *f, int c);             // 1, or 0 on failure
int vfs_puts(VFile *f, const char *text);  // the runtime's fputs result
size_t vfs_write(VFile *f, const void *bytes, size_t count);
int vfs_printf(VFile *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int vfs_vprintf(VFile *f, const char *fmt, va_list args);
int vfs_flush(VFile *f);  // the runtime's fflush result

// Replacing a file whole. The bytes go to a temporary file with a private random name
// ("name.XXXXXXXX.tmp"), made in the destination's own folder with
// O_CREAT|O_EXCL|O_NOFOLLOW, so no link there is ever followed and no file of that name
// is ever reused; the destination is renamed over only once every byte is on the disk,
// in that same folder (held open from the start). The temporary file holds a lock
// until then (tavi_file.h), and the index build removes those of the home folder that
// nobody holds: the leftovers of a run that was killed. An "@" name is written only in
// the home folder, as vfs_open writes it. A destination that is a symbolic link, a folder or anything but a regular file is
// refused (ELOOP, EISDIR, EINVAL) with one log line naming it. Functions that fail
// leave errno from the failure.
enum {
    VFS_REPLACE_PART_MAX = 255,  // longest file name within its folder
    VFS_REPLACE_SET_MAX = 16,    // files that vfs_replace_commit_all puts in place together
};
struct VfsReplace {
    VFile *file;         // the temporary file, open from vfs_replace_open to vfs_replace_close
    int32_t folder;      // the destination's folder, a descriptor while active is set
    int32_t lock;        // a descriptor of the temporary file holding its lock until the commit
    int32_t active;      // 1 from a successful open until the commit or cancel
    int32_t complete;    // 1 once closed with every byte on the disk
    int32_t had_old;     // vfs_replace_commit_all: the old file is kept under `kept`
    int32_t no_replace;  // vfs_create_open: the commit takes only a free name
    char name[VFS_REPLACE_PART_MAX + 1];  // the destination within the folder
    char temp[VFS_REPLACE_PART_MAX + 1];  // the temporary file within the folder
    char kept[VFS_REPLACE_PART_MAX + 1];  // the old file's second name while a set is put in place
    char path[VFS_PATH_MAX + 1];          // the destination's full path, for messages
};
// Opens the temporary file of name ("@" data name or plain path) for writing; the
// record is filled whatever happens (a zeroed record is also fine to cancel). Null on
// failure, with nothing left on the disk.
VFile *vfs_replace_open(VfsReplace *r, const char *name);
// vfs_replace_open for a file that never replaces another: null with errno EEXIST
// when anything is at the name already, and the commit (vfs_replace_commit,
// vfs_replace_finish) puts the file there only while the name is still free (0 with
// EEXIST when another program took it meanwhile; nothing of its is replaced). Not for
// vfs_replace_commit_all.
VFile *vfs_create_open(VfsReplace *r, const char *name);
// Flushes, syncs and closes the temporary file: 1 when every write reached the disk.
// On 0 the temporary file is removed and the record is done with.
int vfs_replace_close(VfsReplace *r);
// Renames the complete temporary file over the destination: 1 when it is in place.
// On 0 the temporary file is removed and the old file stays. Done with the record.
int vfs_replace_commit(VfsReplace *r);
// Puts count complete files in place together: either every one replaces its
// destination, or (a destination became a link, a rename failed) every old file is
// back as it was and *failed (when given) is the index of the file that failed. Every
// temporary file is gone afterwards.
int vfs_replace_commit_all(VfsReplace *r, int32_t count, int32_t *failed);
// Closes and removes the temporary file, keeping errno; nothing for an inactive record.
void vfs_replace_cancel(VfsReplace *r);
// The usual end of a single file: with ok (every write of the caller succeeded) close
// and commit, else cancel. 1 when the new file is in place.
int vfs_replace_finish(VfsReplace *r, int ok);

// Formatted reading in the manner of scanf, with the program's own rules (see
// vfs_scan.cpp): returns the number of assignments, or -1 when the input ended
// before the first assignment or a literal did not match. Integer targets are
// int32_t ("h": int16_t; "l" and "ll" still store 32 bits); "%f" stores float,
// "%lf" double, "%Lf"/"%llf"/"%qf" long double. Never allocates, never logs.
int vfs_scanf(VFile *f, const char *fmt, ...);
int vfs_vscanf(VFile *f, const char *fmt, va_list args);
// The comment lines of the text readers, before a field: takes white space and every
// line whose first byte after it is "#" up to its "\n", exactly as repeating the scan
// " %1[#]%*[^\n]" while it returns 1 does (a comment line is taken in runs of at most
// 1,000,000 bytes, the scan's widest field), and leaves the field's first byte as the
// look-ahead. Linear in the bytes it skips, with no scan per line: a file of millions
// of short comment lines costs what reading it costs.
void vfs_skip_comments(VFile *f);

// Modifier bits of vfs_scan_integer.
enum {
    VFS_SCAN_SUPPRESS = 1,  // "*": read but store nothing
    VFS_SCAN_SHORT = 2,     // "h": store 16 bits
    VFS_SCAN_LONG = 4,      // "l"
    VFS_SCAN_LONGLONG = 8,  // "ll", "L", "q"
};
// The scanner's integer conversion: base 0 takes the base from a "0x"/"0" prefix;
// width 0 means no limit. target is an int32_t* (int16_t* with VFS_SCAN_SHORT),
// ignored with VFS_SCAN_SUPPRESS. 1 on success, 0 when no digit could be read,
// -1 at the end of the input.
int vfs_scan_integer(VFile *f, void *target, int base, int width, int modifiers);

// Names. "@" means the home folder (search path 0) followed by the rest.
// vfs_rename: 1 when the file now has the new name. Only a regular file is moved,
// only onto a name that is free or a regular file (replaced), and only between the
// folders a write may use: a link at either name or one on the way that leads out of
// the home folder refuses it (0 with errno: ENOENT without the file, ELOOP, EISDIR,
// EINVAL, EACCES as vfs_open's writes), and the file keeps its old name. The new
// name's missing folders are made. Nothing is logged.
int vfs_rename(const char *old_name, const char *new_name);
// 1 when a file could be written (or renamed to) name now, as vfs_rename and the
// writers would see it, without making anything: 0 with errno otherwise (EINVAL for
// an "@" name that leads out of the home folder, ENAMETOOLONG, and those of vfs_rename).
int vfs_check_write_name(const char *name);
// The reason of a refused write or rename (its errno) in words, for messages.
const char *vfs_refusal_text(int e);
int vfs_remove(const char *name);  // 1 on success
// 1 when a name taken from outside data (a track, demo or server) stays inside the
// data and home folders once joined to them: not empty, not absolute, no ".."
// segment ("/" and "\" both count as separators). A leading "@" is allowed.
int vfs_name_is_safe(const char *name);
// 1 for a name that a data file (a track, model or image file) may give for another
// file: an "@" data name that vfs_name_is_safe accepts. Plain paths are refused.
int vfs_data_name_is_safe(const char *name);
// 1 when a data name is there in a search folder as anything at all (a file, a
// folder, a device, a link, with or without ".gz"), or in the index: so that a file
// that is there but does not open (vfs_open refuses all but regular files) can be
// told from a missing one. Looked up with lstat only; nothing is opened.
int vfs_data_name_present(const char *name);
// The two pieces concatenated as a new heap string (caller frees with free()),
// every "\" turned into "/" and every run of "/" collapsed; null when a piece is null.
char *vfs_path_join(const char *a, const char *b);

// Folders. Search path 0 is what the whole program calls the home folder.
const char *vfs_search_path(int index);  // ends in "/"; null past the end
int vfs_search_path_count(void);
const char *vfs_home_folder(void);  // vfs_search_path(0), or null without any
// Creates every folder of the home folder and opens it with xdg-open (spawned with
// the path as its one argument, no shell). Does not wait for it.
void vfs_open_home_folder(void);

// The index. vfs_list_data_files: every distinct loose file and member name, ".gz"
// endings kept, byte order, end-marked by null. vfs_data_files: the entries in
// lookup order (source, then name); count through the pointer.
const char *const *vfs_list_data_files(void);
const DataFileEntry *vfs_data_files(int32_t *count);
// The archives the index refused (a broken header, too many members, past the
// members' budget): how many, and the i-th one's log line (the first
// VFS_REFUSALS_KEPT only; null past them), so that a start-up that finds nothing can
// say which archives it left out. Archives are read in three rounds under one budget:
// the top of the data folder, the top of the home folder, then the folders below.
int32_t vfs_refused_archive_count(void);
const char *vfs_refused_archive(int32_t i);

// Start-up, first thing the program does: creates the home folder, names the log
// file ("TAVI_LOGFILE=" + home + "lastlog.txt") and checks each search path's
// "zzzz.saf" against DATA_ARCHIVE_DIGEST. 1 when the game data was found.
int vfs_startup(void);
// 1 when the home folder is there (vfs_startup made it) as a folder this program may
// write into; 0 with errno set when it is not (a read-only mount, a link to itself,
// a file in its place): the log, the settings and every other "@" file written are
// then lost, since they go nowhere else.
int vfs_home_writable(void);
// The digest the start-up check expects: 40 hex digits, made at build time from
// the first 1 MiB of the shipped zzzz.saf. It is not part of the data library: the
// build links it into each program (the object library skarvo_digest), so the
// libraries do not wait for the game data, and the data generator, which links the
// libraries to write that data, brings a stand-in of its own.
const char *vfs_data_archive_digest(void);

// The gzip budget of one load (a track and what it names): from begin to end every
// gzip stream draws its inflated bytes from VFS_LOAD_INFLATE_MAX; once it is spent,
// streams end early, said once in the log. Nested begins are not counted.
void vfs_load_budget_begin(void);
void vfs_load_budget_end(void);
// Bytes inflated by every gzip stream since the start (a measure for tests).
extern int64_t vfs_inflated_bytes;

// Calls up, filled at start-up: quit_requested is 1 once the program was asked to
// quit (SIGTERM, the window closed). Readers of many pieces (a model's parts, an
// animation's frames) ask between pieces and give up; without the hook nobody asks.
struct VfsHooks {
    int (*quit_requested)(void);
};
extern VfsHooks vfs_hooks;
int vfs_quit_requested(void);

// Test seam: forget the search paths and the index, so that a test can change
// SK_HOME / XDG_DATA_HOME and start a fresh "run". Open files stay valid.
void vfs_reset_for_test(void);
