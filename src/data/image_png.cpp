// image_png: PNG reading and writing through libpng over a VFile. libpng reports errors
// by longjmp to the setjmp inside each reader or writer below; nothing else in the
// program sees it. Locals that live across the setjmp and change after it are volatile.
#include "data/image.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/vfs.h"
#include "util/con.h"
#include "util/mem.h"

static void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }

static void png_quiet_warning(png_structp, png_const_charp) {}

static void png_read_vfile(png_structp png, png_bytep data, size_t length)
{
    VFile *f = (VFile *)png_get_io_ptr(png);
    if (vfs_read(f, data, length) != length) png_error(png, "unexpected end of file");
}

static void png_write_vfile(png_structp png, png_bytep data, size_t length)
{
    VFile *f = (VFile *)png_get_io_ptr(png);
    if (vfs_write(f, data, length) != length) png_error(png, "write failed");
}

static void png_flush_vfile(png_structp png)
{
    VFile *f = (VFile *)png_get_io_ptr(png);
    if (vfs_flush(f) != 0) png_error(png, "flush failed");
}

// Opens the name and checks the 8-byte signature; null when either fails.
static VFile *open_png(const char *name)
{
    VFile *f = vfs_open(name, "rb");
    if (!f) return nullptr;
    uint8_t sig[8];
    if (vfs_read(f, sig, 8) != 8 || png_sig_cmp(sig, 0, 8) != 0) {
        vfs_close(f);
        return nullptr;
    }
    return f;
}

// Every allocation of libpng: nothing it needs for an image the game can use (rows of
// IMG_MAX_SIDE 16-bit RGBA pixels, inflate state, small chunks) comes near
// IMG_PNG_CHUNK_MAX; a larger request stands for a hostile chunk and gets no memory.
static png_voidp png_bounded_malloc(png_structp, png_alloc_size_t size)
{
    return size <= (png_alloc_size_t)IMG_PNG_CHUNK_MAX ? malloc(size) : nullptr;
}

static void png_bounded_free(png_structp, png_voidp p) { free(p); }

static png_structp png_create_reader(void)
{
    return png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error, png_quiet_warning,
                                    nullptr, png_bounded_malloc, png_bounded_free);
}

// libpng's own limits, set to what the game can use: sides up to IMG_MAX_SIDE, no
// ancillary chunk (nor a compressed text once inflated) above IMG_PNG_CHUNK_MAX
// bytes and no more than IMG_PNG_CHUNKS_MAX stored ones. Without them a few hundred
// bytes declaring a huge chunk make libpng allocate gigabytes in one call; with them
// the chunk is refused and the file fails as soon as its data runs out.
static void set_png_limits(png_structp png)
{
    // libpng 1.6 only warns about a chunk above its limit and then allocates the
    // declared length for a text chunk anyway; the allocator below refuses that, and
    // libpng skips the chunk as one it has no memory for.
    png_set_user_limits(png, IMG_MAX_SIDE, IMG_MAX_SIDE);
    png_set_chunk_malloc_max(png, IMG_PNG_CHUNK_MAX);
    png_set_chunk_cache_max(png, IMG_PNG_CHUNKS_MAX);
}

// The start of both readers, after their setjmp: the file (its signature already
// read) as libpng's input, the limits, and the header. A size the game cannot use
// fails through png_error, back to the reader's setjmp.
static void read_png_header(png_structp png, png_infop info, VFile *f, png_uint_32 *w, png_uint_32 *h,
                            int *depth, int *colour)
{
    png_set_read_fn(png, f, png_read_vfile);
    png_set_sig_bytes(png, 8);
    set_png_limits(png);
    png_read_info(png, info);
    png_get_IHDR(png, info, w, h, depth, colour, nullptr, nullptr, nullptr);
    if (!img_size_ok(*w, *h)) png_error(png, "bad size");
}

// Appends the values of the text chunks held by info to a heap text (keys dropped).
static char *append_png_text(char *text, png_structp png, png_infop info)
{
    png_textp chunks;
    int count = 0;
    if (!png_get_text(png, info, &chunks, &count)) return text;
    for (int i = 0; i < count; i++) {
        if (!chunks[i].text) continue;
        const size_t add = strlen(chunks[i].text);
        const size_t have = text ? strlen(text) : 0;
        text = (char *)mem_realloc_or_die(text, have + add + 1);
        memcpy(text + have, chunks[i].text, add + 1);
    }
    return text;
}

// Appends the whole content of the image's ".info" side file when it exists.
static char *append_info_file(char *text, const char *name)
{
    const size_t n = strlen(name);
    char *info_name = (char *)mem_alloc_or_die(n + 6);
    memcpy(info_name, name, n);
    memcpy(info_name + n, ".info", 6);
    VFile *f = vfs_open(info_name, "rb");
    free(info_name);
    if (!f) return text;
    size_t have = text ? strlen(text) : 0;
    const size_t before = have;
    char block[4096];
    size_t got;
    while ((got = vfs_read(f, block, sizeof block)) > 0) {
        text = (char *)mem_realloc_or_die(text, have + got + 1);
        memcpy(text + have, block, got);
        have += got;
        text[have] = 0;
    }
    // A gzip file refused as broken (its line named it) adds none of its text.
    if (vfs_broken(f) && text) text[before] = 0;
    vfs_close(f);
    if (!text) text = mem_strdup_or_die("");
    return text;
}

