// The world frame under Xvfb on a track the test builds in memory (flat ground of one
// tile type, a blue sky box, fog, one red statue): sky, fog and terrain colours where
// they belong, the statue where it stands, from keyframe cameras at two window sizes,
// saved as screenshots.
#include "gl_window_env.h"
#include <GL/gl.h>
#include "test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "../terrain/lod_fixture.h"
#include "data/image.h"
#include "data/model.h"
#include "data/tex.h"
#include "data/vfs_test_env.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_window.h"
#include "render/camera.h"
#include "render/render.h"
#include "settings/settings.h"
#include "terrain/ground_tex.h"
#include "terrain/track.h"
#include "render/ground_gl.h"
#include "render/model_gl.h"

namespace {

// Writes the one colour through the whole mip chain, so the sampled colour is the same at any mip
// level. The step of three relies on the chain being a whole number of RGB texels.
uint32_t solid_texture(uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> p(img_mip_chain_size(4, 4, 3));
    for (size_t k = 0; k < p.size(); k += 3) p[k] = r, p[k + 1] = g, p[k + 2] = b;
    return tex_create(p.data(), 4, 4, 3, 0);
}

// A box of 8 x 8 x 8 ft standing on its base, as one model part.
struct BoxModel {
    // Holds raw pointers into the vectors below, so the arrays must stay unchanged and a copied
    // BoxModel would still point at the original's data.
    ModelPart part = {};
    std::vector<float> pos, nrm, tan, uv;
    std::vector<int32_t> tri;
    BoxModel()
    {
        static const int8_t axes[6][3] = { { 1, 0, 0 },  { -1, 0, 0 }, { 0, 1, 0 },
                                           { 0, -1, 0 }, { 0, 0, 1 },  { 0, 0, -1 } };
        for (const auto &a : axes) {
            const int base = (int)pos.size() / 3;
            // Rotating the components of the normal gives a perpendicular u, and v = a x u
            // completes the frame. For a = (1, 0, 0), u is (0, 0, 1) and v is (0, -1, 0). Since u
            // x v = a, corners taken in u, v order run counter-clockwise seen from outside, which
            // keeps the outer faces visible once SetUp turns on face culling.
            float u[3] = { (float)a[1], (float)a[2], (float)a[0] }, v[3];
            v[0] = a[1] * u[2] - a[2] * u[1], v[1] = a[2] * u[0] - a[0] * u[2],
            v[2] = a[0] * u[1] - a[1] * u[0];
            for (int k = 0; k < 4; k++) {
                const float su = (k == 1 || k == 2) ? 1.f : -1.f, sv = k >= 2 ? 1.f : -1.f;
                for (int c = 0; c < 3; c++) {
                    // Scales the unit cube to -4..4 in x and z; the extra 4 on y lifts it to 0..8,
                    // so the statue's y is the height of its base.
                    pos.push_back(4 * (a[c] + su * u[c] + sv * v[c]) + (c == 1 ? 4 : 0));
                    nrm.push_back(a[c]);
                    tan.push_back(u[c]);
                }
                uv.push_back(k == 1 || k == 2), uv.push_back(k >= 2);
            }
            for (int k : { 0, 1, 2, 0, 2, 3 }) tri.push_back(base + k);
        }
        part.name = "box";
        // Six faces with four corners each: corners are not shared between faces, because each
        // face needs its own normal and tangent.
        part.vertex_count = 24;
        part.triangle_count = 12;
        part.red = part.green = part.blue = 1;
        part.brightness = 1;
        part.shininess = 8;
        // Pointers are taken only after the last push_back, since a growing vector moves its
        // storage.
        part.positions = pos.data();
        part.normals = nrm.data();
        part.tangents = tan.data();
        part.texcoords = uv.data();
        part.triangles = tri.data();
    }
};

class RenderWorld : public GlWindowEnv<VfsEnv, 1280, 720> {
protected:
    MemTerrain *ground = nullptr;
    Terrain *saved_terrain = nullptr;
    // The terrain keeps only a pointer to these texels, so they live in the fixture, as long as
    // the ground does.
    std::vector<uint8_t> tile;
    BoxModel box;

