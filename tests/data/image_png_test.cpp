// PNG reading and writing against files and pixels made by ImageMagick and pngcheck.
#include "image_fixture.h"
#include "util/con.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class ImagePng : public ImageEnv {};

struct PngKind {
    const char *label;
    const char *options;  // convert options between the source and the output
    const char *prefix;   // output format prefix ("PNG8:") or ""
    int bpp;              // bytes per pixel the reader must deliver
    const char *check;    // pngcheck's colour description, to prove the kind
};

// Every colour type and depth the reader converts, each compared with ImageMagick's
// own decoding of the same file.
const PngKind kinds[] = {
    { "palette", "-alpha off", "PNG8:", 3, "palette" },
    { "palette_trns", "", "PNG8:", 4, "palette" },
    { "grey1", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=1", "", 3,
      "1-bit grayscale" },
    { "grey2", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=2", "", 3,
      "2-bit grayscale" },
    { "grey4", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=4", "", 3,
      "4-bit grayscale" },
    { "grey8", "-alpha off -colorspace Gray -define png:color-type=0 -define png:bit-depth=8", "", 3,
      "8-bit grayscale" },
    { "grey16", "-alpha off -colorspace Gray -depth 16 -define png:color-type=0 -define png:bit-depth=16", "",
      3, "16-bit grayscale" },
    { "grey_alpha", "-colorspace Gray -define png:color-type=4 -define png:bit-depth=8", "", 4,
      "grayscale+alpha" },
    { "grey_trns", "-colorspace Gray -define png:color-type=0", "", 4, "grayscale" },
    { "rgb", "-alpha off -define png:color-type=2 -define png:bit-depth=8", "", 3, "24-bit RGB" },
    { "rgb16", "-alpha off -depth 16 -define png:color-type=2 -define png:bit-depth=16", "", 3,
      "48-bit RGB" },
    { "rgb_trns", "-define png:color-type=2", "", 4, "RGB" },
    { "rgba", "-define png:color-type=6 -define png:bit-depth=8", "", 4, "32-bit RGB+alpha" },
    { "rgba16", "-depth 16 -define png:color-type=6 -define png:bit-depth=16", "", 4, "64-bit RGB+alpha" },
    { "rgb_interlaced", "-alpha off -interlace PNG -define png:color-type=2", "", 3, "interlaced" },
};

TEST_F(ImagePng, DecodesEveryKindAsImageMagickDoes)
{
    const int w = 7, h = 5;
    std::vector<uint8_t> px = test_rgba(w, h);
    // Transparent texels share one colour, so that a single tRNS entry can hold them.
    for (size_t i = 0; i < px.size(); i += 4)
        if (px[i + 3] == 0) px[i] = px[i + 1] = px[i + 2] = 7;
    const std::string src = raw_rgba("src.rgba", w, h, px);
    for (const PngKind &k : kinds) {
        SCOPED_TRACE(k.label);
        const std::string file = std::string(k.label) + ".png";
        convert("-size 7x5 -depth 8 rgba:" + src + " " + k.options + " " + k.prefix + data + "/" + file);
        std::string chk = root.file("check.txt");
        ASSERT_EQ(run_command("pngcheck -v " + data + "/" + file + " > " + chk), 0);
        EXPECT_NE(read_file(chk).find(k.check), std::string::npos) << read_file(chk);
        if (std::string(k.label).find("trns") != std::string::npos) {
            EXPECT_NE(read_file(chk).find("tRNS"), std::string::npos);
        }

        // 16-bit samples are reduced to their high byte: compare with the high byte of
        // ImageMagick's own 16-bit reading.
        std::string want = reference(data + "/" + file, "rgba");
        if (std::string(k.label).find("16") != std::string::npos) {
            const std::string wide = reference(data + "/" + file, "rgba", "16");
            ASSERT_EQ(wide.size(), (size_t)w * h * 8);
            for (int i = 0; i < w * h * 4; i++) want[i] = wide[i * 2 + 1];
        }
        ASSERT_EQ(want.size(), (size_t)w * h * 4);
        uint8_t *p = nullptr;
        int32_t pw = 0, ph = 0, bpp = 0;
        char *text = nullptr;
        ASSERT_EQ(img_read_png(("@" + file).c_str(), &p, &pw, &ph, &bpp, &text), 1);
        EXPECT_EQ(pw, w);
        EXPECT_EQ(ph, h);
        EXPECT_EQ(bpp, k.bpp);
        int bad = 0;
        for (int i = 0; i < w * h; i++)
            for (int c = 0; c < 4; c++) {
                const int got = c < bpp ? p[i * bpp + c] : 255;
                if (got != (uint8_t)want[i * 4 + c] && bad++ < 5)
                    ADD_FAILURE() << "texel " << i << " channel " << c << ": " << got
                                  << " != " << (int)(uint8_t)want[i * 4 + c];
            }
        // The levels follow level 0 as the mip builder makes them.
        std::vector<uint8_t> chain(p, p + img_mip_chain_size(w, h, bpp));
        img_build_mips(chain.data(), w, h, bpp, 0);
        EXPECT_EQ(memcmp(chain.data(), p, chain.size()), 0);
        free(p);
        free(text);
    }
}

