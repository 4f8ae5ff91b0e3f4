// The world frame of the default track "stonebrook", loaded by the track loader from
// the data the build generated, under Xvfb: from keyframe cameras at 640 x 480 and
// 1280 x 720 the sky shows the sky pictures where each face of the box belongs, the
// ground covers the lower screen, a tuff block stands where its position projects and
// its lettering reads left to right from either side,
// the fog blends the ground toward the track's fog colour by its depth, and the sky
// box has no seams where its faces meet; and with the free camera aimed at the sun the
// lens flare shows, its glow centred on the sun, and not while a tuff block hides the
// sun. The frames are saved as screenshots (kept in SK_KEEP_SHOTS when that names a
// folder).
#include "race/race_track.h"
#include "gl_window_env.h"
#include <GL/gl.h>
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/datagen_fixture.h"
#include "frame_project.h"
#include "data/image.h"
#include "data/model.h"
#include "data/tex.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_window.h"
#include "render/camera.h"
#include "render/render.h"
#include "settings/settings.h"
#include "terrain/gates.h"
#include "terrain/ground.h"
#include "terrain/ground_tex.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "render/ground_gl.h"
#include "render/model_gl.h"

namespace {

struct Picture {
    std::vector<uint8_t> rgb;
    int32_t w = 0, h = 0;
    // Bilinear sample at texture coordinates (s, t), t = 0 at the first row.
    void sample(double s, double t, double out[3]) const
    {
        const double x = s * w - 0.5, y = t * h - 0.5;
        const int x0 = (int)floor(x), y0 = (int)floor(y);
        const double fx = x - x0, fy = y - y0;
        for (int c = 0; c < 3; c++) {
            double v = 0;
            for (int k = 0; k < 4; k++) {
                const int xi = std::clamp(x0 + (k & 1), 0, w - 1), yi = std::clamp(y0 + (k >> 1), 0, h - 1);
                v += rgb[((size_t)yi * w + xi) * 3 + c] * ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fy : 1 - fy);
            }
            out[c] = v;
        }
    }
};

struct Frame {
    int w = 0, h = 0;
    float eye[3], rot[9];
    std::vector<uint8_t> rgb;
    std::vector<float> depth;
    const uint8_t *at(int x, int y_from_top) const
    {
        return &rgb[((size_t)(h - 1 - y_from_top) * w + x) * 3];
    }
    // Distance from the eye plane of what was drawn last at a pixel.
    double eye_depth(int x, int y_from_top) const
    {
        const double n = 0.25, f = 5000, z = 2.0 * depth[(size_t)(h - 1 - y_from_top) * w + x] - 1;
        return 2 * f * n / ((f + n) - z * (f - n));
    }
    // Distance from the eye of what was drawn last at a pixel (the sky box: 2886 or more).
    double distance(int x, int y_from_top) const
    {
        const double cx = ((x + 0.5) / w * 2 - 1) * view_half_width,
                     cy = (1 - (y_from_top + 0.5) / h * 2) * view_half_height;
        return eye_depth(x, y_from_top) * sqrt(cx * cx + cy * cy + 1);
    }
    // World direction through a pixel's centre.
    void direction(int x, int y_from_top, double d[3]) const
    {
        const double c[3] = { ((x + 0.5) / w * 2 - 1) * view_half_width,
                              (1 - (y_from_top + 0.5) / h * 2) * view_half_height, -1 };
        for (int i = 0; i < 3; i++) d[i] = rot[i * 3] * c[0] + rot[i * 3 + 1] * c[1] + rot[i * 3 + 2] * c[2];
    }
    // Pixel of a world point (false when behind the eye or off the frame).
    bool project(const double p[3], int *x, int *y) const { return frame_project(eye, rot, w, h, p, x, y); }
    // Distance from the eye plane of a world point.
    double eye_depth_of(const double p[3]) const
    {
        const double d[3] = { p[0] - eye[0], p[1] - eye[1], p[2] - eye[2] };
        return -(rot[2] * d[0] + rot[5] * d[1] + rot[8] * d[2]);
    }
};

// Pearson correlation of two equally long series.
double correlation(const std::vector<double> &a, const std::vector<double> &b)
{
    const size_t n = a.size();
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; i++) ma += a[i] / n, mb += b[i] / n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; i++)
        ab += (a[i] - ma) * (b[i] - mb), aa += (a[i] - ma) * (a[i] - ma), bb += (b[i] - mb) * (b[i] - mb);
    return aa > 0 && bb > 0 ? ab / sqrt(aa * bb) : 0;
}

