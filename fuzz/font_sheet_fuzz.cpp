// Fuzz target: cutting a font sheet into cells. The input's first two bytes give the
// sheet size (1..32 each), the rest its RGB pixels (zero-filled), written as a PNG and
// cut with the main font's and the digits' character lists. Any sheet must give
// finite advances and texture boxes inside the sheet, without a crash or leak.
#include "data/image.h"
#include "fuzz_home.h"
#include "ui/text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::string s_file;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    s_file = fuzz_make_home() + "/sheet.png";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const int32_t w = 1 + data[0] % 32, h = 1 + data[1] % 32;
    std::vector<uint8_t> rgb((size_t)w * h * 3, 0);
    memcpy(rgb.data(), data + 2, std::min(rgb.size(), size - 2));
    if (!img_write_png_rgb(s_file.c_str(), rgb.data(), w, h)) abort();
    char chars[95];
    for (int c = 33; c <= 126; c++) chars[c - 33] = (char)c;
    chars[94] = 0;
    for (const char *list : { (const char *)chars, "0123456789" }) {
        Font f;
        if (!text_font_load(&f, "@sheet.png", list)) abort();
        for (int c = 0; c < 256; c++) {
            if (!std::isfinite(f.advance[c]) || f.advance[c] < 0) abort();
            for (float v : f.uv[c])
                if (!(v >= 0.0f && v <= 1.0f)) abort();
        }
        free(f.pixels);
    }
    return 0;
}
