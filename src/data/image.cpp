// image: mip chains, PPM/PGM, the delta-predicted "Z6"/"Z7" format, ".seq"
// animations and RGBA loading. PNG lives in image_png.cpp.
#include "data/image.h"

#include <cstdlib>
#include <cstring>

#include "data/vfs.h"
#include "data/vfs_local.h"
#include "util/con.h"
#include "util/mem.h"

// Decodes PPM, PGM and delta-predicted images from a VFile into 8-bit samples, builds mip chains
// and loads animations made of several images. The pixel readers check the sides before they
// allocate, fill the base level and, except for PGM, build the smaller levels directly behind it
// in the same buffer. A buffer is handed out only on success and the caller frees it. Several
// readers take a magic word that the caller has already consumed, so the stream must stand just
// behind it. The size readers parse headers alone, which lets the animation loader apply its
// limits before decoding a PNG.
int img_size_ok(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= IMG_MAX_SIDE && height <= IMG_MAX_SIDE &&
           width * height <= IMG_MAX_PIXELS;
}

// Adds up the levels in front of the wanted one, halving by the same rule as img_build_mips. A 4 x
// 2 image of 3 bytes a pixel has levels of 24, 6 and 3 bytes, so level 2 starts at 30.
size_t img_mip_level_offset(int32_t width, int32_t height, int32_t bpp, int32_t level)
{
    if (width < 1 || height < 1 || bpp < 1) return 0;
    size_t offset = 0;
    size_t w = (size_t)width, h = (size_t)height;
    for (int32_t l = 0; l < level; l++) {
        offset += w * h * (size_t)bpp;
        // A level past the last one gives the end of the chain, 33 in the 4 x 2 case, instead of
        // counting 1 x 1 levels on and on.
        if (w == 1 && h == 1) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return offset;
}

// The bytes of every level down to 1 x 1, which is what a buffer must hold before img_build_mips
// runs on it. Sides or a depth below 1 give 0.
size_t img_mip_chain_size(int32_t width, int32_t height, int32_t bpp)
{
    if (width < 1 || height < 1 || bpp < 1) return 0;
    size_t total = 0;
    size_t w = (size_t)width, h = (size_t)height;
    for (;;) {
        total += w * h * (size_t)bpp;
        if (w == 1 && h == 1) return total;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

// Colour of an RGBA pair or block weighted by alpha, so that transparent texels do not
// bleed their colour into the level below; fully transparent or fully opaque sources
// take the plain average.
void img_mip_next_level(uint8_t *pixels, int32_t width, int32_t height, int32_t bpp, int32_t flags)
{
    const int max_alpha = (flags & MIP_MAX_ALPHA) != 0;
    // The new level goes directly behind the one it is made from, so the buffer must already have
    // room for it.
    uint8_t *out = pixels + (size_t)width * (size_t)height * (size_t)bpp;
    // A strip one pixel wide or high is averaged in pairs. In a column the next row is also the
    // next pixel in memory, so one loop serves both directions. A 1 x 1 image has no pair and
    // writes nothing.
    if (width == 1 || height == 1) {
        const int32_t n = width > height ? width : height;
        for (int32_t k = 0; k < n / 2; k++) {
            const uint8_t *p1 = pixels + (size_t)(2 * k) * bpp;
            const uint8_t *p2 = p1 + bpp;
            uint8_t *o = out + (size_t)k * bpp;
            if (bpp == 4) {
                const int a1 = p1[3], a2 = p2[3], e = a1 + a2;
                // 510 is two alphas of 255. A red of 200 at alpha 255 beside a red of 0 at alpha 0
                // stays 200, where the plain average would give 100. The sum is tested against 0
                // first because it is the divisor.
                for (int c = 0; c < 3; c++)
                    o[c] = (uint8_t)((e != 0 && e != 510) ? (p1[c] * a1 + p2[c] * a2) / e
                                                          : (p1[c] + p2[c]) / 2);
                o[3] = (uint8_t)(max_alpha ? (a1 > a2 ? a1 : a2) : e / 2);
            } else {
                for (int c = 0; c < bpp; c++) o[c] = (uint8_t)((p1[c] + p2[c]) / 2);
            }
        }
        return;
    }
    // An odd side loses its last column or row: a width of 5 gives 2 pixels, made from columns 0
    // to 3.
    const int32_t w2 = width / 2, h2 = height / 2;
    const size_t stride = (size_t)width * bpp;
    for (int32_t y = 0; y < h2; y++) {
        for (int32_t x = 0; x < w2; x++) {
            const uint8_t *p00 = pixels + (size_t)(2 * y) * stride + (size_t)(2 * x) * bpp;
            const uint8_t *p10 = p00 + bpp;
            const uint8_t *p01 = p00 + stride;
            const uint8_t *p11 = p01 + bpp;
            uint8_t *o = out + ((size_t)y * w2 + x) * bpp;
            if (bpp == 4) {
                const int a[4] = { p00[3], p10[3], p01[3], p11[3] };
                const int t = a[0] + a[1] + a[2] + a[3];
                // 1020 is four alphas of 255; at 0 or 1020 the weights are equal and the plain
                // average is taken.
                for (int c = 0; c < 3; c++) {
                    if (t != 0 && t != 1020)
                        o[c] = (uint8_t)((p00[c] * a[0] + p10[c] * a[1] + p01[c] * a[2] + p11[c] * a[3]) / t);
                    else
                        o[c] = (uint8_t)((p00[c] + p10[c] + p01[c] + p11[c]) / 4);
                }
                int m = a[0];
                for (int i = 1; i < 4; i++)
                    if (a[i] > m) m = a[i];
                // One opaque texel among three clear ones keeps alpha 255 with the flag and drops
                // to 63 without it, so the flag stops thin shapes from fading in the distance.
                o[3] = (uint8_t)(max_alpha ? m : t / 4);
            } else {
                for (int c = 0; c < bpp; c++) o[c] = (uint8_t)((p00[c] + p10[c] + p01[c] + p11[c]) / 4);
            }
        }
    }
}

// Makes each level from the one before until 1 x 1 is reached. The pixel pointer moves past a
// level before the sides are halved, since its size depends on the old sides. A 1 x 1 image needs
// no work.
void img_build_mips(uint8_t *pixels, int32_t width, int32_t height, int32_t bpp, int32_t flags)
{
    while ((int64_t)width * height > 1) {
        img_mip_next_level(pixels, width, height, bpp, flags);
        pixels += (size_t)width * (size_t)height * (size_t)bpp;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
}

void img_build_mips_rgb(uint8_t *pixels, int32_t width, int32_t height)
{
    img_build_mips(pixels, width, height, 3, 0);
}

void img_build_mips_rgba(uint8_t *pixels, int32_t width, int32_t height)
{
    img_build_mips(pixels, width, height, 4, 0);
}

// ---- Text headers ----------------------------------------------------------------

// One header number after comment skipping; 1 when it was read.
static int scan_header_int(VFile *f, int32_t *value)
{
    // Done before each number, as a comment may stand between any two of them.
    vfs_skip_comments(f);  // comment lines ("#" to the end of the line)
    return vfs_scanf(f, "%d", value) == 1;
}

// Reads width and height of a header and checks them.
static int scan_size(VFile *f, int32_t *w, int32_t *h)
{
    if (!scan_header_int(f, w) || !scan_header_int(f, h)) return 0;
    // Callers allocate from these sides, so a size out of range has to fail here.
    return img_size_ok(*w, *h);
}

// ---- PPM and PGM -------------------------------------------------------------------

// Reads `count` samples of a PPM/PGM body into out (one byte each, scaled to 0..255).
// Raw bodies hold one byte per sample, or two big-endian bytes when maxval > 255.
// Every sample must be present: a short body fails.
static int read_pnm_samples(VFile *f, int raw, int32_t maxval, uint8_t *out, size_t count)
{
    if (raw) {
        if (vfs_getc(f) < 0) return 0;  // the one separating byte
        if (maxval <= 255) {
            if (vfs_read(f, out, count) != count) return 0;
            // A maximum of 255 already fits the output and the bytes stay as read.
            if (maxval != 255)
                for (size_t i = 0; i < count; i++) {
                    // With a maximum of 100 a sample of 50 becomes 127; one of 120, above the
                    // declared maximum, would be 306 and is held at 255.
                    int v = out[i] * 255 / maxval;
                    out[i] = (uint8_t)(v > 255 ? 255 : v);
                }
            return 1;
        }
        uint8_t pair[2];
        for (size_t i = 0; i < count; i++) {
            if (vfs_read(f, pair, 2) != 2) return 0;
            // The high byte comes first: 0x80 0x00 is 32768, which under a maximum of 65535
            // becomes 127.
            int64_t v = (int64_t)((pair[0] << 8) | pair[1]) * 255 / maxval;
            out[i] = (uint8_t)(v > 255 ? 255 : v);
        }
        return 1;
    }
    for (size_t i = 0; i < count; i++) {
        int32_t s;
        if (!scan_header_int(f, &s)) return 0;
        // A text sample can be any 32-bit number, so the product needs 64 bits; negative samples
        // become 0.
        int64_t v = (int64_t)s * 255 / maxval;
        out[i] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return 1;
}

// Width, height and maximum value of a PPM/PGM header. The maximum is 1 .. 65535.
static int read_pnm_header(VFile *f, int32_t *w, int32_t *h, int32_t *maxval)
{
    if (!scan_size(f, w, h)) return 0;
    if (!scan_header_int(f, maxval)) return 0;
    // The lower bound keeps the scaling from dividing by zero, the upper one keeps a raw sample
    // within two bytes.
    return *maxval >= 1 && *maxval <= 65535;
}

// Reads the header and body that follow a magic word the caller has read. Memory for the whole
// chain is taken at once, the samples fill level 0 and the other levels are built from it. On
// failure the outputs are left untouched.
int img_read_ppm(const char *magic, VFile *f, uint8_t **pixels, int32_t *width, int32_t *height)
{
    int raw;
    if (!strcmp(magic, "P6"))
        raw = 1;
    else if (!strcmp(magic, "P3"))
        raw = 0;
    else
        return 0;
    int32_t w, h, maxval;
    if (!read_pnm_header(f, &w, &h, &maxval)) return 0;
    uint8_t *p = (uint8_t *)mem_alloc_or_die(img_mip_chain_size(w, h, 3));
    if (!read_pnm_samples(f, raw, maxval, p, (size_t)w * (size_t)h * 3)) {
        free(p);
        return 0;
    }
    img_build_mips_rgb(p, w, h);
    *pixels = p;
    *width = w;
    *height = h;
    return 1;
}

// Unlike img_read_ppm this reads the magic word itself and returns a single level with one byte
// per sample, without mips.
int img_read_pgm(VFile *f, uint8_t **samples, int32_t *width, int32_t *height)
{
    char magic[16];
    if (vfs_scanf(f, "%15s", magic) != 1) return 0;
    int raw;
    if (!strcmp(magic, "P5"))
        raw = 1;
    else if (!strcmp(magic, "P2"))
        raw = 0;
    else
        return 0;
    int32_t w, h, maxval;
    if (!read_pnm_header(f, &w, &h, &maxval)) return 0;
    const size_t count = (size_t)w * (size_t)h;
    uint8_t *p = (uint8_t *)mem_alloc_or_die(count);
    if (!read_pnm_samples(f, raw, maxval, p, count)) {
        free(p);
        return 0;
    }
    *samples = p;
    *width = w;
    *height = h;
    return 1;
}

// ---- "Z6" / "Z7" ------------------------------------------------------------------------

static inline int predict(int above, int left, int above_left)
{
    // Continues the slope of the neighbours: above 200, left 100 and above-left 90 predict 210.
    // Steeper cases are clamped, so 250, 240 and 100 give 255 and not 390.
    int p = above + left - above_left;
    return p < 0 ? 0 : p > 255 ? 255 : p;
}

// The pixels of a "Z6" (k = 3) or "Z7" (k = 4) image whose sides were read, from the
// byte that ends the header on.
static int read_delta_pixels(VFile *f, int k, int32_t w, int32_t h, int32_t bpp, uint8_t **pixels,
                             int32_t *width, int32_t *height)
{
    if (vfs_getc(f) < 0) return 0;  // the byte that ends the header

    uint8_t *p = (uint8_t *)mem_alloc_or_die(img_mip_chain_size(w, h, bpp));
    const size_t row_bytes = (size_t)w * k;
    // Two decoded rows: the one above and the current one, k channels each.
    uint8_t *rows = (uint8_t *)mem_alloc_or_die(row_bytes * 2);
    // Only these two rows are kept because the output may have fewer channels than the file, while
    // prediction needs all k of them.
    uint8_t *above = rows, *cur = rows + row_bytes;
    for (int32_t y = 0; y < h; y++) {
        // The row of differences is read into cur and decoded in place, from left to right, so the
        // pixel to the left is already final when it is used.
        if (vfs_read(f, cur, row_bytes) != row_bytes) {
            free(rows);
            free(p);
            return 0;
        }
        for (int32_t x = 0; x < w; x++) {
            for (int c = 0; c < k; c++) {
                int pred;
                // The first pixel is predicted as 0, the rest of the first row from the left and
                // the first column from above. The row above is not read while y is 0, when it
                // holds nothing yet.
                if (y == 0)
                    pred = x == 0 ? 0 : cur[(x - 1) * k + c];
                else if (x == 0)
                    pred = above[c];
                else
                    pred = predict(above[x * k + c], cur[(x - 1) * k + c], above[(x - 1) * k + c]);
                // The sum wraps at 256, which lets a byte stand for a negative difference: a
                // prediction of 100 and a byte of 250 give 94, a step of -6.
                cur[x * k + c] = (uint8_t)(pred + cur[x * k + c]);
            }
            uint8_t *o = p + ((size_t)y * w + x) * bpp;
            o[0] = cur[x * k];
            o[1] = cur[x * k + 1];
            o[2] = cur[x * k + 2];
            // A file without alpha becomes opaque. When bpp is 3 the alpha of a Z7 file is decoded
            // for prediction but dropped here.
            if (bpp == 4) o[3] = k == 4 ? cur[x * k + 3] : 255;
        }
        // The finished row becomes the one above and the old one is reused; rows still points at
        // the start of the block for free.
        uint8_t *t = above;
        above = cur;
        cur = t;
    }
    free(rows);
    img_build_mips(p, w, h, bpp, 0);
    *pixels = p;
    *width = w;
    *height = h;
    return 1;
}

// Picks the channel count of the file from its magic word; bpp is the depth of the output and is
// independent of it, so either kind can be read as RGB or RGBA.
int img_read_delta(const char *magic, VFile *f, uint8_t **pixels, int32_t *width, int32_t *height,
                   int32_t bpp)
{
    int k;
    if (!strcmp(magic, "Z6"))
        k = 3;
    else if (!strcmp(magic, "Z7"))
        k = 4;
    else
        return 0;
    if (bpp != 3 && bpp != 4) return 0;
    int32_t w, h;
    if (!scan_size(f, &w, &h)) return 0;
    return read_delta_pixels(f, k, w, h, bpp, pixels, width, height);
}

// Reads the magic word, which is then gone from the stream, and passes it to the matching reader.
// The result has 3 bytes a pixel in every case.
int img_read_ppm_or_delta(VFile *f, uint8_t **pixels, int32_t *width, int32_t *height)
{
    char magic[16];
    if (vfs_scanf(f, "%15s", magic) != 1) return 0;
    if (!strcmp(magic, "P3") || !strcmp(magic, "P6")) return img_read_ppm(magic, f, pixels, width, height);
    if (!strcmp(magic, "Z6") || !strcmp(magic, "Z7"))
        return img_read_delta(magic, f, pixels, width, height, 3);
    return 0;
}

// Reads just enough to learn the sides and does not hold them against the image limits; that is
// left to the caller. The outputs count only when it returns 1, since a text header can give a
// width and then fail on the height.
int img_read_size(VFile *f, int32_t *width, int32_t *height)
{
    static const uint8_t SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    // Peeking leaves the byte in the stream, so a text format can still be read from its first
    // letter.
    if (vfs_peek(f) == SIGNATURE[0]) {
        // Signature, then the first chunk, which must be IHDR: length, type, width, height.
        uint8_t b[24];
        if (vfs_read(f, b, sizeof b) != sizeof b || memcmp(b, SIGNATURE, 8) != 0 ||
            memcmp(b + 12, "IHDR", 4) != 0)
            return 0;
        // PNG numbers are big-endian. Values beyond the signed range are capped, so a huge side
        // shows as huge and not as negative.
        const uint32_t w = (uint32_t)b[16] << 24 | b[17] << 16 | b[18] << 8 | b[19];
        const uint32_t h = (uint32_t)b[20] << 24 | b[21] << 16 | b[22] << 8 | b[23];
        *width = w > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)w;
        *height = h > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)h;
        return 1;
    }
    char magic[16];
    if (vfs_scanf(f, "%15s", magic) != 1) return 0;
    static const char *const TEXT_FORMATS[] = { "P2", "P3", "P5", "P6", "Z6", "Z7" };
    for (const char *format : TEXT_FORMATS)
        if (!strcmp(magic, format)) return scan_header_int(f, width) && scan_header_int(f, height);
    return 0;
}

// A result of 1 means that the header was readable; the pixels behind it may still fail to decode.
int img_probe_size(const char *name, int32_t *width, int32_t *height)
{
    VFile *f = vfs_open(name, "rb");
    if (!f) return 0;
    const int ok = img_read_size(f, width, height);
    vfs_close(f);
    return ok;
}

int img_load_rgba(const char *name, uint8_t **pixels, int32_t *width, int32_t *height)
{
    uint8_t *p;
    int32_t w, h, bpp;
    // Any PNG failure falls through to a second opening of the same name as a Z6 or Z7 image.
    if (img_read_png(name, &p, &w, &h, &bpp, nullptr)) {
        if (bpp == 3) {
            // The levels of an RGB chain have other sizes and offsets than those of an RGBA chain,
            // so a new buffer is taken and just level 0 is copied across.
            uint8_t *q = (uint8_t *)mem_alloc_or_die(img_mip_chain_size(w, h, 4));
            const size_t n = (size_t)w * (size_t)h;
            for (size_t i = 0; i < n; i++) {
                q[i * 4] = p[i * 3];
                q[i * 4 + 1] = p[i * 3 + 1];
                q[i * 4 + 2] = p[i * 3 + 2];
                q[i * 4 + 3] = 255;
            }
            free(p);
            // All alpha 255: the rebuilt levels equal the RGB levels widened.
            img_build_mips_rgba(q, w, h);
            p = q;
        }
        *pixels = p;
        *width = w;
        *height = h;
        return 1;
    }
    VFile *f = vfs_open(name, "rb");
    if (!f) return 0;
    char magic[16];
    int ok = 0;
    if (vfs_scanf(f, "%15s", magic) == 1 && (!strcmp(magic, "Z6") || !strcmp(magic, "Z7")))
        ok = img_read_delta(magic, f, pixels, width, height, 4);
    // A gzip file refused as broken (its line named it) gives no picture.
    if (ok && vfs_broken(f)) {
        free(*pixels);
        *pixels = nullptr;
        ok = 0;
    }
    vfs_close(f);
    return ok;
}

// ---- ".seq" ----------------------------------------------------------------------------

void img_seq_free(ImgSeq *seq)
{
    // Also cleans up a half-read animation: images not reached yet have null pixels, which free
    // accepts. The final clearing makes a second call harmless.
    if (seq->images)
        for (int32_t i = 0; i < seq->image_count; i++) free(seq->images[i].pixels);
    free(seq->images);
    free(seq->frames);
    memset(seq, 0, sizeof *seq);
}

// Trims white space at both ends in place.
static char *trim(char *s)
{
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\f' || *s == '\v') s++;
    // Leading blanks are skipped by moving the pointer and trailing ones overwritten with zeros,
    // so the result lies inside the caller's buffer and must not be freed by itself.
    size_t n = strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n' ||
                     s[n - 1] == '\f' || s[n - 1] == '\v'))
        s[--n] = 0;
    return s;
}

// The memory held by the pixels of all images with their mip levels; 0 for a cleared animation.
uint64_t img_seq_bytes(const ImgSeq *seq)
{
    uint64_t total = 0;
    for (int32_t i = 0; seq->images && i < seq->image_count; i++) {
        const ImgSeqImage &im = seq->images[i];
        total += img_mip_chain_size(im.width, im.height, im.bytes_per_pixel);
    }
    return total;
}

// 1 when an image of w x h (at most 4 bytes a pixel) keeps to the limits with `used`
// bytes already taken; otherwise the refusal is noted.
static int seq_image_fits(ImgSeqLimits *limits, int32_t image, int32_t w, int32_t h, uint64_t used)
{
    // Noted before the tests, so that after a refusal the caller can say which image it was and
    // how large.
    limits->image = image;
    limits->width = w;
    limits->height = h;
    if (w > limits->side_max || h > limits->side_max)
        limits->refused = IMG_SEQ_SIDE;
    else if (img_mip_chain_size(w, h, 4) > limits->bytes_max - used)
        limits->refused = IMG_SEQ_BYTES;
    return limits->refused == IMG_SEQ_FITS;
}

int img_read_seq(const char *magic, VFile *f, const char *name, ImgSeq *seq, ImgSeqLimits *limits)
{
    // Cleared first, so that every failure leaves an empty animation that img_seq_free accepts.
    memset(seq, 0, sizeof *seq);
    limits->refused = IMG_SEQ_FITS;
    // Every refusal names the file: an animation that does not play has a reason the
    // track's maker can find.
    if (strcmp(magic, "ANIM1") != 0) {
        con_printf("Unknown animation '%.15s' reading .seq '%.900s' (ANIM1 is read)", magic, name);
        return 0;
    }
    int32_t fc, ic, ticks, loop;
    if (vfs_scanf(f, "%d %d %d %d", &fc, &ic, &ticks, &loop) != 4) {
        con_printf(
            "Bad header reading .seq '%.900s': it needs four numbers (frames, images, ticks a frame, loop)",
            name);
        return 0;
    }
    if (fc <= 0 || ic <= 0) {
        con_printf("Bad header reading .seq '%.900s': %d frames and %d images (at least 1 each)", name,
                   (int)fc, (int)ic);
        return 0;
    }
    // Checked before the two arrays are allocated from these counts.
    if (fc > IMG_SEQ_FRAMES_MAX || ic > IMG_SEQ_IMAGES_MAX) {
        con_printf("Too many frames or images reading .seq '%.900s' (%d and %d, at most %d and %d)", name,
                   (int)fc, (int)ic, (int)IMG_SEQ_FRAMES_MAX, (int)IMG_SEQ_IMAGES_MAX);
        return 0;
    }
    if (ticks <= 0) {
        // A frame of no duration would make the frame number a division by zero.
        con_printf("Bad frame duration reading .seq '%.900s' (%d ticks)", name, (int)ticks);
        return 0;
    }
    seq->frame_count = fc;
    seq->frame_ticks = ticks;
    seq->loop = loop;
    seq->frames = (int32_t *)mem_alloc_or_die(sizeof(int32_t) * (size_t)fc);
    for (int32_t i = 0; i < fc; i++) {
        if (vfs_scanf(f, "%d ", &seq->frames[i]) != 1) {
            con_printf("Error reading .seq frame %d in '%.900s': no image number", i, name);
            img_seq_free(seq);
            return 0;
        }
        // Checked once here so that a frame's number can be used as an index into images.
        if (seq->frames[i] < 0 || seq->frames[i] >= ic) {
            con_printf("Error reading .seq frame %d in '%.900s': image %d, but the images are 0 to %d", i,
                       name, (int)seq->frames[i], (int)ic - 1);
            img_seq_free(seq);
            return 0;
        }
    }
    // Zeroed memory and the full count together let img_seq_free run after a failure at any image.
    seq->images = (ImgSeqImage *)mem_calloc_or_die((size_t)ic, sizeof(ImgSeqImage));
    seq->image_count = ic;
    uint64_t used = 0;
    for (int32_t i = 0; i < ic; i++) {
        // Loading can be long, so a request to quit is honoured between images; it ends without a
        // message because nothing is wrong with the file.
        if (vfs_quit_requested()) {
            img_seq_free(seq);
            return 0;
        }
        ImgSeqImage *im = &seq->images[i];
        char token[16];
        int ok = 0;
        if (vfs_scanf(f, " %15s", token) == 1) {
            if (!strcmp(token, "Z7")) {
                int32_t w, h;
                im->bytes_per_pixel = 4;
                // The limits are tested between the header and the pixels, before
                // read_delta_pixels allocates.
                if (scan_size(f, &w, &h) && seq_image_fits(limits, i, w, h, used))
                    ok = read_delta_pixels(f, 4, w, h, 4, &im->pixels, &im->width, &im->height);
                // A refusal by the limits is not printed here; the caller finds it in limits.
                if (!ok && !limits->refused)
                    con_printf("Error reading .seq frame %d in '%.900s': a broken or short Z7 image", i,
                               name);
            } else if (!strcmp(token, "PNG")) {
                char line[1024];
                // The rest of the line is the PNG's name, so a name may contain blanks inside but
                // not at its ends.
                if (!vfs_gets(f, line, sizeof line)) {
                    con_printf("EOF while reading .seq '%.900s' (image %d)", name, i);
                } else {
                    const char *png = trim(line);
                    // The name comes from the file: only safe data names are opened,
                    // and only once their header keeps to the limits.
                    int32_t w, h;
                    // The order matters: the name is checked before anything is opened, and the
                    // sides before the whole picture is decoded.
                    ok = vfs_data_name_is_safe(png) && img_probe_size(png, &w, &h) &&
                         seq_image_fits(limits, i, w, h, used) &&
                         img_read_png(png, &im->pixels, &im->width, &im->height, &im->bytes_per_pixel,
                                      nullptr);
                    if (!ok && !limits->refused)
                        con_printf("Can't read %.400s (image %d of .seq '%.400s')", png, i, name);
                }
            } else {
                con_printf("Error reading .seq frame %d in '%.900s': '%s' is no image kind (Z7 or PNG)", i,
                           name, token);
            }
        } else {
            con_printf("Error reading .seq frame %d in '%.900s': the file ends before the image", i, name);
        }
        // All images must match the first in sides and depth. The rejected one is already stored
        // in seq, so img_seq_free below releases it with the others.
        if (ok && i > 0) {
            const ImgSeqImage &first = seq->images[0];
            if (im->width != first.width || im->height != first.height) {
                con_printf("Width/height mismatch reading .seq '%.900s' (image %d is %dx%d, the first %dx%d)",
                           name, i, (int)im->width, (int)im->height, (int)first.width, (int)first.height);
                ok = 0;
            } else if (im->bytes_per_pixel != first.bytes_per_pixel) {
                // This can happen when an RGB PNG is mixed with Z7 images, which are read with 4
                // bytes a pixel.
                con_printf(
                    "Depth mismatch reading .seq '%.900s' (image %d has %d bytes a pixel, the first %d)",
                    name, i, (int)im->bytes_per_pixel, (int)first.bytes_per_pixel);
                ok = 0;
            }
        }
        if (!ok) {
            img_seq_free(seq);
            return 0;
        }
        // The real depth counts here, so an RGB image uses up less than the 4 bytes a pixel it was
        // tested with.
        used += img_mip_chain_size(im->width, im->height, im->bytes_per_pixel);
    }
    return 1;
}