TEST_F(ImagePng, Gray16ReadsSamplesLittleEndianAndWidens8Bit)
{
    std::vector<uint8_t> px = test_rgba(6, 4);
    const std::string src = raw_rgba("src.rgba", 6, 4, px);
    convert("-size 6x4 -depth 8 rgba:" + src +
            " -alpha off -colorspace Gray -depth 16 "
            "-define png:color-type=0 -define png:bit-depth=16 " +
            data + "/g16.png");
    const std::string want = reference(data + "/g16.png", "gray", "16");
    uint16_t *s = nullptr;
    int32_t w, h;
    ASSERT_EQ(img_read_png_gray16("@g16.png", &s, &w, &h), 1);
    ASSERT_EQ(w * h * 2, (int)want.size());
    EXPECT_EQ(memcmp(s, want.data(), want.size()), 0);
    free(s);

    // An 8-bit grey sample 0x12 reads as 0x1212; a grey RGB pixel keeps its level.
    convert("-size 3x2 xc:#121212 -define png:color-type=0 -define png:bit-depth=8 " + data + "/g8.png");
    convert("-size 3x2 xc:#404040 -define png:color-type=2 " + data + "/rgb.png");
    for (auto [name, value] : { std::pair<const char *, int>{ "@g8.png", 0x1212 },
                                std::pair<const char *, int>{ "@rgb.png", 0x4040 } }) {
        ASSERT_EQ(img_read_png_gray16(name, &s, &w, &h), 1) << name;
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 2);
        for (int i = 0; i < 6; i++) EXPECT_EQ(s[i], value) << name;
        free(s);
    }
}

