// PPM/PGM (against ImageMagick), the "Z6"/"Z7" delta format, ".seq" animations and
// RGBA loading.
#include "image_fixture.h"
#include "util/con.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes small pictures and animations into a temporary data folder, reads them back through the
// image readers and compares sizes, pixels, messages and leftovers. Expected pixels come from
// ImageMagick, from bytes worked out by hand, or from a small encoder that mirrors the delta
// decoder. A successful read returns 1 and hands over a buffer the test releases with free, or a
// sequence released with img_seq_free; a refusal returns 0 and nothing is released. The animation
// tests build on the delta encoder too, so a change to its prediction reaches them as well.
class ImagePnm : public ImageEnv {};

// PPM through its reader (magic read first, as the callers do).
static int read_ppm(const char *name, uint8_t **p, int32_t *w, int32_t *h)
{
    // A file that can't be opened and a file the reader refuses both give 0, so a test expecting 0
    // has to put the file in place first. The reader leaves the file open on success and on
    // failure; closing it is done here.
    VFile *f = vfs_open(name, "rb");
    if (!f) return 0;
    const int ok = img_read_ppm_or_delta(f, p, w, h);
    vfs_close(f);
    return ok;
}

// The grey counterpart of read_ppm, with the same results. Its pixels are one byte a texel instead
// of three, so a caller sizes its comparison accordingly.
static int read_pgm(const char *name, uint8_t **p, int32_t *w, int32_t *h)
{
    VFile *f = vfs_open(name, "rb");
    if (!f) return 0;
    const int ok = img_read_pgm(f, p, w, h);
    vfs_close(f);
    return ok;
}

TEST_F(ImagePnm, AllFourKindsReadAsImageMagickWritesThem)
{
    const std::string src = raw_rgba("src.rgba", 6, 5, test_rgba(6, 5));
    struct {
        const char *file, *options, *magic;
        // Chooses the reader, the raw format asked of ImageMagick and the expected size together,
        // so the three can't disagree.
        int grey;
    } kinds[] = {
        { "plain.ppm", "-alpha off -compress none", "P3", 0 },
        { "raw.ppm", "-alpha off", "P6", 0 },
        { "plain.pgm", "-alpha off -colorspace Gray -compress none", "P2", 1 },
        { "raw.pgm", "-alpha off -colorspace Gray", "P5", 1 },
        // Maximum value 65535: two bytes per raw sample, never read as one.
        { "raw16.ppm", "-alpha off -depth 16", "P6", 0 },
        { "raw16.pgm", "-alpha off -colorspace Gray -depth 16", "P5", 1 },
    };
    for (auto &k : kinds) {
        SCOPED_TRACE(k.file);
        convert("-size 6x5 -depth 8 rgba:" + src + " " + k.options + " " + data + "/" + k.file);
        // Proves that the options made the intended kind: without it a plain case could quietly
        // test the raw reader twice.
        EXPECT_EQ(read_file(data + "/" + k.file).substr(0, 2), k.magic);
        std::string want = reference(data + "/" + k.file, k.grey ? "gray" : "rgb");
        if (strstr(k.file, "16")) {
            // Reduced by v * 255 / 65535 (truncating): compare with the 16-bit reading.
            const std::string wide = reference(data + "/" + k.file, k.grey ? "gray" : "rgb", "16");
            // The reference holds the low byte of each sample first. The casts to uint8_t keep a
            // byte above 127 from extending its sign into the sum. Truncation shows near the top:
            // 65534 * 255 / 65535 gives 254, where rounding would give 255.
            for (size_t i = 0; i < want.size(); i++) {
                const unsigned v = (uint8_t)wide[2 * i] | (uint8_t)wide[2 * i + 1] << 8;
                want[i] = (char)(v * 255 / 65535);
            }
        }
        uint8_t *p;
        int32_t w, h;
        const std::string name = std::string("@") + k.file;
        ASSERT_EQ(k.grey ? read_pgm(name.c_str(), &p, &w, &h) : read_ppm(name.c_str(), &p, &w, &h), 1);
        EXPECT_EQ(w, 6);
        EXPECT_EQ(h, 5);
        // 6 x 5 is 30 texels, so 30 grey bytes or 90 colour bytes. The check comes first because
        // the comparison below takes its length from the reference and would pass on an empty one.
        ASSERT_EQ(want.size(), (size_t)(k.grey ? 30 : 90));
        EXPECT_EQ(memcmp(p, want.data(), want.size()), 0);
        free(p);
    }
}

