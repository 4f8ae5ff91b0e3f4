// Helpers of the image tests: a data-layer run in a temporary folder, ImageMagick at
// test time for reference files and reference pixels, and a small PNG chunk builder.
#pragma once
#include "data/image.h"
#include "data/vfs.h"
#include "vfs_test_env.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class ImageEnv : public VfsEnv {
protected:
    // Writes raw RGBA bytes of a w x h picture into the data folder and returns its path.
    std::string raw_rgba(const std::string &name, int w, int h, const std::vector<uint8_t> &px)
    {
        std::string path = data + "/" + name;
        write_file(path, std::string(px.begin(), px.end()));
        (void)w;
        (void)h;
        return path;
    }
    // Runs convert; the test fails when it does.
    void convert(const std::string &args)
    {
        std::string cmd = "convert " + args + " 2>/dev/null";
        ASSERT_EQ(run_command(cmd), 0) << cmd;
    }
    // The bytes ImageMagick reports for a file in the given raw format ("rgba", "rgb", "gray").
    std::string reference(const std::string &path, const std::string &format, const std::string &depth = "8")
    {
        std::string out = root.file("reference.raw");
        convert(path + " -depth " + depth + " -endian LSB " + format + ":" + out);
        return read_file(out);
    }
};

// A test picture with varied colours and alpha 0 on every third texel.
inline std::vector<uint8_t> test_rgba(int w, int h)
{
    std::vector<uint8_t> px;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int v = (x * 37 + y * 59) % 256;
            px.push_back((uint8_t)v);
            px.push_back((uint8_t)(v * 3));
            px.push_back((uint8_t)(255 - v));
            px.push_back((x + y) % 3 ? 255 : 0);
        }
    return px;
}

// PNG chunks by hand, for headers and text chunks that ImageMagick will not make.
inline void png_chunk(std::string &out, const char *type, const std::string &body)
{
    const uint32_t n = (uint32_t)body.size();
    const char len[4] = { (char)(n >> 24), (char)(n >> 16), (char)(n >> 8), (char)n };
    out.append(len, 4);
    std::string typed = std::string(type, 4) + body;
    out += typed;
    const uint32_t crc = (uint32_t)crc32(0, (const Bytef *)typed.data(), (uInt)typed.size());
    const char c[4] = { (char)(crc >> 24), (char)(crc >> 16), (char)(crc >> 8), (char)crc };
    out.append(c, 4);
}

inline std::string be32(uint32_t v)
{
    return std::string({ (char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v });
}

// An 8-bit RGBA PNG with optional text chunks before and after the image data.
inline std::string make_png_rgba(uint32_t w, uint32_t h, const std::vector<uint8_t> &px,
                                 const std::string &text_before, const std::string &text_after)
{
    std::string out("\x89PNG\r\n\x1a\n", 8);
    png_chunk(out, "IHDR", be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5));
    if (!text_before.empty()) png_chunk(out, "tEXt", std::string("Comment\0", 8) + text_before);
    std::string raw;
    for (uint32_t y = 0; y < h; y++) {
        raw += '\0';
        raw.append((const char *)px.data() + (size_t)y * w * 4, (size_t)w * 4);
    }
    uLongf size = compressBound(raw.size());
    std::string z(size, '\0');
    compress((Bytef *)z.data(), &size, (const Bytef *)raw.data(), raw.size());
    z.resize(size);
    png_chunk(out, "IDAT", z);
    if (!text_after.empty()) png_chunk(out, "tEXt", std::string("Comment\0", 8) + text_after);
    png_chunk(out, "IEND", "");
    return out;
}
