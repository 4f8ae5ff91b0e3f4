// The texture, image and animation caches.
#include "data/tex.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "data/image.h"
#include "data/vfs.h"
#include "data/vfs_warn.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "util/con.h"
#include "util/grow.h"
#include "util/mem.h"

uint32_t tex_generation = 0;
uint32_t tex_memory = 0;
int32_t tex_detail = 0;
int32_t tex_compress_mode = TEX_COMPRESS_NO;
int32_t asset_debug_level = 0;

void tex_new_generation(void)
{
    tex_generation++;
    tex_memory = 0;
}

namespace {

struct TextureEntry {
    uint32_t id;
    uint32_t generation;
    uint32_t bytes;
    uint32_t held;  // bytes an animation's images hold beside the upload
    char *text;
    char *name;
};

struct ImageEntry {
    int32_t width, height, bytes_per_pixel;
    uint8_t *pixels;
    uint32_t generation;
    uint32_t bytes;
    char *name;
};

struct TextureAnim {
    uint32_t id;
    int32_t shown;  // image index now in the texture
    int32_t start_tick;
    int32_t stopped;
    ImgSeq seq;  // frame count, duration, loop flag, images, frame table
};

// A live number plate and the bytes its upload added to the texture memory, so that
// freeing it takes off exactly what it counted.
struct PlateEntry {
    uint32_t id;
    uint32_t bytes;
};

GrowArray s_textures, s_images, s_anims, s_plates;
bool s_made = false;

void caches_init(void)
{
    if (s_made) return;
    grow_init(&s_textures, sizeof(TextureEntry));
    grow_init(&s_images, sizeof(ImageEntry));
    grow_init(&s_anims, sizeof(TextureAnim));
    grow_init(&s_plates, sizeof(PlateEntry));
    s_made = true;
}

void grow_remove(GrowArray *a, int32_t i)
{
    char *items = (char *)a->items;
    memmove(items + (size_t)i * a->element_size, items + (size_t)(i + 1) * a->element_size,
            (size_t)(a->count - i - 1) * a->element_size);
    a->count--;
}

bool is_pow2(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Exact name first, then without regard to case (warned: a track naming a file in the
// wrong case works here but not on a case-sensitive server or archive).
template <typename Entry> Entry *cache_find(GrowArray *a, const char *name)
{
    for (int32_t i = 0; i < a->count; i++) {
        Entry *e = grow_item<Entry>(a, i);
        if (strcmp(e->name, name) == 0) return e;
    }
    for (int32_t i = 0; i < a->count; i++) {
        Entry *e = grow_item<Entry>(a, i);
        if (strcasecmp(e->name, name) == 0) {
            con_printf("Warning: case mismatch on '%.900s'", name);
            return e;
        }
    }
    return nullptr;
}

bool stale(uint32_t generation) { return generation != 0 && generation != tex_generation; }

// Nearest-texel rescale of level 0 to power-of-two sides; the levels are rebuilt.
uint8_t *rescale_pow2(const uint8_t *pixels, int32_t w, int32_t h, int32_t bpp, int32_t *nw, int32_t *nh)
{
    int32_t W = tex_next_pow2(w), H = tex_next_pow2(h);
    uint8_t *out = (uint8_t *)mem_alloc_or_die(img_mip_chain_size(W, H, bpp));
    for (int32_t y = 0; y < H; y++) {
        int32_t sy = (int32_t)((int64_t)y * h / H);
        for (int32_t x = 0; x < W; x++) {
            int32_t sx = (int32_t)((int64_t)x * w / W);
            memcpy(out + ((size_t)y * W + x) * bpp, pixels + ((size_t)sy * w + sx) * bpp, (size_t)bpp);
        }
    }
    img_build_mips(out, W, H, bpp, 0);
    *nw = W;
    *nh = H;
    return out;
}

// Leading levels to skip: up to drop, while both sides of the current level exceed 128.
int32_t levels_to_skip(int32_t w, int32_t h, int32_t drop)
{
    int32_t k = 0;
    while (k < drop && w > 128 && h > 128) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        k++;
    }
    return k;
}

int32_t level_side(int32_t side, int32_t level)
{
    int32_t s = side >> level;
    return s < 1 ? 1 : s;
}

// Visits every texel on the edge of a w x h picture: the top and bottom rows, then the
// left and right columns (the corners twice).
template <typename Visit> void walk_border(int32_t w, int32_t h, Visit visit)
{
    for (int32_t x = 0; x < w; x++) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int32_t y = 0; y < h; y++) {
        visit(0, y);
        visit(w - 1, y);
    }
}

// The border colour of an RGB texture: the most frequent colour of level 0's border
// texels in an 8 x 8 x 8 histogram (the first of equal cells wins).
void border_colour(const uint8_t *pixels, int32_t w, int32_t h, uint8_t out[4])
{
    static uint32_t cells[512];
    memset(cells, 0, sizeof cells);
    walk_border(w, h, [&](int32_t x, int32_t y) {
        const uint8_t *p = pixels + ((size_t)y * w + x) * 3;
        cells[(p[0] * 7 / 255) * 64 + (p[1] * 7 / 255) * 8 + p[2] * 7 / 255]++;
    });
    int best = 0;
    for (int i = 1; i < 512; i++)
        if (cells[i] > cells[best]) best = i;
    out[0] = (uint8_t)((best / 64) * 255 / 7);
    out[1] = (uint8_t)(((best / 8) % 8) * 255 / 7);
    out[2] = (uint8_t)((best % 8) * 255 / 7);
    out[3] = 0;
}

// The budget of the load under way (a track's, or start-up's), and the pictures it
// refused.
bool s_budget_open = false;
uint64_t s_budget_bytes = 0, s_budget_used = 0;
const char *s_budget_what = "the track's pictures";
VfsWarnCap s_refused;

void count_against_budget(uint64_t bytes)
{
    if (s_budget_open) s_budget_used += bytes;
}

uint32_t remember_texture(uint32_t id, const char *name, char *text, uint32_t memory_before,
                          uint32_t held = 0)
{
    count_against_budget(tex_memory - memory_before);
    count_against_budget(held);
    TextureEntry e;
    e.id = id;
    e.generation = tex_generation;
    e.bytes = tex_memory - memory_before;
    e.held = held;
    e.text = text;
    e.name = mem_strdup_or_die(name);
    if (!grow_append(&s_textures, &e)) {  // works, but is never found or collected
        free(e.name);
        free(e.text);
    }
    return id;
}

void warn_pow2(const char *name, int32_t w, int32_t h)
{
    if (!is_pow2(w) || !is_pow2(h)) con_printf("Warning: Non power of 2 texture '%.950s'", name);
}

void anim_free(TextureAnim *a) { img_seq_free(&a->seq); }

// Outside a track load every refusal is said.
void refused(void)
{
    if (!s_budget_open) vfs_warn_end(&s_refused, "pictures");
}

void say_too_large(const char *name, int32_t w, int32_t h)
{
    vfs_warn(&s_refused, "Picture '%.900s' is %d x %d: larger than %d on a side, not loaded", name, (int)w,
             (int)h, (int)tex_side_limit());
    refused();
}

// What the open budget leaves (hits of a later generation are charged unasked, so the
// total may already be past it).
uint64_t budget_left(void) { return s_budget_used < s_budget_bytes ? s_budget_bytes - s_budget_used : 0; }

void say_over_budget(const char *name)
{
    vfs_warn(&s_refused,
             "Picture '%.900s' not loaded: %.200s would take more than %u MB of "
             "texture memory",
             name, s_budget_what, (unsigned)(s_budget_bytes >> 20));
}

// false (said) when `bytes` more would take the open budget past its end.
bool budget_allows(const char *name, uint64_t bytes)
{
    if (!s_budget_open || bytes <= budget_left()) return true;
    say_over_budget(name);
    return false;
}

// false (said) when the picture may not be decoded: a side above the limit, or a chain
// that would take the open budget past its end. Files whose size the header does not
// tell (".seq", or a file that is no picture) are left to their readers, which hold
// the images of a ".seq" to the same limits (seq_limits).
bool picture_allowed(const char *name, int32_t drop)
{
    int32_t w, h;
    if (!img_probe_size(name, &w, &h) || w < 1 || h < 1) return true;
    const int32_t limit = tex_side_limit();
    if (w > limit || h > limit) {
        say_too_large(name, w, h);
        return false;
    }
    if (!s_budget_open) return true;
    const int32_t W = tex_next_pow2(w), H = tex_next_pow2(h);
    const int32_t skip = levels_to_skip(W, H, drop);
    return budget_allows(name, img_mip_chain_size(level_side(W, skip), level_side(H, skip), 4));
}

// A ".seq" holds every image in memory and uploads one: its images may take what the
// open budget leaves, or outside a budget as much as one track's pictures.
ImgSeqLimits seq_limits(void)
{
    ImgSeqLimits l = {};
    l.side_max = tex_side_limit();
    l.bytes_max = s_budget_open ? budget_left() : TEX_TRACK_BUDGET;
    return l;
}

// An animation read, or refused by seq_limits (said here); its texture, or 0.
uint32_t load_anim(const char *name, const char *magic, VFile *f, int32_t flags)
{
    TextureAnim a = {};
    ImgSeqLimits limits = seq_limits();
    if (!img_read_seq(magic, f, name, &a.seq, &limits)) {
        if (limits.refused == IMG_SEQ_SIDE) {
            vfs_warn(&s_refused,
                     "Picture '%.900s' image %d is %d x %d: larger than %d on a side, "
                     "not loaded",
                     name, (int)limits.image, (int)limits.width, (int)limits.height, (int)limits.side_max);
            refused();
        } else if (limits.refused == IMG_SEQ_BYTES && s_budget_open) {
            say_over_budget(name);
        } else if (limits.refused == IMG_SEQ_BYTES) {
            vfs_warn(&s_refused,
                     "Picture '%.900s' not loaded: its images would take more than "
                     "%u MB",
                     name, (unsigned)(limits.bytes_max >> 20));
            refused();
        }
        return 0;
    }
    // A gzip file refused as broken (its line named it) gives no animation.
    if (vfs_broken(f)) {
        img_seq_free(&a.seq);
        return 0;
    }
    const ImgSeqImage &first = a.seq.images[a.seq.frames[0]];
    const uint64_t held = img_seq_bytes(&a.seq);
    const uint64_t upload = img_mip_chain_size(first.width, first.height, first.bytes_per_pixel);
    if (!budget_allows(name, held + upload)) {
        img_seq_free(&a.seq);
        return 0;
    }
    uint32_t before = tex_memory;
    a.id = tex_create(first.pixels, first.width, first.height, first.bytes_per_pixel, flags);
    a.shown = a.seq.frames[0];
    warn_pow2(name, first.width, first.height);
    if (!grow_append(&s_anims, &a)) anim_free(&a);
    return remember_texture(a.id, name, nullptr, before, (uint32_t)held);
}

// The texture and image caches open a picture the same way; these are their shared steps.

// The name without a leading "!", which keeps full detail (drop 0) where the name would
// otherwise lose tex_detail levels.
const char *picture_name(const char *name, int32_t *drop)
{
    *drop = tex_detail;
    if (name[0] == '!') {
        *drop = 0;
        name++;
    }
    return name;
}

// A hit of an older generation is in use again: its bytes count against this load's
// budget as a fresh load's would (a texture's also in the texture memory, which the
// track change zeroed, and an animation's with the images it holds).
void take_again(TextureEntry *e)
{
    tex_memory += e->bytes;
    count_against_budget(e->bytes + (uint64_t)e->held);
}

void take_again(ImageEntry *e) { count_against_budget(e->bytes); }

// The cached entry of `name`, or null; a hit of an older generation joins this one.
template <typename Entry> Entry *cache_take(GrowArray *a, const char *name)
{
    Entry *e = cache_find<Entry>(a, name);
    if (e && stale(e->generation)) {
        take_again(e);
        e->generation = tex_generation;
    }
    return e;
}

enum PictureFormat { PICTURE_NONE, PICTURE_DELTA, PICTURE_PPM, PICTURE_PNG, PICTURE_SEQ };

// Where the two caches read a picture file differently. The texture cache takes
// ".seq" animations and the PNG's text, and tries as PNG a delta or PPM file that does
// not decode; the image cache reads as PNG whatever is not delta or PPM, a file without
// a first token included.
struct PictureReading {
    bool seq;               // "ANIM..." comes back open as PICTURE_SEQ; else it is tried as PNG
    bool png_text;          // the PNG's image text comes back
    bool png_if_no_token;   // a file without a first token is tried as PNG; else not read
    bool png_if_undecoded;  // a delta or PPM file that fails to decode is tried as PNG
};
constexpr PictureReading TEXTURE_READING = {
    .seq = true, .png_text = true, .png_if_no_token = false, .png_if_undecoded = true
};
constexpr PictureReading IMAGE_READING = {
    .seq = false, .png_text = false, .png_if_no_token = true, .png_if_undecoded = false
};

// A picture file decoded to a mip chain (the caller's to free, with the text), or for
// PICTURE_SEQ the file left open after its first token for the animation reader.
struct Picture {
    uint8_t *pixels;
    int32_t width, height, bytes_per_pixel;
    char *text;
    VFile *seq_file;
    char token[16];
};

// Reads a picture file by its first token: "Z7" / "Z6" delta (4 or 3 bytes per pixel),
// "P3" / "P6" PPM, "ANIM..." (an animation) as `how` says, else PNG. PICTURE_NONE when the picture is
// refused (said by picture_allowed), cannot be opened (said at the debug level) or not read.
PictureFormat read_picture(const char *name, int32_t drop, const PictureReading &how, Picture *pic)
{
    *pic = {};
    if (!picture_allowed(name, drop)) return PICTURE_NONE;
    VFile *f = vfs_open(name, "rb");
    if (!f) {
        if (asset_debug_level > 0) con_printf("Can't open texture \"%.900s\"", name);
        return PICTURE_NONE;
    }
    char *token = pic->token;
    const bool has_token = vfs_scanf(f, "%15s", token) == 1;
    if (!has_token && !how.png_if_no_token) {
        // Nothing but blanks (an empty ".seq", say): whatever shows it stays hidden.
        vfs_warn(&s_refused, "Picture '%.900s' is empty, not loaded", name);
        refused();
        vfs_close(f);
        return PICTURE_NONE;
    }
    PictureFormat format = PICTURE_PNG;
    int ok = 0;
    if (has_token && (strcmp(token, "Z7") == 0 || strcmp(token, "Z6") == 0)) {
        format = PICTURE_DELTA;
        pic->bytes_per_pixel = token[1] == '7' ? 4 : 3;
        ok = img_read_delta(token, f, &pic->pixels, &pic->width, &pic->height, pic->bytes_per_pixel);
    } else if (has_token && (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0)) {
        format = PICTURE_PPM;
        pic->bytes_per_pixel = 3;
        ok = img_read_ppm(token, f, &pic->pixels, &pic->width, &pic->height);
    } else if (has_token && how.seq && strncmp(token, "ANIM", 4) == 0) {
        // Any "ANIM" header goes to the animation reader, which says why it refuses
        // one it does not read; as a PNG it would fail unsaid.
        pic->seq_file = f;
        return PICTURE_SEQ;
    }
    // A gzip file refused as broken (its line named it) gives no picture.
    const int broken = vfs_broken(f);
    vfs_close(f);
    if (broken) {
        free(pic->pixels);
        pic->pixels = nullptr;
        return PICTURE_NONE;
    }
    if (format != PICTURE_PNG) {
        if (ok) return format;
        if (!how.png_if_undecoded) return PICTURE_NONE;
    }
    if (!img_read_png(name, &pic->pixels, &pic->width, &pic->height, &pic->bytes_per_pixel,
                      how.png_text ? &pic->text : nullptr))
        return PICTURE_NONE;
    return PICTURE_PNG;
}

// Wrapping from the name: "-hrepeat." across, "-vrepeat." down, "-repeat." both.
int32_t wrap_flags(const char *name)
{
    int32_t flags = 0;
    if (strstr(name, "-hrepeat.")) flags |= TEX_REPEAT_S;
    if (strstr(name, "-vrepeat.")) flags |= TEX_REPEAT_T;
    if (strstr(name, "-repeat.")) flags |= TEX_REPEAT_S | TEX_REPEAT_T;
    return flags;
}

// A PNG texture is compressed when its text asks ("[compress]"), unless the "Compress
// Textures" choice is No; on Always every PNG texture is.
int32_t png_compress_flags(int32_t flags, const char *text)
{
    if (text && strstr(text, "[compress]")) flags |= TEX_COMPRESS;
    if (tex_compress_mode == TEX_COMPRESS_NO)
        flags &= ~TEX_COMPRESS;
    else if (tex_compress_mode == TEX_COMPRESS_ALWAYS)
        flags |= TEX_COMPRESS;
    return flags;
}

// An RGB chain widened to RGBA with alpha 255 over every level (the RGB chain is freed).
uint8_t *widen_to_rgba(uint8_t *pixels, int32_t w, int32_t h)
{
    size_t texels = img_mip_chain_size(w, h, 3) / 3;
    uint8_t *wide = (uint8_t *)mem_alloc_or_die(texels * 4);
    for (size_t i = 0; i < texels; i++) {
        memcpy(wide + i * 4, pixels + i * 3, 3);
        wide[i * 4 + 3] = 255;
    }
    free(pixels);
    return wide;
}

}  // namespace