TEST_F(ImagePnm, HeadersAndBodiesAreChecked)
{
    // Maximum 15 scales 15 to 255 and 7 to 119; comment lines may stand before fields.
    put(data, "max15.ppm", "P3\n# made by hand\n2 1\n#c\n15\n15 7 0  # trailing\n0 0 15\n");
    uint8_t *p;
    int32_t w, h;
    ASSERT_EQ(read_ppm("@max15.ppm", &p, &w, &h), 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{ 255, 119, 0, 0, 0, 255 }));
    free(p);
    // The two samples are 100 and 50 of a maximum of 100: 100 becomes 255, and 50 * 255 / 100 =
    // 127.5 is cut to 127.
    put(data, "max100.pgm", "P5 2 1 100\n\x64\x32");
    ASSERT_EQ(read_pgm("@max100.pgm", &p, &w, &h), 1);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 2), (std::vector<uint8_t>{ 255, 127 }));
    free(p);

    // Entries aimed at the maximum or the magic carry a full body, so a short body can't be what
    // refuses them: 70000 comes with six bytes, enough for two a sample. The short ones lack one
    // byte or one number: 2 x 2 RGB needs 12 bytes and gets 11. Body bytes start at 01 because a
    // string built from a bare literal ends at its first zero byte.
    const std::pair<const char *, std::string> bad[] = {
        { "zero.ppm", "P6 0 4 255\n" },
        { "negative.ppm", "P6 -3 4 255\n" },
        { "huge.ppm", "P6 100000 100000 255\n" },
        { "wide.ppm", "P6 16385 1 255\n" },
        { "maxzero.ppm", "P6 1 1 0\n\x01\x02\x03" },
        { "max70000.ppm", "P6 1 1 70000\n\x01\x02\x03\x04\x05\x06" },
        { "short.ppm", "P6 2 2 255\n" + std::string(11, 'x') },
        { "short16.ppm", "P6 1 1 65535\n\x01\x02\x03\x04\x05" },
        { "plainshort.ppm", "P3 1 1 255\n1 2" },
        { "missing.ppm", "P3 2" },
        { "magic.ppm", "P7 1 1 255\n\x01\x02\x03" },
        { "text.ppm", "hello" },
    };
    for (auto &[name, bytes] : bad) {
        put(data, name, bytes);
        EXPECT_EQ(read_ppm(("@" + std::string(name)).c_str(), &p, &w, &h), 0) << name;
    }
    // 3 x 3 needs nine bytes and eight are there. The next file has a whole P6 body, so it is the
    // colour magic that the grey reader turns down.
    put(data, "short.pgm", "P5 3 3 255\n12345678");
    EXPECT_EQ(read_pgm("@short.pgm", &p, &w, &h), 0);
    put(data, "ppm.pgm", "P6 1 1 255\n123");
    EXPECT_EQ(read_pgm("@ppm.pgm", &p, &w, &h), 0);
}