TEST_F(ImagePng, WrittenFilesPassPngcheckAndReadBackIdentical)
{
    const int w = 9, h = 4;
    std::vector<uint8_t> rgb;
    for (int i = 0; i < w * h; i++) {
        rgb.push_back((uint8_t)(i * 7));
        rgb.push_back((uint8_t)(i * 13 + 1));
        rgb.push_back((uint8_t)(255 - i));
    }
    ASSERT_EQ(img_write_png_rgb("@shot.png", rgb.data(), w, h), 1);
    EXPECT_EQ(run_command("pngcheck -q " + home + "shot.png"), 0);
    // The buffer is bottom-up: ImageMagick's first row is the buffer's last.
    const std::string want = reference(home + "shot.png", "rgb");
    ASSERT_EQ(want.size(), rgb.size());
    for (int y = 0; y < h; y++)
        EXPECT_EQ(memcmp(want.data() + y * w * 3, rgb.data() + (h - 1 - y) * w * 3, w * 3), 0);
    uint8_t *p;
    int32_t pw, ph, bpp;
    ASSERT_EQ(img_read_png("@shot.png", &p, &pw, &ph, &bpp, nullptr), 1);
    EXPECT_EQ(bpp, 3);
    EXPECT_EQ(memcmp(p, want.data(), want.size()), 0);
    free(p);

    std::vector<uint16_t> samples;
    for (int i = 0; i < w * h; i++) samples.push_back((uint16_t)(i * 1811 + 3));
    samples[5] = 0xffff;
    samples[6] = 0;
    ASSERT_EQ(img_write_png_gray16("@height.png", samples.data(), w, h), 1);
    EXPECT_EQ(run_command("pngcheck -q " + home + "height.png"), 0);
    const std::string ref16 = reference(home + "height.png", "gray", "16");
    ASSERT_EQ(ref16.size(), samples.size() * 2);
    EXPECT_EQ(memcmp(ref16.data(), samples.data(), ref16.size()), 0);
    uint16_t *back;
    ASSERT_EQ(img_read_png_gray16("@height.png", &back, &pw, &ph), 1);
    EXPECT_EQ(pw, w);
    EXPECT_EQ(ph, h);
    EXPECT_EQ(memcmp(back, samples.data(), samples.size() * 2), 0);
    free(back);

    EXPECT_EQ(img_write_png_rgb("@bad.png", rgb.data(), 0, h), 0);
    EXPECT_EQ(img_write_png_gray16("@bad.png", samples.data(), w, -1), 0);
}

TEST_F(ImagePng, TextChunksThenInfoFileSteerTheLevels)
{
    // Opaque red beside transparent green: alpha halves, or takes the larger.
    const std::vector<uint8_t> px = { 255, 0, 0, 255, 0, 255, 0, 0 };
    put(data, "plain.png", make_png_rgba(2, 1, px, "", ""));
    put(data, "max.png", make_png_rgba(2, 1, px, "A[mip_", "max_alpha]"));
    put(data, "max.png.info", "\n#info\n");
    uint8_t *p;
    int32_t w, h, bpp;
    char *text = nullptr;
    ASSERT_EQ(img_read_png("@plain.png", &p, &w, &h, &bpp, &text), 1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 12), (std::vector<uint8_t>{ 255, 0, 0, 127 }));
    free(p);
    // Text before the image data, text after it, then the side file, nothing between.
    ASSERT_EQ(img_read_png("@max.png", &p, &w, &h, &bpp, &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "A[mip_max_alpha]\n#info\n");
    EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 12), (std::vector<uint8_t>{ 255, 0, 0, 255 }));
    free(p);
    free(text);
}

TEST_F(ImagePng, CustomMipLevelsAreCopiedFromUnderLevelZero)
{
    // 64 x 96: every texel holds its own coordinates, so each copied level shows
    // where it came from.
    std::vector<uint8_t> px;
    for (int y = 0; y < 96; y++)
        for (int x = 0; x < 64; x++) px.insert(px.end(), { (uint8_t)x, (uint8_t)y, 9, 255 });
    put(data, "custom.png", make_png_rgba(64, 96, px, "[mip_custom]", ""));
    uint8_t *p;
    int32_t w, h, bpp;
    ASSERT_EQ(img_read_png("@custom.png", &p, &w, &h, &bpp, nullptr), 1);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    struct {
        int level, x0, y0, side;
    } where[] = {
        { 0, 0, 0, 64 },  { 1, 0, 64, 32 }, { 2, 32, 64, 16 },
        { 3, 32, 80, 8 }, { 4, 32, 88, 4 }, { 6, 32, 94, 1 },
    };
    for (auto &l : where) {
        const uint8_t *lv = p + img_mip_level_offset(64, 64, 4, l.level);
        for (int y = 0; y < l.side; y++)
            for (int x = 0; x < l.side; x++) {
                ASSERT_EQ(lv[(y * l.side + x) * 4], l.x0 + x) << "level " << l.level;
                ASSERT_EQ(lv[(y * l.side + x) * 4 + 1], l.y0 + y) << "level " << l.level;
            }
    }
    free(p);

    // A height that is not 1.5 times a level-0 height: warned and used as it is.
    put(data, "wrong.png", make_png_rgba(4, 5, std::vector<uint8_t>(80, 200), "[mip_custom]", ""));
    ASSERT_EQ(img_read_png("@wrong.png", &p, &w, &h, &bpp, nullptr), 1);
    EXPECT_EQ(h, 5);
    EXPECT_STREQ(con_line(0), "Warning: Invalid height for custom MIP map in '@wrong.png'");
    free(p);
}

