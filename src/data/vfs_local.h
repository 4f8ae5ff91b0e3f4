// vfs_local: what the data-file layer's own sources (and its tests and fuzz
// targets) share beyond the public header: the look-ahead primitives of the
// scanner, a VFile over an already open stream, and the archive header reader.
#pragma once
#include "data/vfs.h"
#include "util/grow.h"

// The next byte without consuming it: read into the look-ahead when it is empty.
// -1 at the end.
int vfs_peek(VFile *f);
// Consumes the look-ahead byte (after vfs_peek returned one).
inline void vfs_take(VFile *f) { f->pushback = -1; }
// The bytes a gzip stream holds inflated after the look-ahead, within the read limit
// and end: *count of them at the pointer, to look at without reading further (0 for
// an ordinary file, with a look-ahead byte, or with nothing inflated yet: read on
// with vfs_peek). vfs_consume takes the first n of them.
const uint8_t *vfs_buffered(VFile *f, size_t *count);
void vfs_consume(VFile *f, size_t n);

// A VFile over an open stream positioned at start, with size bytes of data
// (VFS_NO_LIMIT for a whole ordinary file). With gzip set the data is a gzip
// stream whose header is checked here. Takes the stream: on failure it is closed
// and null returned.
VFile *vfs_open_stream(FILE *stream, int64_t start, int64_t size, int gzip);
// Names the file in the log lines of its reading (cut to fit); unnamed it is "a
// gzip stream".
void vfs_set_name(VFile *f, const char *name);

// Reads the header of the ".saf" archive open in stream (file_size bytes long,
// named path in log lines) and appends its members to entries (DataFileEntry
// records, container = path, the given source). Returns the number of members, or
// -1 when the header is broken or refused: its members are then dropped again and
// the reason is logged.
int vfs_archive_read(FILE *stream, const char *path, int64_t file_size, int32_t source, GrowArray *entries);
// Frees the strings of entries[from..count) and shrinks the count to from.
void vfs_entries_drop(GrowArray *entries, int32_t from);

// Index entries compared by the data-name lookups of vfs_open since the start (a
// measure of the work an open costs, for tests).
extern int64_t vfs_lookup_probes;

// Writing. vfs_write_path: the path a name is written at: a plain name as it is; an
// "@" name in the home folder (search path 0), and only there. 0 with errno set when
// the home folder cannot be written or the name is refused. The folders of an "@"
// name are made by vfs_open_write_folder.
int vfs_write_path(const char *name, char *out, size_t size);
// The folder of path opened as a descriptor, *base pointing at the last part of path;
// for a data name (data_name 1) only when a file made there stays inside the search
// folders once links are followed, its missing folders made on the way, each in a
// folder already checked. -1 with errno set otherwise (EACCES for a link that leads
// out).
int vfs_open_write_folder(const char *path, int data_name, const char **base);
// 1 when base in the folder may be written: not there yet, or a regular file. A
// symbolic link (ELOOP) or anything else (EISDIR, EINVAL) is refused with one log line
// naming path.
int vfs_check_write_target(int folder, const char *base, const char *path);
