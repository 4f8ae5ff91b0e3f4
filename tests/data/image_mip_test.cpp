// Mip levels: sizes, placement and alpha weighting.
#include "data/image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ImageMip, LevelsHalveDownToOnePixel)
{
    // 5 x 3 RGB: 2 x 1 then 1 x 1 behind level 0.
    EXPECT_EQ(img_mip_chain_size(5, 3, 3), (size_t)(15 + 2 + 1) * 3);
    EXPECT_EQ(img_mip_level_offset(5, 3, 3, 1), 45u);
    EXPECT_EQ(img_mip_level_offset(5, 3, 3, 2), 51u);
    EXPECT_EQ(img_mip_chain_size(1, 1, 4), 4u);
    EXPECT_EQ(img_mip_chain_size(0, 4, 4), 0u);
    EXPECT_EQ(img_mip_chain_size(8, 1, 1), 8u + 4 + 2 + 1);
    // The largest picture: 4 x (4^15 - 1) / 3 bytes, summed without overflow.
    EXPECT_EQ(img_mip_chain_size(16384, 16384, 4), (size_t)1431655764);

    std::vector<uint8_t> c(img_mip_chain_size(5, 3, 3), 0);
    for (int i = 0; i < 15; i++) c[i * 3] = (uint8_t)(i * 10);  // red = 10 x index
    img_build_mips_rgb(c.data(), 5, 3);
    // Level 1 (2 x 1) from the 2 x 2 blocks of rows 0-1: the odd column and row unused.
    EXPECT_EQ(c[45], (0 + 10 + 50 + 60) / 4);
    EXPECT_EQ(c[48], (20 + 30 + 70 + 80) / 4);
    // Level 2 from the pair of level 1.
    EXPECT_EQ(c[51], (c[45] + c[48]) / 2);
}

TEST(ImageMip, AlphaWeightsColour)
{
    struct Case {
        std::vector<uint8_t> level0;
        int w, h, flags;
        std::vector<uint8_t> next;
    } cases[] = {
        // Opaque red and transparent green: red wins, alpha halves or takes the larger.
        { { 255, 0, 0, 255, 0, 255, 0, 0 }, 2, 1, 0, { 255, 0, 0, 127 } },
        { { 255, 0, 0, 255, 0, 255, 0, 0 }, 2, 1, MIP_MAX_ALPHA, { 255, 0, 0, 255 } },
        // A vertical pair goes the same way.
        { { 0, 0, 200, 0, 100, 50, 20, 51 }, 1, 2, 0, { 100, 50, 20, 25 } },
        // Fully transparent or fully opaque blocks average plainly.
        { { 10, 20, 30, 0, 50, 60, 70, 0, 90, 100, 110, 0, 130, 140, 150, 0 }, 2, 2, 0, { 70, 80, 90, 0 } },
        { { 10, 20, 30, 255, 50, 60, 70, 255, 90, 100, 111, 255, 130, 140, 150, 255 },
          2,
          2,
          0,
          { 70, 80, 90, 255 } },
        // Mixed block: each channel weighted by its alpha, integer division.
        { { 200, 0, 0, 100, 0, 200, 0, 50, 0, 0, 200, 25, 0, 0, 0, 0 },
          2,
          2,
          0,
          { 200 * 100 / 175, 200 * 50 / 175, 200 * 25 / 175, 175 / 4 } },
        { { 200, 0, 0, 100, 0, 200, 0, 50, 0, 0, 200, 25, 0, 0, 0, 0 },
          2,
          2,
          MIP_MAX_ALPHA,
          { 200 * 100 / 175, 200 * 50 / 175, 200 * 25 / 175, 100 } },
    };
    for (const Case &k : cases) {
        std::vector<uint8_t> c = k.level0;
        c.resize(img_mip_chain_size(k.w, k.h, 4));
        img_mip_next_level(c.data(), k.w, k.h, 4, k.flags);
        EXPECT_EQ(std::vector<uint8_t>(c.begin() + k.w * k.h * 4, c.begin() + k.w * k.h * 4 + 4), k.next);
    }
}

}  // namespace