TEST_F(ImagePng, BrokenFilesFailCleanly)
{
    const std::vector<uint8_t> px(4 * 4 * 4, 90);
    const std::string good = make_png_rgba(4, 4, px, "", "");
    std::string huge = good;
    // Width 100000 in the header (its CRC fixed up): refused before any allocation.
    std::string wide("\x89PNG\r\n\x1a\n", 8);
    png_chunk(wide, "IHDR", be32(100000) + be32(4) + std::string("\x08\x06\x00\x00\x00", 5));
    wide += good.substr(33);
    std::string zero("\x89PNG\r\n\x1a\n", 8);
    png_chunk(zero, "IHDR", be32(0) + be32(4) + std::string("\x08\x06\x00\x00\x00", 5));
    zero += good.substr(33);
    const std::pair<const char *, std::string> cases[] = {
        { "empty.png", "" },
        { "signature.png", "GIF89a" + good.substr(6) },
        { "truncated.png", good.substr(0, good.size() - 20) },
        { "wide.png", wide },
        { "zero.png", zero },
        { "flipped.png", good.substr(0, 45) + "\x01" + good.substr(46) },
    };
    for (auto &[name, bytes] : cases) {
        put(data, name, bytes);
        uint8_t *p = nullptr;
        uint16_t *s = nullptr;
        int32_t w, h, bpp;
        EXPECT_EQ(img_read_png(("@" + std::string(name)).c_str(), &p, &w, &h, &bpp, nullptr), 0) << name;
        EXPECT_EQ(img_read_png_gray16(("@" + std::string(name)).c_str(), &s, &w, &h), 0) << name;
    }
    uint8_t *p;
    int32_t w, h, bpp;
    EXPECT_EQ(img_read_png("@missing.png", &p, &w, &h, &bpp, nullptr), 0);
}

// A few hundred bytes whose chunk declares 1.8 GB: refused from the declared length,
// before libpng allocates for it, and the file fails as an unreadable image.
TEST_F(ImagePng, HugeDeclaredChunkFailsWithoutItsAllocation)
{
    if (!allocation_watch_start())
        GTEST_SKIP() << "allocations are watched through the address sanitizer's hook";
    allocation_watch_stop();
    const std::vector<uint8_t> px(4 * 4 * 4, 90);
    const std::string good = make_png_rgba(4, 4, px, "", "");
    for (const char *type : { "zTXt", "iCCP", "tEXt", "prVt" }) {
        // Signature and IHDR, then the chunk's length and type and a little of its data.
        std::string bomb = good.substr(0, 33) + be32(0x70000000) + type + std::string("Comment\0\0", 9);
        bomb += std::string(241 - bomb.size(), 'x');
        ASSERT_EQ(bomb.size(), 241u);
        put(data, "bomb.png", bomb);
        uint8_t *p = nullptr;
        uint16_t *s = nullptr;
        int32_t w, h, bpp;
        allocation_watch_start();
        EXPECT_EQ(img_read_png("@bomb.png", &p, &w, &h, &bpp, nullptr), 0) << type;
        EXPECT_EQ(img_read_png_gray16("@bomb.png", &s, &w, &h), 0) << type;
        EXPECT_LT(allocation_watch_stop(), (size_t)IMG_PNG_CHUNK_MAX * 2) << type;
    }
}

}  // namespace