int32_t tex_side_limit(void)
{
    const int32_t driver = gl_caps.max_texture_size;
    return driver > 0 && driver < TEX_SIDE_MAX ? driver : TEX_SIDE_MAX;
}

void tex_budget_begin(uint32_t bytes, const char *what)
{
    s_budget_open = true;
    s_budget_bytes = bytes;
    s_budget_used = 0;
    s_budget_what = what;
}

void tex_budget_end(void)
{
    vfs_warn_end(&s_refused, s_budget_what);
    s_budget_open = false;
    s_budget_used = 0;
}

int tex_picture_allowed(const char *name) { return picture_allowed(name, 0) ? 1 : 0; }

void tex_budget_charge(uint64_t bytes) { count_against_budget(bytes); }

uint32_t tex_budget_used(void) { return s_budget_open ? (uint32_t)s_budget_used : 0; }

int32_t tex_next_pow2(int32_t n)
{
    int32_t p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

uint32_t tex_create(const uint8_t *pixels, int32_t width, int32_t height, int32_t bpp, int32_t flags)
{
    int32_t compress = (flags & TEX_COMPRESS) && gl_caps.version_major > 1;
    GpuTextureParams params = {};
    params.repeat_s = (flags & TEX_REPEAT_S) != 0;
    params.repeat_t = (flags & TEX_REPEAT_T) != 0;
    if (bpp == 3) border_colour(pixels, width, height, params.border);
    uint32_t id = gpu->texture_create(&params);
    for (int32_t level = 0;; level++) {
        int32_t lw = level_side(width, level), lh = level_side(height, level);
        size_t at = img_mip_level_offset(width, height, bpp, level);
        tex_memory += gpu->texture_level(level, lw, lh, bpp, compress, pixels + at);
        if (lw == 1 && lh == 1) break;
    }
    gpu->texture_unbind();
    return id;
}

uint32_t tex_create_plain(const uint8_t *pixels, int32_t width, int32_t height, int32_t bpp)
{
    return tex_create(pixels, width, height, bpp, 0);
}

uint32_t tex_create_pow2(const uint8_t *pixels, int32_t width, int32_t height, int32_t bpp, int32_t drop,
                         int32_t flags)
{
    uint8_t *scaled = nullptr;
    if (!is_pow2(width) || !is_pow2(height)) {
        scaled = rescale_pow2(pixels, width, height, bpp, &width, &height);
        pixels = scaled;
    }
    int32_t skip = levels_to_skip(width, height, drop);
    const uint8_t *start = pixels + img_mip_level_offset(width, height, bpp, skip);
    uint32_t id = tex_create(start, level_side(width, skip), level_side(height, skip), bpp, flags);
    free(scaled);
    return id;
}

uint8_t *img_pow2_rescale(uint8_t *pixels, int32_t *width, int32_t *height, int32_t bpp, int32_t drop)
{
    int32_t w = *width, h = *height;
    int32_t skip = levels_to_skip(w, h, drop);
    const uint8_t *start = pixels + img_mip_level_offset(w, h, bpp, skip);
    int32_t lw = level_side(w, skip), lh = level_side(h, skip);
    uint8_t *out;
    if (!is_pow2(lw) || !is_pow2(lh)) {
        out = rescale_pow2(start, lw, lh, bpp, &lw, &lh);
    } else if (skip > 0) {
        size_t bytes = img_mip_chain_size(lw, lh, bpp);
        out = (uint8_t *)mem_alloc_or_die(bytes);
        memcpy(out, start, bytes);
    } else {
        return pixels;
    }
    free(pixels);
    *width = lw;
    *height = lh;
    return out;
}

uint32_t tex_load(const char *name)
{
    if (!name) return 0;
    caches_init();
    int32_t drop;
    name = picture_name(name, &drop);
    if (TextureEntry *e = cache_take<TextureEntry>(&s_textures, name)) return e->id;
    Picture pic;
    const PictureFormat format = read_picture(name, drop, TEXTURE_READING, &pic);
    if (format == PICTURE_NONE) return 0;
    int32_t flags = wrap_flags(name);
    if (format == PICTURE_SEQ) {
        const uint32_t id = load_anim(name, pic.token, pic.seq_file, flags);
        vfs_close(pic.seq_file);
        return id;
    }
    if (format == PICTURE_PNG) flags = png_compress_flags(flags, pic.text);
    uint32_t before = tex_memory;
    uint32_t id = tex_create_pow2(pic.pixels, pic.width, pic.height, pic.bytes_per_pixel, drop, flags);
    free(pic.pixels);
    warn_pow2(name, pic.width, pic.height);
    return remember_texture(id, name, pic.text, before);
}

int img_load_cached(const char *name, uint8_t **out_pixels, int32_t *out_w, int32_t *out_h)
{
    if (!name) return 0;
    caches_init();
    int32_t drop;
    name = picture_name(name, &drop);
    if (ImageEntry *e = cache_take<ImageEntry>(&s_images, name)) {
        *out_pixels = e->pixels;
        *out_w = e->width;
        *out_h = e->height;
        return 1;
    }
    Picture pic;
    if (read_picture(name, drop, IMAGE_READING, &pic) == PICTURE_NONE) return 0;
    int32_t w = pic.width, h = pic.height;
    uint8_t *pixels = img_pow2_rescale(pic.pixels, &w, &h, pic.bytes_per_pixel, drop);
    if (pic.bytes_per_pixel == 3) pixels = widen_to_rgba(pixels, w, h);
    ImageEntry e;
    e.width = w;
    e.height = h;
    e.bytes_per_pixel = 4;
    e.pixels = pixels;
    e.generation = tex_generation;
    // The whole chain stays in memory, and a later track that uses the image is charged
    // the same again.
    e.bytes = (uint32_t)img_mip_chain_size(w, h, 4);
    count_against_budget(e.bytes);
    e.name = mem_strdup_or_die(name);
    if (!grow_append(&s_images, &e)) {
        // Not kept: the caller's pointer must stay valid, so the chain leaks rather
        // than dangles. Only happens when memory is already gone.
        free(e.name);
    }
    *out_pixels = pixels;
    *out_w = w;
    *out_h = h;
    return 1;
}

TexHooks tex_hooks;

uint32_t tex_create_number_plate(const char *text, int32_t width, int32_t height, const uint8_t fg[3],
                                 const uint8_t bg[3])
{
    size_t bytes = img_mip_chain_size(width, height, 4);
    uint8_t *pixels = (uint8_t *)mem_alloc_or_die(bytes);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        uint8_t *p = pixels + i * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    }
    if (tex_hooks.plate_digits) tex_hooks.plate_digits(pixels, width, height, 1.0f, 1.0f, 1.0f, 1.0f, text);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        uint8_t *p = pixels + i * 4;
        for (int c = 0; c < 3; c++) p[c] = (uint8_t)(bg[c] + (fg[c] - bg[c]) * p[c] / 255);
    }
    img_build_mips(pixels, width, height, 4, 0);
    // Transparent white edges in every level keep the clamped plate from smearing
    // its colour beyond its rectangle.
    for (int32_t level = 0;; level++) {
        int32_t lw = level_side(width, level), lh = level_side(height, level);
        if (lw < 2 || lh < 2) break;
        uint8_t *l = pixels + img_mip_level_offset(width, height, 4, level);
        walk_border(lw, lh, [&](int32_t x, int32_t y) {
            uint8_t *p = l + ((size_t)y * lw + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = 0;
        });
    }
    caches_init();
    const uint32_t before = tex_memory;
    uint32_t id = tex_create(pixels, width, height, 4, 0);
    free(pixels);
    // Without a record the plate still shows; only its bytes stay counted.
    const PlateEntry plate = { id, tex_memory - before };
    grow_append(&s_plates, &plate);
    return id;
}