// Copies a custom mip chain out of an image W x H that holds level 0 (W x 2H/3) at the
// top and the smaller levels below it. Null when a level falls outside the image.
static uint8_t *copy_custom_mips(const uint8_t *image, int32_t w, int32_t h, int32_t bpp, int32_t d)
{
    uint8_t *chain = (uint8_t *)mem_alloc_or_die(img_mip_chain_size(w, d, bpp));
    int32_t lw = w, lh = d, cx = 0, cy = 0;
    uint8_t *out = chain;
    for (;;) {
        if (cx + lw > w || cy + lh > h) {
            free(chain);
            return nullptr;
        }
        for (int32_t y = 0; y < lh; y++)
            memcpy(out + (size_t)y * lw * bpp, image + ((size_t)(cy + y) * w + cx) * bpp, (size_t)lw * bpp);
        out += (size_t)lw * lh * bpp;
        if (lw == 1 && lh == 1) break;
        if (cy + lh < h)
            cy += lh;
        else
            cx += lw;
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return chain;
}

int img_read_png(const char *name, uint8_t **pixels, int32_t *width, int32_t *height,
                 int32_t *bytes_per_pixel, char **text_out)
{
    VFile *f = open_png(name);
    if (!f) return 0;
    png_structp png = png_create_reader();
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop end = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || !end) {
        png_destroy_read_struct(&png, &info, &end);
        vfs_close(f);
        return 0;
    }
    uint8_t *volatile chain = nullptr;
    png_bytep *volatile rows = nullptr;
    char *volatile text = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(chain);
        free(rows);
        free(text);
        png_destroy_read_struct(&png, &info, &end);
        vfs_close(f);
        return 0;
    }
    png_uint_32 w, h;
    int depth, colour;
    read_png_header(png, info, f, &w, &h, &depth, &colour);
    const int has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const int32_t bpp = ((colour & PNG_COLOR_MASK_ALPHA) || has_trns) ? 4 : 3;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (has_trns) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != bpp || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != (size_t)w * bpp)
        png_error(png, "unexpected layout");

    text = append_png_text(nullptr, png, info);
    chain = (uint8_t *)mem_alloc_or_die(img_mip_chain_size(w, h, bpp));
    rows = (png_bytep *)mem_alloc_or_die(sizeof(png_bytep) * h);
    for (png_uint_32 y = 0; y < h; y++) rows[y] = chain + (size_t)y * w * bpp;
    png_read_image(png, rows);
    png_read_end(png, end);
    // A gzip file refused as broken (its line named it) gives no picture.
    if (vfs_broken(f)) png_error(png, "broken");
    text = append_png_text(text, png, end);

    free(rows);
    rows = nullptr;
    png_destroy_read_struct(&png, &info, &end);
    vfs_close(f);

    char *t = append_info_file(text, name);
    uint8_t *p = chain;
    int32_t out_h = (int32_t)h;
    const int max_alpha = t && strstr(t, "[mip_max_alpha]") != nullptr;
    int built = 0;
    if (t && strstr(t, "[mip_custom]")) {
        uint8_t *custom = nullptr;
        if ((h * 2) % 3 == 0) custom = copy_custom_mips(p, (int32_t)w, (int32_t)h, bpp, (int32_t)(h * 2 / 3));
        if (custom) {
            free(p);
            p = custom;
            out_h = (int32_t)(h * 2 / 3);
            built = 1;
        } else {
            con_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
        }
    }
    if (!built) img_build_mips(p, (int32_t)w, (int32_t)h, bpp, max_alpha ? MIP_MAX_ALPHA : 0);

    *pixels = p;
    *width = (int32_t)w;
    *height = out_h;
    *bytes_per_pixel = bpp;
    if (text_out)
        *text_out = t;
    else
        free(t);
    return 1;
}