// Encodes pixels (k channels) in the delta format.
static std::string encode_delta(const char *magic, int w, int h, int k, const std::vector<uint8_t> &px)
{
    // One newline ends the header and the residuals start at the very next byte. They are raw, so
    // a residual may itself have the value of a space or newline, and a reader must not skip white
    // space there.
    std::string out = std::string(magic) + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < k; c++) {
                // Returns int so that the sums and differences below can leave 0 to 255 without
                // wrapping.
                auto at = [&](int xx, int yy) { return (int)px[(yy * w + xx) * k + c]; };
                int pred;
                // The prediction uses only texels already written, which a decoder going in the
                // same order has too. Away from the edges it is above + left - corner, clamped:
                // 200 + 100 - 20 = 280 becomes 255. The decoder must clamp alike, or the error
                // spreads to later texels.
                if (x == 0 && y == 0)
                    pred = 0;
                else if (y == 0)
                    pred = at(x - 1, y);
                else if (x == 0)
                    pred = at(x, y - 1);
                else
                    pred = std::min(255, std::max(0, at(x, y - 1) + at(x - 1, y) - at(x - 1, y - 1)));
                // The difference is kept modulo 256 and the decoder's byte addition undoes it:
                // value 10 with prediction 255 gives -245, stored as 11, and 255 + 11 = 266 wraps
                // back to 10.
                out += (char)(uint8_t)(at(x, y) - pred);
            }
    return out;
}

TEST_F(ImagePnm, DeltaFormatDecodesPredictedResiduals)
{
    // A uniform image is its colour as the first residuals, then zeros.
    std::string uni = "Z6\n3 2\n";
    // 3 x 2 texels of three bytes make 18 residuals: the colour, then 15 zeros. The lengths are
    // given because the zeros would otherwise end the string.
    uni += std::string("\x10\x20\x30", 3) + std::string(15, '\0');
    put(data, "uniform.z6", uni);
    uint8_t *p;
    int32_t w, h;
    ASSERT_EQ(read_ppm("@uniform.z6", &p, &w, &h), 1);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(std::vector<uint8_t>(p + i * 3, p + i * 3 + 3), (std::vector<uint8_t>{ 0x10, 0x20, 0x30 }));
    free(p);

    // Any picture survives encode and decode; "Z7" read with 3 bytes drops alpha,
    // "Z6" read with 4 gets alpha 255.
    const std::vector<uint8_t> rgba = test_rgba(9, 7);
    std::vector<uint8_t> rgb;
    // Drops the fourth byte of each texel. The result is both the source of the Z6 file and what
    // the Z7 file must give when read with three bytes.
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    put(data, "pic.z7", encode_delta("Z7", 9, 7, 4, rgba));
    put(data, "pic.z6", encode_delta("Z6", 9, 7, 3, rgb));
    struct {
        const char *name;
        int bpp;
        const std::vector<uint8_t> &want;
    } reads[] = {
        { "@pic.z7", 4, rgba },
        { "@pic.z7", 3, rgb },
        { "@pic.z6", 3, rgb },
    };
    for (auto &r : reads) {
        VFile *f = vfs_open(r.name, "rb");
        char magic[16];
        // img_read_delta takes the magic as an argument and goes on from the size, so the word has
        // to be consumed first. The width 15 leaves room for the final zero.
        ASSERT_EQ(vfs_scanf(f, "%15s", magic), 1);
        ASSERT_EQ(img_read_delta(magic, f, &p, &w, &h, r.bpp), 1) << r.name;
        vfs_close(f);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 63 * r.bpp), r.want) << r.name << " " << r.bpp;
        // The buffer holds the smaller levels behind level 0. Rebuilding them in a copy overwrites
        // all but level 0, so the comparison fails if the reader left them out or made them
        // differently.
        std::vector<uint8_t> chain(p, p + img_mip_chain_size(9, 7, r.bpp));
        img_build_mips(chain.data(), 9, 7, r.bpp, 0);
        EXPECT_EQ(memcmp(chain.data(), p, chain.size()), 0);
        free(p);
    }
    ASSERT_EQ(img_load_rgba("@pic.z6", &p, &w, &h), 1);
    for (int i = 0; i < 63; i++) {
        EXPECT_EQ(memcmp(p + i * 4, rgb.data() + i * 3, 3), 0);
        EXPECT_EQ(p[i * 4 + 3], 255);
    }
    free(p);

    // A body cut short fails instead of inventing residuals.
    std::string cut = encode_delta("Z6", 9, 7, 3, rgb);
    // One byte of the 189 residuals is missing, the smallest cut there is.
    put(data, "cut.z6", cut.substr(0, cut.size() - 1));
    EXPECT_EQ(read_ppm("@cut.z6", &p, &w, &h), 0);
    put(data, "nosize.z6", "Z6\n");
    EXPECT_EQ(read_ppm("@nosize.z6", &p, &w, &h), 0);
}