void tex_free_number_plate(uint32_t id)
{
    if (!id) return;
    gpu->texture_delete(id);
    for (int32_t i = 0; s_made && i < s_plates.count; i++) {
        const PlateEntry *p = grow_item<PlateEntry>(&s_plates, i);
        if (p->id != id) continue;
        tex_memory = tex_memory >= p->bytes ? tex_memory - p->bytes : 0;
        grow_remove(&s_plates, i);
        return;
    }
}

// The cache entry of a texture id, or null.
static TextureEntry *find_texture(uint32_t id)
{
    for (int32_t i = 0; s_made && i < s_textures.count; i++) {
        TextureEntry *e = grow_item<TextureEntry>(&s_textures, i);
        if (e->id == id) return e;
    }
    return nullptr;
}

const char *tex_name(uint32_t id)
{
    TextureEntry *e = find_texture(id);
    return e ? e->name : nullptr;
}

const char *tex_text(uint32_t id)
{
    TextureEntry *e = find_texture(id);
    return e ? e->text : nullptr;
}

const char *img_name(const uint8_t *pixels)
{
    for (int32_t i = 0; s_made && i < s_images.count; i++) {
        ImageEntry *e = grow_item<ImageEntry>(&s_images, i);
        if (e->pixels == pixels) return e->name;
    }
    return nullptr;
}

