// Fuzz target: every picture reader over one input file (PNG, 16-bit PNG, PPM/PGM,
// "Z6"/"Z7", RGBA loading, ".seq", and the sides read from a header). Each must refuse garbage without a crash or leak.
#include "fuzz_home.h"

#include "data/image.h"
#include "data/vfs.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static std::string s_file;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    s_file = fuzz_make_home() + "/in.img";
    return 0;
}

static VFile *open_after_magic(char *magic)
{
    VFile *f = vfs_open("@in.img", "rb");
    if (f && vfs_scanf(f, "%15s", magic) != 1) magic[0] = 0;
    return f;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write_file(s_file, data, size);

    uint8_t *p;
    uint16_t *s;
    int32_t w, h, bpp;
    char *text;
    if (img_read_png("@in.img", &p, &w, &h, &bpp, &text)) {
        free(p);
        free(text);
    }
    // The sides a header gives are the sides its reader delivers.
    int32_t pw = 0, ph = 0;
    const int probed = img_probe_size("@in.img", &pw, &ph);
    if (img_read_png_gray16("@in.img", &s, &w, &h)) {
        free(s);
        if (!probed || pw != w || ph != h) abort();
    }
    if (img_load_rgba("@in.img", &p, &w, &h)) free(p);
    VFile *f = vfs_open("@in.img", "rb");
    if (f) {
        if (img_read_ppm_or_delta(f, &p, &w, &h)) {
            free(p);
            if (!probed || pw != w || ph != h) abort();
        }
        vfs_close(f);
    }
    f = vfs_open("@in.img", "rb");
    if (f) {
        if (img_read_pgm(f, &p, &w, &h)) free(p);
        vfs_close(f);
    }
    char magic[16];
    f = open_after_magic(magic);
    if (f) {
        if (img_read_delta(magic, f, &p, &w, &h, 4)) free(p);
        vfs_close(f);
    }
    f = open_after_magic(magic);
    if (f) {
        // The texture cache's limits: the side limit and a track's budget.
        ImgSeq seq;
        ImgSeqLimits limits = { 4096, uint64_t(256) << 20, 0, 0, 0, 0 };
        if (img_read_seq(magic, f, "@in.img", &seq, &limits)) {
            if (img_seq_bytes(&seq) > limits.bytes_max) abort();
            img_seq_free(&seq);
        }
        vfs_close(f);
    }
    return 0;
}