    void SetUp() override
    {
        GlWindowEnv::SetUp();
        model_gl_install_hooks();
        // The base SetUp may have skipped or failed; nothing below may run then.
        if (IsSkipped() || HasFatalFailure()) return;
        gl_caps.has_fragment_shader = 0;  // fixed function, as with "Use Shader Programs" off
        glEnable(GL_CULL_FACE);

        ground = new MemTerrain(8, 2.0f);  // 1024 ft square, flat at height 0
        ground->t.ground_texture_dim = 128;
        tile.assign(img_mip_chain_size(16, 16, 4), 0);
        for (size_t k = 0; k < tile.size(); k += 4)
            tile[k] = 60, tile[k + 1] = 160, tile[k + 2] = 40, tile[k + 3] = 255;
        ground->t.tile_image[0] = tile.data();
        ground->t.tile_image_width[0] = ground->t.tile_image_height[0] = 16;
        ground_gl_make_placeholders(&ground->t);
        memset(ground->t.base_dirty, 0xff, 1);
        terrain_lod_update(&ground->t, 2147483647);
        // The global is put back in TearDown, before the ground it points to is deleted.
        saved_terrain = terrain;
        terrain = &ground->t;

        grow_init(&statues, sizeof(Statue));
        grow_init(&billboards, sizeof(Billboard));
        grow_init(&billboard_sort_list, sizeof(int32_t));
        Statue s = {};
        s.model = &box.part;
        s.texture = solid_texture(255, 40, 40);
        // In the middle of the ground in x; the box reaches from z = 596 to 604.
        s.x = 512, s.y = 0, s.z = 600;
        const float id[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        memcpy(s.rotation, id, sizeof id);
        grow_append(&statues, &s);
        setting_model_detail.value = 20;
        lighting = Lighting{ { 0, 1, 0 }, { 1, 1, 1 }, { 0.5f, 0.5f, 0.5f }, { 0.2f, 0.2f, 0.2f } };
        for (uint32_t &t : sky_textures) t = solid_texture(40, 90, 200);
        sky_env_texture = solid_texture(0, 0, 0);
        fog_density = 0;
        // The keyframe test looks for screenshots numbered 1 to 4, so the state left by an earlier
        // test must not carry over.
        render_screenshot_reset_for_test();
    }
    void TearDown() override
    {
        if (window) {
            grow_free(&statues);
            grow_free(&billboards);
            grow_free(&billboard_sort_list);
            terrain = saved_terrain;
            delete ground;
        }
        GlWindowEnv::TearDown();
    }

    // Draws the same view repeatedly and returns its RGB bytes, bottom row first as OpenGL
    // delivers them. The size must fit in the 1280 x 720 window.
    std::vector<uint8_t> frame(const float cam[3], const float rot[9], int w, int h)
    {
        render_width = w, render_height = h;
        // The scheduler composes one window texture per frame: let it settle.
        for (int k = 0; k < 100; k++) render_world(cam, rot, 110, -1);
        glFinish();
        std::vector<uint8_t> px((size_t)w * h * 3);
        // Rows are packed without padding, as at() assumes. Widths 640 and 1280 give row sizes
        // divisible by 4 anyway, but other widths need this.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static const uint8_t *at(const std::vector<uint8_t> &px, int w, int x, int y_from_top, int h)
    {
        // Flips the row: 5 from the top of a 480-line frame is stored row 474.
        return &px[((size_t)(h - 1 - y_from_top) * w + x) * 3];
    }
    // Window pixel of a world point for the last projection.
    static void project(const float cam[3], const float rot[9], const float p[3], int w, int h, int *x,
                        int *y)
    {
        // The columns of rot are the camera's axes, so each dot product gives one eye coordinate,
        // with -z ahead. The half extents come from the last rendered frame, so frame() must run
        // first, and the point must lie in front of the camera. A point on the view axis lands at
        // 320, 240 in a 640 x 480 frame.
        const float d[3] = { p[0] - cam[0], p[1] - cam[1], p[2] - cam[2] };
        float c[3];
        for (int k = 0; k < 3; k++) c[k] = rot[k] * d[0] + rot[3 + k] * d[1] + rot[6 + k] * d[2];
        *x = (int)((c[0] / -c[2] / view_half_width + 1) / 2 * w);
        *y = (int)((1 - c[1] / -c[2] / view_half_height) / 2 * h);
    }
};

TEST_F(RenderWorld, KeyframeCamerasShowSkyGroundStatueAndFog)
{
    cam_keyframes_init();
    const float eye[3] = { 512, 12, 500 };
    cam_keyframe_insert(eye, 0.0f, -0.08f, 0, 110);
    const CameraKeyframe *k = grow_item<CameraKeyframe>(&camera_keyframes, 0);
    float rot[9];
    cam_matrix_from_quat(rot, k->rotation[3], k->rotation[0], k->rotation[1], k->rotation[2]);
    // A half turn about the vertical axis, so that the camera faces the statue at larger z.
    // Negating two rows keeps the determinant at 1, so this is still a rotation.
    for (int c = 0; c < 3; c++) rot[c] = -rot[c], rot[6 + c] = -rot[6 + c];

    for (const auto &size : { std::pair<int, int>{ 640, 480 }, std::pair<int, int>{ 1280, 720 } }) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(w);
        fog_density = 0;
        // The previous size ended with dense fog set through this call, and only the variable was
        // cleared afterwards.
        gpu->fog(fog_colour, 0);
        auto px = frame(k->position, rot, w, h);
        const uint8_t *sky = at(px, w, w / 2, 5, h);
        EXPECT_NEAR(sky[0], 40, 3);
        EXPECT_NEAR(sky[1], 90, 3);
        EXPECT_NEAR(sky[2], 200, 3);
        // The lower screen is ground: the tile's green at half-intensity shading 128.
        for (int x : { 5, w / 4, w - 6 }) {
            const uint8_t *g = at(px, w, x, h - 4, h);
            EXPECT_NEAR(g[0], 60, 6) << x;
            EXPECT_NEAR(g[1], 160, 6) << x;
            EXPECT_NEAR(g[2], 40, 6) << x;
        }
        // Centre of the box's near face: 600 - 4 in z, half of 8 ft in height.
        const float middle[3] = { 512, 4, 596 };
        int sx, sy;
        project(k->position, rot, middle, w, h, &sx, &sy);
        const uint8_t *st = at(px, w, sx, sy, h);
        // Compares ratios because shading scales the channels together: the texture's 255 to 40
        // stays well above 2, while neither ground green nor sky blue could pass.
        EXPECT_GT(st[0], 2 * st[1]) << "statue at " << sx << "," << sy;
        EXPECT_GT(st[0], 2 * st[2]);
        render_save_screenshot();

        // Dense fog: distant ground takes the fog colour; the sky box stays unfogged.
        const float grey[3] = { 0.8f, 0.8f, 0.8f };
        memcpy(fog_colour, grey, sizeof grey);
        // The far point is 500 ft from the eye, so density times distance is 25 and exponential
        // fog leaves nothing of the green: 0.8 * 255 = 204.
        fog_density = 0.05f;
        gpu->fog(fog_colour, fog_density);
        auto fogged = frame(k->position, rot, w, h);
        int hx, hy;
        // The sight line to this point passes z = 596 at about 9.7 ft, above the 8 ft statue.
        const float far_ground[3] = { 512, 0, 1000 };
        project(k->position, rot, far_ground, w, h, &hx, &hy);
        const uint8_t *f = at(fogged, w, w / 2, hy + 3, h);
        EXPECT_NEAR(f[0], 204, 6);
        EXPECT_NEAR(f[1], 204, 6);
        EXPECT_NEAR(f[2], 204, 6);
        const uint8_t *fs = at(fogged, w, w / 2, 5, h);
        // Full fog would give 204 here, just outside the tolerance.
        EXPECT_NEAR(fs[2], 200, 3);
        render_save_screenshot();
        fog_density = 0;
        EXPECT_GT(render_stats.ground_polygons, 0);
    }
    // Two sizes with a clear and a fogged shot each.
    for (int n : { 1, 2, 3, 4 }) {
        char name[64];
        snprintf(name, sizeof name, "%sscreenshot%03d.png", home.c_str(), n);
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
        // The variable names a directory that must already exist, as copy_file does not create it.
        if (getenv("SK_KEEP_SHOTS"))
            std::filesystem::copy_file(name,
                                       std::string(getenv("SK_KEEP_SHOTS")) + "/" +
                                           std::filesystem::path(name).filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    // The position read through k lives in this array, so it is freed only after the last frame.
    cam_keyframes_free();
}

// Renders one view through both drawing paths and demands identical bytes, with no tolerance.
TEST_F(RenderWorld, VertexArraysAndImmediateModeDrawTheSamePicture)
{
    float rot[9];
    cam_matrix_from_pitch_yaw(rot, -0.3f, 0.6f);
    const float eye[3] = { 300, 40, 200 };
    run_options.no_vertex_arrays = 0;
    auto a = frame(eye, rot, 640, 480);
    run_options.no_vertex_arrays = 1;
    auto b = frame(eye, rot, 640, 480);
    // Restores the global option so that later tests draw with vertex arrays.
    run_options.no_vertex_arrays = 0;
    size_t differ = 0;
    for (size_t k = 0; k < a.size(); k++) differ += a[k] != b[k];
    EXPECT_EQ(differ, 0u);
}

}  // namespace
