// Ground composition by OpenGL (Xvfb, Mesa) against the software composition, on the
// default track "stonebrook" as the track loader loads it: the same squares of tiles
// (with the track's tile pictures and shading, plus one turned, partly transparent
// decal) composed by the frame-buffer copy and by the framebuffer object, read back
// from their textures (level 0 and a mip level), agree with the software picture.
// The two ways sample differently (nearest texel of a chosen mip level against the
// card's filtering), so they are compared on blocks of texels.
#include "gl_window_env.h"
#include <GL/gl.h>
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data/datagen_fixture.h"
#include "data/image.h"
#include "data/model.h"
#include "data/tex.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_window.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "terrain/track_load_steps.h"
#include "render/ground_gl.h"
#include "render/model_gl.h"

namespace {

struct Square {
    int32_t x0, z0, size;
};

// One composed texture read back: level 0 and level 3 (1/8 of the side).
struct Composed {
    int32_t dim = 0;
    std::vector<uint8_t> level0, level3;
};

class GroundGl : public GlWindowEnv<GameDataEnv, 640, 480> {
protected:
    std::vector<uint8_t> decal_pixels;

    void SetUp() override
    {
        GlWindowEnv::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ground_tex_install_hooks();
        ground_gl_install_hooks();
        model_gl_install_hooks();
        // A red disc with a soft rim on a transparent square: alpha 0, 255 and between.
        const int S = 32;
        decal_pixels.assign(img_mip_chain_size(S, S, 4), 0);
        for (int y = 0; y < S; y++)
            for (int x = 0; x < S; x++) {
                const float r = hypotf(x + 0.5f - S / 2.0f, y + 0.5f - S / 2.0f) / (S / 2.0f);
                uint8_t *p = &decal_pixels[((size_t)y * S + x) * 4];
                p[0] = 230, p[1] = (uint8_t)(8 * x), p[2] = 20;
                p[3] = (uint8_t)(r < 0.7f ? 255 : r < 0.95f ? 255 * (0.95f - r) / 0.25f : 0);
            }
        img_build_mips_rgba(decal_pixels.data(), S, S);
    }
    void TearDown() override
    {
        if (window) {
            track_free();
            tex_generation = model_generation = 0xfffffff0u;
            tex_collect_garbage();
            model_collect_garbage();
            tex_generation = model_generation = 0;
        }
        GlWindowEnv::TearDown();
    }

    // Loads stonebrook with a composition method, adds the test decal and composes
    // every square into a fresh ground texture.
    std::vector<Composed> compose(int32_t method, const std::vector<Square> &squares, float decal_x,
                                  float decal_z)
    {
        std::vector<Composed> out;
        setting_render_texture.index = method - 1;
        run_options.ground_texture_size = 128;
        tex_generation = model_generation = 1;
        track_dir = "stonebrook";
        EXPECT_EQ(terrain_track_load(), 1) << read_file(log);
        Terrain *t = terrain;
        EXPECT_EQ(t->render_method, method);
        EXPECT_EQ(t->ground_texture_dim, 128);
        Decal dec = {};
        if (method == GROUND_RENDER_SOFTWARE) {
            dec.pixels = decal_pixels.data(), dec.width = dec.height = 32;
        } else {
            dec.texture = tex_create(decal_pixels.data(), 32, 32, 4, 0);
        }
        dec.x = decal_x, dec.z = decal_z, dec.angle = 0.6f, dec.size = 5, dec.aspect = 1.6f;
        dec.sin_angle = sinf(dec.angle), dec.cos_angle = cosf(dec.angle);
        dec.name = strdup("test-decal");
        grow_append(&t->decals, &dec);
        decal_grid_insert(t, t->decals.count - 1);

        for (const Square &s : squares) {
            Composed c;
            c.dim = t->ground_texture_dim;
            const uint32_t tex = ground_gl_make_placeholder(t, 8, 96);
            ground_gl_render_texture(t, tex, s.x0, s.z0, s.size);
            glBindTexture(GL_TEXTURE_2D, tex);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            c.level0.assign((size_t)c.dim * c.dim * 3, 0);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, c.level0.data());
            c.level3.assign((size_t)(c.dim / 8) * (c.dim / 8) * 3, 0);
            glGetTexImage(GL_TEXTURE_2D, 3, GL_RGB, GL_UNSIGNED_BYTE, c.level3.data());
            glBindTexture(GL_TEXTURE_2D, 0);
            gpu->texture_delete(tex);
            out.push_back(c);
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        track_free();
        tex_generation = model_generation = 0xfffffff0u;
        tex_collect_garbage();
        model_collect_garbage();
        tex_generation = model_generation = 0;
        return out;
    }
};

// Largest difference of B x B block means over the picture, per channel.
int block_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int dim, int B)
{
    int worst = 0;
    for (int by = 0; by < dim; by += B)
        for (int bx = 0; bx < dim; bx += B)
            for (int c = 0; c < 3; c++) {
                long sa = 0, sb = 0;
                for (int y = by; y < by + B; y++)
                    for (int x = bx; x < bx + B; x++) {
                        sa += a[((size_t)y * dim + x) * 3 + c];
                        sb += b[((size_t)y * dim + x) * 3 + c];
                    }
                const int d = (int)std::lround(std::fabs((double)(sa - sb)) / (B * B));
                worst = d > worst ? d : worst;
            }
    return worst;
}