void tex_anim_start(uint32_t id, int32_t tick)
{
    for (int32_t i = 0; s_made && i < s_anims.count; i++) {
        TextureAnim *a = grow_item<TextureAnim>(&s_anims, i);
        if (a->id == id) {
            a->stopped = 0;
            a->start_tick = tick;
            return;
        }
    }
}

void tex_anim_stop(uint32_t id)
{
    for (int32_t i = 0; s_made && i < s_anims.count; i++) {
        TextureAnim *a = grow_item<TextureAnim>(&s_anims, i);
        if (a->id == id) {
            a->stopped = 1;
            return;
        }
    }
}

void tex_anim_update(int32_t tick)
{
    if (tick < 0 || !s_made) return;
    for (int32_t i = 0; i < s_anims.count; i++) {
        TextureAnim *a = grow_item<TextureAnim>(&s_anims, i);
        if (a->stopped) continue;
        int32_t since = tick - a->start_tick;
        int32_t frame = (since > 0 ? since : 0) / a->seq.frame_ticks;
        if (a->seq.loop)
            frame %= a->seq.frame_count;
        else if (frame >= a->seq.frame_count)
            frame = a->seq.frame_count - 1;
        int32_t image = a->seq.frames[frame];
        if (image == a->shown) continue;
        const ImgSeqImage &im = a->seq.images[image];
        for (int32_t level = 0;; level++) {
            int32_t lw = level_side(im.width, level), lh = level_side(im.height, level);
            gpu->texture_sub_level(a->id, level, lw, lh, im.bytes_per_pixel,
                                   im.pixels +
                                       img_mip_level_offset(im.width, im.height, im.bytes_per_pixel, level));
            if (lw == 1 && lh == 1) break;
        }
        a->shown = image;
    }
}

void tex_collect_garbage(void)
{
    if (!s_made) return;
    for (int32_t i = s_textures.count - 1; i >= 0; i--) {
        TextureEntry *e = grow_item<TextureEntry>(&s_textures, i);
        if (!stale(e->generation)) continue;
        if (asset_debug_level > 0) con_printf("deleting tid %d (%.900s)", (int)e->id, e->name);
        gpu->texture_delete(e->id);
        free(e->text);
        free(e->name);
        grow_remove(&s_textures, i);
    }
    for (int32_t i = s_images.count - 1; i >= 0; i--) {
        ImageEntry *e = grow_item<ImageEntry>(&s_images, i);
        if (!stale(e->generation)) continue;
        if (asset_debug_level > 0) con_printf("deleting image %.900s", e->name);
        free(e->pixels);
        free(e->name);
        grow_remove(&s_images, i);
    }
    for (int32_t i = s_anims.count - 1; i >= 0; i--) {
        TextureAnim *a = grow_item<TextureAnim>(&s_anims, i);
        if (tex_name(a->id)) continue;
        if (asset_debug_level > 0) con_printf("deleting anim %d for tid %d", (int)i, (int)a->id);
        anim_free(a);
        grow_remove(&s_anims, i);
    }
}
