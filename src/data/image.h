// image: readers and writers of the picture formats — PNG (libpng), PPM/PGM, the
// delta-predicted "Z6"/"Z7" and ".seq" animations — and the mip-chain builder.
// A MipChain is one allocation: level 0 (W x H) then every halved level (integer
// division, never below 1) down to 1 x 1, rows top to bottom, B bytes per pixel
// (3 RGB, 4 RGBA), tightly packed. Plain grey planes (PGM, 16-bit PNG) have no levels.
// The caller keeps W, H and B beside the pointer and frees the pixels with free().
// Readers allocate through mem_alloc_or_die; they hold no state (any thread), but every
// file goes through the data-file layer, which is game-thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct VFile;

enum { MIP_MAX_ALPHA = 1 };  // levels take the largest alpha of their sources

// Every reader refuses a side below 1 or above IMG_MAX_SIDE, and a picture of more
// than IMG_MAX_PIXELS pixels: such a header is corrupt, not a picture.
enum { IMG_MAX_SIDE = 16384 };
// The largest ancillary PNG chunk (text, profiles and the like) that is read, and the
// most such chunks kept; image text keys are a few bytes long.
enum { IMG_PNG_CHUNK_MAX = 1 << 20, IMG_PNG_CHUNKS_MAX = 32 };
constexpr int64_t IMG_MAX_PIXELS = int64_t(1) << 27;
// 1 when width x height passes those limits.
int img_size_ok(int64_t width, int64_t height);

// Bytes of a whole chain for W x H x B (0 for a non-positive side).
size_t img_mip_chain_size(int32_t width, int32_t height, int32_t bytes_per_pixel);
// Byte offset of level `level` inside a chain (level 0 at 0).
size_t img_mip_level_offset(int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t level);

// Writes the level following the W x H level at `pixels` directly behind it.
void img_mip_next_level(uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel,
                        int32_t flags);
// Fills every level behind level 0.
void img_build_mips(uint8_t *pixels, int32_t width, int32_t height, int32_t bytes_per_pixel, int32_t flags);
void img_build_mips_rgb(uint8_t *pixels, int32_t width, int32_t height);
void img_build_mips_rgba(uint8_t *pixels, int32_t width, int32_t height);

// PNG by data-file name: RGB or RGBA chain (B = 4 when the file has alpha or a
// transparency chunk) and the image text (PNG text chunks, then the ".info" side file),
// a heap text the caller frees; text may be null when the caller does not want it.
int img_read_png(const char *name, uint8_t **pixels, int32_t *width, int32_t *height,
                 int32_t *bytes_per_pixel, char **text);
// 16-bit grey samples (no levels), for height maps; 8-bit samples widened as v * 257.
int img_read_png_gray16(const char *name, uint16_t **samples, int32_t *width, int32_t *height);

// PPM after its magic ("P3" or "P6") was read: an RGB chain. A maximum value above
// 255 (at most 65535) is read as two big-endian bytes per raw sample.
int img_read_ppm(const char *magic, VFile *file, uint8_t **pixels, int32_t *width, int32_t *height);
// PGM ("P2" or "P5", read here as the first token): one 8-bit plane, no levels.
int img_read_pgm(VFile *file, uint8_t **samples, int32_t *width, int32_t *height);
// "Z6"/"Z7" after its magic was read, delivered with bytes_per_pixel 3 or 4.
int img_read_delta(const char *magic, VFile *file, uint8_t **pixels, int32_t *width, int32_t *height,
                   int32_t bytes_per_pixel);
// Reads the first token: "P3"/"P6" → PPM, "Z6"/"Z7" → delta with 3 bytes; else 0.
int img_read_ppm_or_delta(VFile *file, uint8_t **pixels, int32_t *width, int32_t *height);
// The sides a picture's header gives, before anything is allocated: a PNG's IHDR or a
// PPM, PGM, "Z6" or "Z7" text header, read from the start of an open file (which is
// left past the header). 1 with the sides as written (not checked), 0 for any other
// file (".seq" included). img_probe_size opens the data-file name for it.
int img_read_size(VFile *file, int32_t *width, int32_t *height);
int img_probe_size(const char *name, int32_t *width, int32_t *height);
// RGBA chain by name: PNG (3-byte PNGs widened at level 0 with alpha 255 and the
// levels rebuilt), else "Z6"/"Z7" with 4 bytes per pixel.
int img_load_rgba(const char *name, uint8_t **pixels, int32_t *width, int32_t *height);

// PNG writers: 16-bit grey (samples little-endian in memory, rows top to bottom) and
// 8-bit RGB (buffer bottom row first, as read from the frame buffer). The file is
// replaced whole (vfs_replace_open) only when every byte was written. 1, or 0 after a
// libpng or write error with errno from it: no temporary file is left, and a file that
// was there before stays.
int img_write_png_gray16(const char *name, const uint16_t *samples, int32_t width, int32_t height);
// The 16-bit grey PNG written into an open file (a temporary file of a save that puts
// several files in place together). 1, or 0 with errno from the failure.
int img_write_png_gray16_file(VFile *f, const uint16_t *samples, int32_t width, int32_t height);
int img_write_png_rgb(const char *name, const uint8_t *pixels, int32_t width, int32_t height);
// The 8-bit RGB PNG as a new file only (vfs_create_open): 0 with errno EEXIST when
// anything is at the name, or came there while it was written; nothing is replaced.
int img_write_png_rgb_new(const char *name, const uint8_t *pixels, int32_t width, int32_t height);

// One ".seq" animation: frame table and images (each a chain of its own).
struct ImgSeqImage {
    uint8_t *pixels;
    int32_t width, height, bytes_per_pixel;
};
struct ImgSeq {
    int32_t frame_count;
    int32_t image_count;
    int32_t frame_ticks;  // duration of one frame in simulation ticks, > 0
    int32_t loop;
    int32_t *frames;      // frame_count image indexes, each 0 .. image_count-1
    ImgSeqImage *images;  // image_count images of one size and depth
};
// A ".seq" holds at most this many images and frames; its header asking more is refused.
enum { IMG_SEQ_IMAGES_MAX = 256, IMG_SEQ_FRAMES_MAX = 1 << 16 };
enum { IMG_SEQ_FITS = 0, IMG_SEQ_SIDE = 1, IMG_SEQ_BYTES = 2 };
// The bounds of one ".seq" reading, held to each image by its header before it is
// decoded; an image past them ends the reading unsaid, and the caller says why.
struct ImgSeqLimits {
    int32_t side_max;              // in: an image with a larger side is refused
    uint64_t bytes_max;            // in: the images' chains together take at most this
    int32_t refused;               // out: IMG_SEQ_FITS, or why an image was refused
    int32_t image, width, height;  // out: which image, and its sides
};
// ".seq" after its first token was read (anything but "ANIM1" is refused, said); name is the file's, for the
// messages. 1 with the animation, or 0 after the message print named the fault and
// the file (or limits->refused says it); *seq is empty on failure. A quit request
// (vfs_quit_requested) is answered between images.
int img_read_seq(const char *magic, VFile *file, const char *name, ImgSeq *seq, ImgSeqLimits *limits);
// Bytes of the images' chains of an animation.
uint64_t img_seq_bytes(const ImgSeq *seq);
void img_seq_free(ImgSeq *seq);  // frees everything and empties the record