double mean_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double s = 0;
    for (size_t k = 0; k < a.size(); k++) s += std::fabs((double)a[k] - b[k]);
    return s / (double)a.size();
}

// Spread of a picture (mean distance from its mean): a square of one flat colour
// would make the comparison say nothing.
double spread(const std::vector<uint8_t> &a)
{
    double m = 0, s = 0;
    for (uint8_t v : a) m += v;
    m /= (double)a.size();
    for (uint8_t v : a) s += std::fabs(v - m);
    return s / (double)a.size();
}

TEST_F(GroundGl, FrameBufferCopyAndFramebufferObjectMatchSoftware)
{
    // Squares around the first checkpoint, where track and grass meet: one tile (a
    // close window texture), 4 and 16 tiles, and a whole base texture of 64.
    track_dir = "stonebrook";
    gpu = &gpu_null_driver;
    tex_generation = 1;
    ASSERT_EQ(terrain_track_load(), 1) << read_file(log);
    const float cx = timing_gates.checkpoints[0].position[0], cz = timing_gates.checkpoints[0].position[2];
    const float tile = terrain->tile_size;
    track_free();
    gpu = &gpu_gl_driver;
    const int32_t tx = (int32_t)(cx / tile), tz = (int32_t)(cz / tile);
    const std::vector<Square> squares = {
        { tx, tz, 1 },
        { tx - 2, tz - 2, 4 },
        { tx - 8, tz - 8, 16 },
        { tx / 64 * 64, tz / 64 * 64, 64 },
    };
    // The decal lies across the corner of the 4-tile square's middle tiles.
    const float dx = tx * tile, dz = tz * tile;

    auto soft = compose(GROUND_RENDER_SOFTWARE, squares, dx, dz);
    ASSERT_EQ(soft.size(), squares.size());
    for (int32_t method : { GROUND_RENDER_COPY, GROUND_RENDER_FBO }) {
        auto hard = compose(method, squares, dx, dz);
        ASSERT_EQ(hard.size(), squares.size());
        for (size_t k = 0; k < squares.size(); k++) {
            SCOPED_TRACE(testing::Message() << "method " << method << ", square of " << squares[k].size);
            const Composed &a = soft[k], &b = hard[k];
            EXPECT_GT(spread(a.level0), 4.0);
            // A picture mirrored across its diagonal is 36 .. 132 off in some block.
            EXPECT_LE(block_difference(a.level0, b.level0, a.dim, 8), 6);
            EXPECT_LT(mean_difference(a.level0, b.level0), 4.0);
            EXPECT_LE(block_difference(a.level3, b.level3, a.dim / 8, 1), 10);
        }
    }
}

}  // namespace