int img_read_png_gray16(const char *name, uint16_t **samples, int32_t *width, int32_t *height)
{
    VFile *f = open_png(name);
    if (!f) return 0;
    png_structp png = png_create_reader();
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, &info, nullptr);
        vfs_close(f);
        return 0;
    }
    uint16_t *volatile out = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        free(out);
        free(rows);
        png_destroy_read_struct(&png, &info, nullptr);
        vfs_close(f);
        return 0;
    }
    png_uint_32 w, h;
    int depth, colour;
    read_png_header(png, info, f, &w, &h, &depth, &colour);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colour & PNG_COLOR_MASK_ALPHA) png_set_strip_alpha(png);
    if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(png, 1, -1, -1);  // libpng's default weights
    if (depth == 16) png_set_swap(png);                                            // little-endian samples
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int out_depth = png_get_bit_depth(png, info);
    if (png_get_channels(png, info) != 1 || (out_depth != 8 && out_depth != 16) ||
        png_get_rowbytes(png, info) != (size_t)w * (out_depth / 8))
        png_error(png, "unexpected layout");

    const size_t n = (size_t)w * h;
    out = (uint16_t *)mem_alloc_or_die(n * 2);
    rows = (png_bytep *)mem_alloc_or_die(sizeof(png_bytep) * h);
    // 8-bit rows are read into the back half of each 16-bit row and widened in place.
    for (png_uint_32 y = 0; y < h; y++) rows[y] = (png_bytep)(out + (size_t)y * w) + (out_depth == 8 ? w : 0);
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    if (vfs_broken(f)) png_error(png, "broken");  // as above
    if (out_depth == 8)
        for (png_uint_32 y = 0; y < h; y++) {
            const uint8_t *src = rows[y];
            uint16_t *dst = out + (size_t)y * w;
            for (png_uint_32 x = 0; x < w; x++) dst[x] = (uint16_t)(src[x] * 257);
        }
    free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    vfs_close(f);
    *samples = out;
    *width = (int32_t)w;
    *height = (int32_t)h;
    return 1;
}

// Writes one PNG of the given rows (prepared before the setjmp) into an open file.
// 1, or 0 on any error with errno from the failed write.
static int write_png_file(VFile *f, png_bytep *rows, int32_t w, int32_t h, int depth, int colour, int swap)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error,
                                              png_quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        errno = ENOMEM;
        return 0;
    }
    if (setjmp(png_jmpbuf(png))) {
        const int e = errno;
        png_destroy_write_struct(&png, &info);
        errno = e;
        return 0;
    }
    png_set_write_fn(png, f, png_write_vfile, png_flush_vfile);
    png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (swap) png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return vfs_flush(f) == 0 && !ferror(f->stream);
}

// Writes the PNG whole or not at all (vfs_replace_open): a full disk leaves no cut
// file under the name, and the previous file, if any, stays. 1, or 0 with errno from
// the failure.
static int write_png(const char *name, png_bytep *rows, int32_t w, int32_t h, int depth, int colour, int swap,
                     int new_file = 0)
{
    VfsReplace r;
    VFile *f = new_file ? vfs_create_open(&r, name) : vfs_replace_open(&r, name);
    if (!f) return 0;
    errno = 0;
    const int ok = write_png_file(f, rows, w, h, depth, colour, swap);
    return vfs_replace_finish(&r, ok);
}

// The rows of a 16-bit grey image, top to bottom (the caller frees the array).
static png_bytep *gray16_rows(const uint16_t *samples, int32_t w, int32_t h)
{
    png_bytep *rows = (png_bytep *)mem_alloc_or_die(sizeof(png_bytep) * (size_t)h);
    for (int32_t y = 0; y < h; y++) rows[y] = (png_bytep)(samples + (size_t)y * w);
    return rows;
}

int img_write_png_gray16(const char *name, const uint16_t *samples, int32_t w, int32_t h)
{
    if (!img_size_ok(w, h)) return 0;
    png_bytep *rows = gray16_rows(samples, w, h);
    const int ok = write_png(name, rows, w, h, 16, PNG_COLOR_TYPE_GRAY, 1);
    free(rows);
    return ok;
}

int img_write_png_gray16_file(VFile *f, const uint16_t *samples, int32_t w, int32_t h)
{
    if (!img_size_ok(w, h)) return 0;
    png_bytep *rows = gray16_rows(samples, w, h);
    const int ok = write_png_file(f, rows, w, h, 16, PNG_COLOR_TYPE_GRAY, 1);
    free(rows);
    return ok;
}

int img_write_png_rgb(const char *name, const uint8_t *pixels, int32_t w, int32_t h)
{
    if (!img_size_ok(w, h)) return 0;
    png_bytep *rows = (png_bytep *)mem_alloc_or_die(sizeof(png_bytep) * (size_t)h);
    for (int32_t y = 0; y < h; y++) rows[y] = (png_bytep)(pixels + (size_t)(h - 1 - y) * w * 3);
    const int ok = write_png(name, rows, w, h, 8, PNG_COLOR_TYPE_RGB, 0);
    free(rows);
    return ok;
}

int img_write_png_rgb_new(const char *name, const uint8_t *pixels, int32_t w, int32_t h)
{
    if (!img_size_ok(w, h)) return 0;
    png_bytep *rows = (png_bytep *)mem_alloc_or_die(sizeof(png_bytep) * (size_t)h);
    for (int32_t y = 0; y < h; y++) rows[y] = (png_bytep)(pixels + (size_t)(h - 1 - y) * w * 3);
    const int ok = write_png(name, rows, w, h, 8, PNG_COLOR_TYPE_RGB, 0, 1);
    free(rows);
    return ok;
}