int max_channel_difference(const uint8_t *a, const uint8_t *b)
{
    int d = 0;
    for (int c = 0; c < 3; c++) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
}

class TrackFrame : public GlWindowEnv<GameDataEnv, 1280, 720> {
protected:
    Picture sky[SKY_FACES];

    void SetUp() override
    {
        GlWindowEnv::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        gl_caps.has_fragment_shader = 0;  // fixed function, as with "Use Shader Programs" off
        glEnable(GL_CULL_FACE);
        ground_tex_install_hooks();
        ground_gl_install_hooks();
        model_gl_install_hooks();
        setting_render_texture.index = 0;  // software composition
        run_options.ground_texture_size = 128;
        terrain_first_window_level = 0;
        setting_model_detail.value = 20;
        setting_lens_flare.index = 0;  // the sky box's own colours; the flare test turns them on
        render_screenshot_reset_for_test();
        tex_generation = model_generation = 1;
        track_dir = "stonebrook";
        ASSERT_EQ(race_track_load(), 1) << read_file(log);
        static const char *const names[SKY_FACES] = { "@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                      "@sky-u.ppm" };
        for (int f = 0; f < SKY_FACES; f++) {
            VFile *file = vfs_open(names[f], "rb");
            ASSERT_TRUE(file) << names[f];
            uint8_t *px = nullptr;
            ASSERT_TRUE(img_read_ppm_or_delta(file, &px, &sky[f].w, &sky[f].h)) << names[f];
            vfs_close(file);
            sky[f].rgb.assign(px, px + (size_t)sky[f].w * sky[f].h * 3);
            free(px);
        }
    }
    void TearDown() override
    {
        if (window) {
            race_track_free();
            tex_generation = model_generation = 0xfffffff0u;
            tex_collect_garbage();
            model_collect_garbage();
            tex_generation = model_generation = 0;
        }
        render_screenshot_reset_for_test();  // the next test's home folder starts at 001
        setting_lens_flare.index = 1;
        GlWindowEnv::TearDown();
    }

    // A keyframe camera (recorded and played back as the console's keyframes are)
    // looking from eye toward a point.
    static void keyframe_camera(const float eye[3], const float target[3], float rot[9])
    {
        const float dx = target[0] - eye[0], dy = target[1] - eye[1], dz = target[2] - eye[2];
        const float yaw = atan2f(dx, dz), pitch = atan2f(dy, hypotf(dx, dz));
        cam_keyframes_init();
        const CameraKeyframe *k = cam_keyframe_insert(eye, yaw, pitch, 0, 110);
        ASSERT_TRUE(k);
        cam_matrix_from_quat(rot, k->rotation[3], k->rotation[0], k->rotation[1], k->rotation[2]);
        for (int c = 0; c < 3; c++) rot[c] = -rot[c], rot[6 + c] = -rot[6 + c];
        cam_keyframes_free();
    }

    Frame frame(const float eye[3], const float rot[9], int w, int h)
    {
        Frame f;
        f.w = w, f.h = h;
        memcpy(f.eye, eye, sizeof f.eye);
        memcpy(f.rot, rot, sizeof f.rot);
        render_width = w, render_height = h;
        // One window ground texture is composed per frame: let the scheduler settle.
        // Only the last frame is read, so the ones before it fill no pixels (nothing a
        // frame draws is carried into the next).
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 0, 0);
        for (int k = 0; k < 109; k++) render_world(eye, rot, 110, -1);
        glDisable(GL_SCISSOR_TEST);
        render_world(eye, rot, 110, -1);
        glFinish();
        f.rgb.resize((size_t)w * h * 3);
        f.depth.resize((size_t)w * h);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
        glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, f.depth.data());
        return f;
    }

    // The sky picture's colour in a direction, by where the box puts each face: the
    // side faces upright seen from inside, the up face as seen looking up from facing
    // north (its bottom edge on the north face, its right edge on the east face); each
    // face spans texture coordinates 1/128 .. 127/128.
    void sky_colour(const double d[3], double out[3]) const
    {
        const double ax = fabs(d[0]), ay = fabs(d[1]), az = fabs(d[2]);
        int face;
        double right, down;  // -1 .. 1 across the face as drawn
        if (ay >= ax && ay >= az) {
            face = SKY_U, right = d[0] / ay, down = -d[2] / ay;
        } else if (az >= ax) {
            face = d[2] < 0 ? SKY_N : SKY_S;
            right = (d[2] < 0 ? d[0] : -d[0]) / az, down = -d[1] / az;
        } else {
            face = d[0] > 0 ? SKY_E : SKY_W;
            right = (d[0] > 0 ? d[2] : -d[2]) / ax, down = -d[1] / ax;
        }
        const double s = 1 / 128.0 + (right + 1) / 2 * 126 / 128.0,
                     t = 1 / 128.0 + (down + 1) / 2 * 126 / 128.0;
        sky[face].sample(s, t, out);
    }

    // The first statue whose model is the named one.
    static const Statue *statue_of(const char *model_name)
    {
        Model *m = model_load(model_name);
        for (int32_t i = 0; m && i < statues.count; i++) {
            const Statue *s = grow_item<Statue>(&statues, i);
            if (s->model == m) return s;
        }
        return nullptr;
    }

    static void keep(const std::string &home, int number)
    {
        const char *to = getenv("SK_KEEP_SHOTS");
        char name[32];
        snprintf(name, sizeof name, "screenshot%03d.png", number);
        ASSERT_TRUE(std::filesystem::exists(home + name)) << name;
        if (to && *to)
            std::filesystem::copy_file(home + name, std::string(to) + "/stonebrook-" + name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(TrackFrame, KeyframeCamerasShowSkyGroundStatueAndFog)
{
    const Statue *block = statue_of("@tuffblock.zm");
    ASSERT_TRUE(block);
    // From 25 ft off the block's side, 6 ft up, looking at its middle.
    const float side[3] = { block->rotation[2], 0, block->rotation[8] };
    const float l = hypotf(side[0], side[2]);
    const float target[3] = { block->x, block->y + 1.5f, block->z };
    float eye[3] = { block->x + side[0] / l * 25, 0, block->z + side[2] / l * 25 };
    eye[1] = terrain_height_at(terrain, eye[0], eye[2]) + 6;
    float rot[9];
    keyframe_camera(eye, target, rot);
    // The sky from the same place, looking the same way but 60 degrees up, over the
    // bank that closes the field off beside the start straight.
    const float up[3] = { eye[0] + (target[0] - eye[0]) * 0.5f, eye[1] + 25 * 1.7320508f,
                          eye[2] + (target[2] - eye[2]) * 0.5f };
    float sky_rot[9];
    keyframe_camera(eye, up, sky_rot);
    const float mid_z = terrain->world_size / 2;
    const float high_eye[3] = { 60, terrain_height_at(terrain, 60, 60) + 60, 60 };
    const float across[3] = { mid_z, terrain_height_at(terrain, mid_z, mid_z), mid_z };
    float high_rot[9];
    keyframe_camera(high_eye, across, high_rot);
    const float density = fog_density;
    float fog[3];
    memcpy(fog, fog_colour, sizeof fog);
    ASSERT_GT(density, 0);

    int shot = 0;
    for (const auto &size : { std::pair<int, int>{ 640, 480 }, std::pair<int, int>{ 1280, 720 } }) {
        const int w = size.first, h = size.second;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Frame sky = frame(eye, sky_rot, w, h);
        render_save_screenshot();
        keep(home, ++shot);
        // Sky: every sampled pixel well above the horizon where the sky box is drawn
        // (not the bank) shows the face picture's colour for its direction.
        int sky_pixels = 0, sky_bad = 0;
        for (int y = 0; y < h / 4; y += 7)
            for (int x = 0; x < w; x += 13) {
                double d[3], want[3];
                sky.direction(x, y, d);
                if (d[1] < 0.4 * sqrt(d[0] * d[0] + d[2] * d[2]) || sky.distance(x, y) < 2500) continue;
                sky_colour(d, want);
                const uint8_t *got = sky.at(x, y);
                int worst = 0;
                for (int c = 0; c < 3; c++) worst = std::max(worst, (int)fabs(got[c] - want[c]));
                sky_pixels++;
                sky_bad += worst > 12;
            }
        EXPECT_GT(sky_pixels, 100);
        EXPECT_LE(sky_bad, sky_pixels / 50) << "of " << sky_pixels << " sky pixels";

        Frame f = frame(eye, rot, w, h);
        render_save_screenshot();
        keep(home, ++shot);

        // Ground: the bottom rows are terrain, far nearer than the sky box at 2886 ft.
        for (int y = h - 30; y < h; y += 7)
            for (int x = 0; x < w; x += 31) ASSERT_LT(f.eye_depth(x, y), 100.0) << x << "," << y;

        // The tuff block: its middle projects onto a blue pixel about 25 ft away, its
        // near side 1.5 ft closer.
        const double mid[3] = { block->x, block->y + 1.5, block->z };
        int sx, sy;
        ASSERT_TRUE(f.project(mid, &sx, &sy));
        const double depth = f.eye_depth(sx, sy);
        EXPECT_GT(depth, 20.0);
        EXPECT_LT(depth, 25.0);
        const uint8_t *p = f.at(sx, sy);
        EXPECT_GT(p[2], p[0] + 40) << "tuff block at " << sx << "," << sy << ": " << (int)p[0] << " "
                                   << (int)p[1] << " " << (int)p[2];
        EXPECT_GT(p[2], p[1]);

        // Fog, seen from 60 ft over a corner of the track looking across it: each
        // pixel of ground beyond 150 ft is the unfogged colour blended toward the fog
        // colour by exp(-density x depth). (Without the trees: translucent billboards
        // write no depth.)
        const int32_t saved_billboards = billboards.count;
        billboards.count = 0;
        fog_density = 0;
        Frame clear = frame(high_eye, high_rot, w, h);
        fog_density = density;
        Frame fogged = frame(high_eye, high_rot, w, h);
        billboards.count = saved_billboards;
        int far_pixels = 0, far_bad = 0;
        for (int y = h / 3; y < h; y += 5)
            for (int x = 0; x < w; x += 11) {
                const double z = fogged.eye_depth(x, y);
                if (z < 150 || fogged.distance(x, y) > 2500) continue;  // not the sky box
                const double k = exp(-density * z);
                const uint8_t *a = clear.at(x, y), *b = fogged.at(x, y);
                int worst = 0;
                for (int c = 0; c < 3; c++)
                    worst = std::max(worst, (int)fabs(b[c] - (k * a[c] + (1 - k) * fog[c] * 255)));
                far_pixels++;
                far_bad += worst > 4;
            }
        EXPECT_GT(far_pixels, 50);
        EXPECT_LE(far_bad, far_pixels / 50) << "of " << far_pixels << " fogged pixels";
        render_save_screenshot();
        keep(home, ++shot);
        EXPECT_GT(render_stats.ground_polygons, 0);
    }
}

// Looking up into the north-east corner of the sky box, where the north, east and up
// faces meet: along each edge the colours on its two sides agree.
TEST_F(TrackFrame, SkyBoxFacesMeetWithoutSeams)
{
    const float eye[3] = { terrain->world_size / 2, 0, terrain->world_size / 2 };
    float e[3] = { eye[0], terrain_height_at(terrain, eye[0], eye[2]) + 6, eye[2] };
    float rot[9];
    static const struct {
        float look[3];
        float along[3], base[3], off_a[3], off_b[3];  // edge points base + u along; offsets into either face
    } corners[] = {
        // north-east upper corner: north | up, east | up, north | east
        { { 1, 1, -1 }, { 1, 0, 0 }, { 0, 1, -1 }, { 0, 0, 1 }, { 0, -1, 0 } },
        { { 1, 1, -1 }, { 0, 0, -1 }, { 1, 1, 0 }, { -1, 0, 0 }, { 0, -1, 0 } },
        { { 1, 1, -1 }, { 0, 1, 0 }, { 1, 0, -1 }, { -1, 0, 0 }, { 0, 0, 1 } },
        // south-west upper corner: south | up, west | up
        { { -1, 1, 1 }, { -1, 0, 0 }, { 0, 1, 1 }, { 0, 0, -1 }, { 0, -1, 0 } },
        { { -1, 1, 1 }, { 0, 0, 1 }, { -1, 1, 0 }, { 1, 0, 0 }, { 0, -1, 0 } },
    };
    const int32_t saved_billboards = billboards.count;
    billboards.count = 0;  // nothing in front of the sky
    int shot = 0;
    for (const auto &c : corners) {
        const float target[3] = { e[0] + c.look[0], e[1] + c.look[1], e[2] + c.look[2] };
        keyframe_camera(e, target, rot);
        Frame f = frame(e, rot, 1280, 720);
        if (&c == &corners[0] || &c == &corners[3]) {
            render_save_screenshot();
            keep(home, ++shot);
        }
        // A point is bad when the colour changes across the edge by clearly more than
        // over twice that step inside either face (cloud rims are sharp in places).
        int n = 0, bad = 0;
        for (double u = 0.25; u < 0.95; u += 0.01) {
            const double eps = 0.012;
            double pts[4][3];  // face a at eps and 3 eps, face b at eps and 3 eps
            for (int k = 0; k < 3; k++) {
                const double p = e[k] + c.base[k] + u * c.along[k];
                pts[0][k] = p + eps * c.off_a[k], pts[1][k] = p + 3 * eps * c.off_a[k];
                pts[2][k] = p + eps * c.off_b[k], pts[3][k] = p + 3 * eps * c.off_b[k];
            }
            int px[4], py[4];
            bool seen = true;
            for (int k = 0; k < 4; k++) seen = seen && f.project(pts[k], &px[k], &py[k]);
            if (!seen) continue;
            const uint8_t *a = f.at(px[0], py[0]), *a3 = f.at(px[1], py[1]);
            const uint8_t *b = f.at(px[2], py[2]), *b3 = f.at(px[3], py[3]);
            const int inside = std::max(max_channel_difference(a, a3), max_channel_difference(b, b3));
            bad += max_channel_difference(a, b) > 8 + 2 * inside;
            n++;
        }
        ASSERT_GT(n, 50);
        EXPECT_LE(bad, n / 20) << "of " << n << " points along the edge along " << c.along[0] << ","
                               << c.along[1] << "," << c.along[2] << " looking " << c.look[0] << ","
                               << c.look[1] << "," << c.look[2];
    }
    billboards.count = saved_billboards;
}

// The lettering on a tuff block reads left to right from either long side: along the
// block as seen on screen, the brightness of the lettering band follows the column
// profile of the picture's lettering rows, and not that profile mirrored.
TEST_F(TrackFrame, TuffBlockLetteringReadsFromEitherSide)
{
    const Statue *block = statue_of("@tuffblock.zm");
    ASSERT_TRUE(block);
    uint8_t *px = nullptr;
    int32_t pw = 0, ph = 0, pb = 0;
    ASSERT_TRUE(img_read_png("@tuffblock.png", &px, &pw, &ph, &pb, nullptr));
    // Red over the lettering rows (the background is blue, the letters white).
    std::vector<double> profile((size_t)pw);
    for (int32_t x = 0; x < pw; x++) {
        for (int32_t y = ph * 70 / 256; y < ph * 125 / 256; y++)
            profile[(size_t)x] += px[((size_t)y * pw + x) * pb];
    }
    free(px);
    const float *r = block->rotation;
    auto world = [&](double mx, double my, double mz, double out[3]) {
        const double m[3] = { mx, my, mz };
        const double at[3] = { block->x, block->y, block->z };
        for (int i = 0; i < 3; i++)
            out[i] = at[i] + r[i * 3] * m[0] + r[i * 3 + 1] * m[1] + r[i * 3 + 2] * m[2];
    };
    int shot = 0;
    for (float side : { 1.0f, -1.0f }) {
        SCOPED_TRACE(testing::Message() << "side " << side);
        // From 10 ft off the side, level with the lettering, looking at the middle.
        double e[3], t[3];
        world(0, 1.5, side * 10.0, e);
        world(0, 1.5, 0, t);
        float eye[3] = { (float)e[0], (float)e[1], (float)e[2] };
        eye[1] = std::max(eye[1], terrain_height_at(terrain, eye[0], eye[2]) + 1.0f);
        const float target[3] = { (float)t[0], (float)t[1], (float)t[2] };
        float rot[9];
        keyframe_camera(eye, target, rot);
        const int32_t saved_billboards = billboards.count;
        billboards.count = 0;  // nothing in front of the block
        Frame f = frame(eye, rot, 640, 480);
        billboards.count = saved_billboards;
        render_save_screenshot();
        keep(home, ++shot);

        // Columns along the block's facing side, ordered as they appear on screen.
        struct Column {
            int sx;
            double red;
        };
        std::vector<Column> cols;
        for (int k = 0; k < 64; k++) {
            const double mx = -3.4 + 6.8 * (k + 0.5) / 64;
            double sum = 0;
            int n = 0, sx = 0;
            for (double phi = 60; phi <= 110; phi += 5) {
                const double a = phi * M_PI / 180;
                double p[3];
                world(mx, 1.5 + 1.5 * cos(a), side * 1.5 * sin(a), p);
                int x, y;
                if (!f.project(p, &x, &y) || fabs(f.eye_depth(x, y) - f.eye_depth_of(p)) > 0.3) continue;
                sum += f.at(x, y)[0];
                sx += x;
                n++;
            }
            ASSERT_GT(n, 5) << "block hidden at " << mx;
            cols.push_back({ sx / n, sum / n });
        }
        std::sort(cols.begin(), cols.end(), [](const Column &a, const Column &b) { return a.sx < b.sx; });
        std::vector<double> seen, upright, mirrored;
        for (size_t k = 0; k < cols.size(); k++) {
            const size_t c = (size_t)((k + 0.5) / cols.size() * pw);
            seen.push_back(cols[k].red);
            upright.push_back(profile[c]);
            mirrored.push_back(profile[(size_t)pw - 1 - c]);
        }
        const double reads = correlation(seen, upright), mirror = correlation(seen, mirrored);
        EXPECT_GT(reads, 0.6) << "mirrored " << mirror;
        EXPECT_GT(reads, mirror + 0.3);
    }
}

// The free camera aimed at the sun as the console's "/camangle -20 35" aims it, from
// where race start puts it (5 ft over the first rider on the grid): the sky at the sun
// is bright enough for the flare, and frames with "Enable Lens Flares" Yes and No
// differ at the sun and nowhere outside the flare's element squares; the glow element
// sits centred on the sun, its edge as far from it on the side away from the screen
// centre as on either side across. From beside a tuff block that hides the sun (no
// slope of the track rises as steeply as the sun stands), the same camera angles give
// the same frame with flares on and off.
TEST_F(TrackFrame, LensFlareShowsOnTheSunAndNotBehindABlock)
{
    const LensFlare *sun = nullptr;
    for (int32_t i = 0; i < lens_flares.count && !sun; i++) {
        const LensFlare *f = grow_item<LensFlare>(&lens_flares, i);
        if (f->kind == FLARE_VECTOR) sun = f;
    }
    ASSERT_TRUE(sun) << "the track's lighting has no flare on the sun";
    ASSERT_GE(sun->count, 1);
    float rot[9];
    cam_matrix_from_pitch_yaw(rot, 35 * (float)M_PI / 180, -20 * (float)M_PI / 180);
    const int w = 640, h = 480;
    auto flare_frames = [&](const float eye[3], Frame *on, Frame *off) {
        setting_lens_flare.index = 0;
        *off = frame(eye, rot, w, h);
        setting_lens_flare.index = 1;
        *on = frame(eye, rot, w, h);
        render_save_screenshot();
    };
    auto differs = [](const Frame &a, const Frame &b, int x, int y) {
        return max_channel_difference(a.at(x, y), b.at(x, y)) > 0;
    };
    // Where the sun falls in a frame.
    auto sun_pixel = [&](const Frame &f, int *x, int *y) {
        const double p[3] = { f.eye[0] + sun->position[0] * 4000.0, f.eye[1] + sun->position[1] * 4000.0,
                              f.eye[2] + sun->position[2] * 4000.0 };
        return f.project(p, x, y);
    };

    // Over the grid: the sun in open sky.
    ASSERT_GT(timing_gates.start_count, 0);
    const float gx = timing_gates.start_x[0], gz = timing_gates.start_z[0];
    const float eye[3] = { gx, terrain_height_at(terrain, gx, gz) + 7, gz };
    Frame on, off;
    flare_frames(eye, &on, &off);
    keep(home, 1);
    int sx, sy;
    ASSERT_TRUE(sun_pixel(off, &sx, &sy));
    const uint8_t *bright = off.at(sx, sy);
    EXPECT_TRUE(bright[0] > 223 && bright[1] > 223 && bright[2] > 223)
        << "the sky at the sun is " << (int)bright[0] << " " << (int)bright[1] << " " << (int)bright[2];
    EXPECT_EQ(sun->intensity, 1.0f);
    EXPECT_TRUE(differs(on, off, sx, sy)) << "no flare at the sun's pixel " << sx << "," << sy;
    // Nothing changes outside the element squares (a pixel's margin for rasterising).
    const float ppu = w / (2 * view_half_width);  // pixels per unit of the plane at distance 1
    int outside_changed = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const float px = ((x + 0.5f) / w * 2 - 1) * view_half_width,
                        py = (1 - (y + 0.5f) / h * 2) * view_half_height;
            bool inside = false;
            for (int e = 0; e < sun->count && !inside; e++) {
                const float a = sun->factors[e][0], b = sun->factors[e][1], s = sun->size[e] + 1.5f / ppu;
                const float cx = b * sun->screen[0] + a * sun->screen[1],
                            cy = b * sun->screen[1] - a * sun->screen[0];
                inside = fabsf(px - cx) <= s && fabsf(py - cy) <= s;
            }
            outside_changed += !inside && differs(on, off, x, y);
        }
    EXPECT_EQ(outside_changed, 0);
    // The glow: the element on the sun (b = 1) with the largest square. Walk out from
    // the sun until the frames agree, away from the screen centre and across both ways.
    int glow = -1;
    for (int e = 0; e < sun->count; e++)
        if (sun->factors[e][1] == 1 && (glow < 0 || sun->size[e] > sun->size[glow])) glow = e;
    ASSERT_GE(glow, 0) << "no element sits on the sun";
    EXPECT_EQ(sun->factors[glow][0], 0.0f);
    const double cx = w / 2.0, cy = h / 2.0, len = hypot(sx - cx, sy - cy);
    ASSERT_GT(len, 10);
    const double ux = (sx - cx) / len, uy = (sy - cy) / len;
    auto reach = [&](double dx, double dy) {
        int r = 0;
        while (r < w) {
            const int x = (int)lround(sx + dx * (r + 1)), y = (int)lround(sy + dy * (r + 1));
            if (x < 0 || y < 0 || x >= w || y >= h || !differs(on, off, x, y)) break;
            r++;
        }
        return r;
    };
    const int away = reach(ux, uy), left = reach(-uy, ux), right = reach(uy, -ux);
    const double radius = sun->size[glow] * ppu;
    SCOPED_TRACE(testing::Message() << "glow radius " << radius << " px; reach away " << away << ", across "
                                    << left << " and " << right);
    for (int r : { away, left, right }) {
        EXPECT_GT(r, 0.8 * radius);
        EXPECT_LE(r, radius + 2);
    }
    EXPECT_LE(abs(left - right), 3);
    EXPECT_LE(abs(away - (left + right) / 2), 3);

    // Beside a tuff block, on its side away from the sun, 1 ft up: the block stands
    // between the eye and the sun.
    const Statue *block = nullptr;
    float side = 0, best = 0;
    Model *m = model_load("@tuffblock.zm");
    for (int32_t i = 0; m && i < statues.count; i++) {
        const Statue *s = grow_item<Statue>(&statues, i);
        const float across = s->rotation[2] * sun->position[0] + s->rotation[5] * sun->position[1] +
                             s->rotation[8] * sun->position[2];  // the sun along the block's side axis
        if (s->model == m && fabsf(across) > best)
            block = s, best = fabsf(across), side = across > 0 ? -1.0f : 1.0f;
    }
    ASSERT_TRUE(block);
    const float *r = block->rotation;
    const float local[3] = { 0, 1.0f, side * 2.0f };
    float behind[3];
    for (int i = 0; i < 3; i++)
        behind[i] = (i == 0   ? block->x
                     : i == 1 ? block->y
                              : block->z) +
                    r[i * 3] * local[0] + r[i * 3 + 1] * local[1] + r[i * 3 + 2] * local[2];
    behind[1] = std::max(behind[1], terrain_height_at(terrain, behind[0], behind[2]) + 0.5f);
    flare_frames(behind, &on, &off);
    keep(home, 2);
    ASSERT_TRUE(sun_pixel(off, &sx, &sy));
    ASSERT_LT(off.eye_depth(sx, sy), 6.0) << "the block does not cover the sun";
    EXPECT_EQ(sun->intensity, 0.0f);
    int changed = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) changed += differs(on, off, x, y);
    EXPECT_EQ(changed, 0);
}

}  // namespace