TEST_F(ImagePnm, LoadRgbaWidensAnRgbPng)
{
    convert("-size 4x2 xc:#336699 -define png:color-type=2 " + data + "/rgb.png");
    uint8_t *p;
    int32_t w, h;
    ASSERT_EQ(img_load_rgba("@rgb.png", &p, &w, &h), 1);
    // The chain is counted in texels: 8 + 2 + 1 = 11. With a single colour the averages equal it,
    // so one expected value serves all levels.
    const size_t n = img_mip_chain_size(4, 2, 4) / 4;
    for (size_t i = 0; i < n; i++)
        EXPECT_EQ(std::vector<uint8_t>(p + i * 4, p + i * 4 + 4),
                  (std::vector<uint8_t>{ 0x33, 0x66, 0x99, 255 }));
    free(p);
    // The bytes are a complete P6 picture of one texel, yet the loader must refuse it under this
    // name.
    put(data, "other.txt", "P6 1 1 255\nabc");
    EXPECT_EQ(img_load_rgba("@other.txt", &p, &w, &h), 0);
}

class ImageSeq : public ImageEnv {
protected:
    // Reads the magic and passes the rest to img_read_seq, with the caller's limits or, without
    // any, a set wide enough for the tests' small images.
    int read(const std::string &name, ImgSeq *seq, ImgSeqLimits *limits = nullptr)
    {
        ImgSeqLimits open = { IMG_MAX_SIDE, UINT64_MAX, 0, 0, 0, 0 };
        VFile *f = vfs_open(("@" + name).c_str(), "rb");
        if (!f) return 0;
        // Starts empty so that a file without a single word passes on an empty magic instead of
        // stray bytes.
        char magic[16] = "";
        vfs_scanf(f, "%15s", magic);
        const int ok = img_read_seq(magic, f, ("@" + name).c_str(), seq, limits ? limits : &open);
        vfs_close(f);
        return ok;
    }
};

TEST_F(ImageSeq, ReadsInlineAndNamedFrames)
{
    const std::vector<uint8_t> a(2 * 2 * 4, 10), b(2 * 2 * 4, 200);
    put(data, "frame.png", make_png_rgba(2, 2, b, "", ""));
    // The header gives 3 frames, 3 images, 8 ticks and loop 1; the frame table follows, then the
    // images in order. The newline after the first image and the spaces around the PNG name check
    // that the reader skips white space between images and trims the name.
    const std::string seq = "ANIM1\n3 3 8 1\n0 1 2\n" + encode_delta("Z7", 2, 2, 4, a) +
                            "\nPNG   @frame.png  \n" + encode_delta("Z7", 2, 2, 4, b);
    put(data, "anim.seq", seq);
    ImgSeq s;
    ASSERT_EQ(read("anim.seq", &s), 1);
    EXPECT_EQ(s.frame_count, 3);
    EXPECT_EQ(s.image_count, 3);
    EXPECT_EQ(s.frame_ticks, 8);
    EXPECT_EQ(s.loop, 1);
    EXPECT_EQ(std::vector<int32_t>(s.frames, s.frames + 3), (std::vector<int32_t>{ 0, 1, 2 }));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(s.images[i].width, 2);
        EXPECT_EQ(s.images[i].bytes_per_pixel, 4);
        EXPECT_EQ(s.images[i].pixels[0], i == 0 ? 10 : 200);
    }
    img_seq_free(&s);
    EXPECT_EQ(s.images, nullptr);
}

TEST_F(ImageSeq, RefusesBrokenFiles)
{
    const std::vector<uint8_t> a(2 * 2 * 4, 10), big(4 * 2 * 4, 10);
    put(data, "rgb.png", "");
    convert("-size 2x2 xc:red -define png:color-type=2 " + data + "/rgb.png");
    const std::string z = encode_delta("Z7", 2, 2, 4, a);
    // Bodies use spaces where the good file has newlines, as the header fields may be parted by
    // either. Each body is sound up to the fault its message names: index.seq has one image, so
    // its frame 1 asking for image 1 is one too far.
    struct {
        const char *name;
        std::string body;
        const char *message;
    } cases[] = {
        // The header: every refusal names the file.
        { "magic.seq", "ANIM2 1 1 8 0 0 " + z,
          "Unknown animation 'ANIM2' reading .seq '@magic.seq' (ANIM1 is read)" },
        { "bare.seq", "ANIM1",
          "Bad header reading .seq '@bare.seq': it needs four numbers (frames, images, ticks a frame, "
          "loop)" },
        { "nan.seq", "ANIM1 -1 2147483647 nan 1",
          "Bad header reading .seq '@nan.seq': it needs four numbers (frames, images, ticks a frame, loop)" },
        { "header.seq", "ANIM1 0 1 8 0",
          "Bad header reading .seq '@header.seq': 0 frames and 1 images (at least 1 each)" },
        { "negative_count.seq", "ANIM1 -1 2147483647 8 1",
          "Bad header reading .seq '@negative_count.seq': -1 frames and 2147483647 images (at least 1 "
          "each)" },
        { "many.seq", "ANIM1 1 257 8 0 0 " + z,
          "Too many frames or images reading .seq '@many.seq' (1 and 257, at most 65536 and 256)" },
        { "duration.seq", "ANIM1 1 1 0 0 0 " + z,
          "Bad frame duration reading .seq '@duration.seq' (0 ticks)" },
        // The frame table and the images.
        { "index.seq", "ANIM1 2 1 8 0 0 1 " + z,
          "Error reading .seq frame 1 in '@index.seq': image 1, but the images are 0 to 0" },
        { "negative.seq", "ANIM1 1 1 8 0 -1 " + z,
          "Error reading .seq frame 0 in '@negative.seq': image -1, but the images are 0 to 0" },
        { "frames.seq", "ANIM1 2 1 8 0 0 x", "Error reading .seq frame 1 in '@frames.seq': no image number" },
        { "token.seq", "ANIM1 1 1 8 0 0 GIF",
          "Error reading .seq frame 0 in '@token.seq': 'GIF' is no image kind (Z7 or PNG)" },
        { "end.seq", "ANIM1 1 1 8 0 0 ",
          "Error reading .seq frame 0 in '@end.seq': the file ends before the image" },
        { "short.seq", "ANIM1 1 1 8 0 0 " + z.substr(0, z.size() - 3),
          "Error reading .seq frame 0 in '@short.seq': a broken or short Z7 image" },
        { "eof.seq", "ANIM1 1 1 8 0 0 PNG", "EOF while reading .seq '@eof.seq' (image 0)" },
        { "nopng.seq", "ANIM1 1 1 8 0 0 PNG @none.png\n",
          "Can't read @none.png (image 0 of .seq '@nopng.seq')" },
        { "unsafe.seq", "ANIM1 1 1 8 0 0 PNG @../rgb.png\n",
          "Can't read @../rgb.png (image 0 of .seq '@unsafe.seq')" },
        { "size.seq", "ANIM1 2 2 8 0 0 1 " + z + encode_delta("Z7", 4, 2, 4, big),
          "Width/height mismatch reading .seq '@size.seq' (image 1 is 4x2, the first 2x2)" },
        { "depth.seq", "ANIM1 2 2 8 0 0 1 " + z + "PNG @rgb.png\n",
          "Depth mismatch reading .seq '@depth.seq' (image 1 has 3 bytes a pixel, the first 4)" },
    };
    for (auto &k : cases) {
        put(data, k.name, k.body);
        ImgSeq s;
        const int32_t before = message_log.write_index;
        EXPECT_EQ(read(k.name, &s), 0) << k.name;
        // The log is a ring, so the index after its last line is 0 and the expected step is taken
        // modulo its size. A second message for the same fault would move it one further.
        EXPECT_EQ(message_log.write_index, (before + 1) % MESSAGE_LINES) << k.name;  // one line
        EXPECT_STREQ(con_line(0), k.message) << k.name;
        EXPECT_EQ(s.frames, nullptr);
    }
}

// Every image of a ".seq" is held to the limits by its header before it is decoded:
// a side past the limit (a named PNG or an inline "Z7"), or a chain that would take
// the images past the bytes they may hold, ends the reading with the reason and the
// image for the caller to say. The images are capped, and a quit request is answered
// between them.
TEST_F(ImageSeq, ImagesAreHeldToTheLimitsByTheirHeaders)
{
    // 65 is one past the side limit of 64 used below. The 16 x 16 chain is 256 + 64 + 16 + 4 + 1 =
    // 341 texels of four bytes.
    const std::vector<uint8_t> small(16 * 16 * 4, 10), wide(65 * 2 * 4, 10);
    put(data, "wide.png", make_png_rgba(65, 2, wide, "", ""));
    const std::string z = encode_delta("Z7", 16, 16, 4, small);  // a chain of 1364 bytes
    struct {
        const char *name;
        std::string body;
        int32_t refused, image, width;
    } cases[] = {
        { "png.seq", "ANIM1 1 2 8 0 0 " + z + "PNG @wide.png\n", IMG_SEQ_SIDE, 1, 65 },
        // Only the header of the inline image is there: it is refused before its body.
        { "inline.seq", "ANIM1 1 2 8 0 0 " + z + "Z7\n65 2\n", IMG_SEQ_SIDE, 1, 65 },
        { "bytes.seq", "ANIM1 1 3 8 0 0 " + z + z + z, IMG_SEQ_BYTES, 2, 16 },
        { "fits.seq", "ANIM1 1 2 8 0 0 " + z + z, IMG_SEQ_FITS, 0, 0 },
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        put(data, k.name, k.body);
        // Made anew for each case because the reader reports its verdict in it. Two chains take
        // 2728 of the 3000 bytes and a third would need 4092, so bytes.seq stops at image 2.
        ImgSeqLimits limits = { 64, 3000, -1, 0, 0, 0 };
        ImgSeq s;
        const int32_t before = message_log.write_index;
        EXPECT_EQ(read(k.name, &s, &limits), k.refused == IMG_SEQ_FITS);
        EXPECT_EQ(limits.refused, k.refused);
        if (k.refused == IMG_SEQ_FITS) {
            EXPECT_EQ(img_seq_bytes(&s), 2 * img_mip_chain_size(16, 16, 4));
            img_seq_free(&s);
            continue;
        }
        EXPECT_EQ(message_log.write_index, before);  // the caller says it
        EXPECT_EQ(limits.image, k.image);
        EXPECT_EQ(limits.width, k.width);
        EXPECT_EQ(s.images, nullptr);
    }

    ImgSeq s;
    std::string twelve = "ANIM1 1 12 8 0 0 ";
    for (int i = 0; i < 12; i++) twelve += z;
    put(data, "twelve.seq", twelve);
    // Static so that the lambda can count without capturing anything. It outlives the test body,
    // so it is set back to 0 for a repeated run.
    static int asked;
    asked = 0;
    vfs_hooks.quit_requested = [] { return ++asked >= 3 ? 1 : 0; };
    // The result is kept and the hook removed before the checks, since the hook is shared and
    // would go on asking later reads to quit.
    const int ok = read("twelve.seq", &s);
    vfs_hooks.quit_requested = nullptr;
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(asked, 3);  // two images read, then the quit
    EXPECT_EQ(s.images, nullptr);
}

}  // namespace
