// The generated bike and rider drawn for real (Xvfb, Mesa) with the model drawer: the
// six bike parts on their bodies' rest positions and the skinned rider posed on the
// bike by the riding skeleton (shoulders and hips on the rider body, hands on the
// grips, feet on the pegs, elbows and knees from the two-bone solver). The pictures are
// written beside the build ("datagen-bike-*.png") to be looked at; the test checks that
// the wheels, the seat, the rider's hands and helmet come out where they belong.
#include "gl_window_env.h"
#include "data/datagen_fixture.h"
#include "test_util.h"
#include "data/image.h"
#include "data/model.h"
#include "data/tex.h"
#include "physics/bike.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_window.h"
#include "render/model_gl.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Solves a riding pose from a bike definition, draws the bike and rider through OpenGL's fixed
// pipeline and samples the picture at known world points. The small vector helpers feed two_bone,
// which finds elbows and knees, and riding_pose turns the joints into one origin and one rotation
// per bone for the skinned draw. The fixture keeps the matrices of the last camera call, so a
// check has to use the camera its pixels were drawn with: camera, then draw_bike, then the
// read-back, then drawn_at. The sky colour ties the drawing to the checks, since a pixel counts as
// drawn when it differs from that colour.
struct P3 {
    float x, y, z;
};
P3 operator+(P3 a, P3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
P3 operator-(P3 a, P3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
P3 operator*(P3 a, float s) { return { a.x * s, a.y * s, a.z * s }; }
float dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 cross(P3 a, P3 b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
// The vector must not have zero length, as the division has no guard.
P3 unit(P3 a) { return a * (1.0f / sqrtf(dot(a, a))); }
P3 pt(const float *f) { return { f[0], f[1], f[2] }; }

// The middle joint of a two-bone limb, bending in the plane through the hint.
P3 two_bone(P3 root, float a, P3 target, float b, P3 hint)
{
    // Root and target must be apart and the hint must lie off the line between them, or a division
    // by zero follows here or in unit.
    P3 d = target - root;
    float D = sqrtf(dot(d, d));
    P3 u = d * (1 / D);
    // u is taken from the true distance before D is shortened, so the direction stays exact while
    // the limb never straightens fully. With a = b = 1 and a target 2 away, D becomes 1.9, x is
    // 0.95 and h about 0.31, which leaves a visible bend.
    D = fminf(D, 0.95f * (a + b));
    // The law of cosines gives x, the joint's distance along u, and h, its distance off that line.
    // When the target is too near for the lengths, x exceeds a: a = 2, b = 1, D = 0.5 gives x =
    // 3.25, and fmaxf turns the negative square into h = 0.
    float x = (D * D + a * a - b * b) / (2 * D), h = sqrtf(fmaxf(a * a - x * x, 0));
    P3 p = hint - root;
    // Removing the part of the hint along u leaves the direction square to the limb, so only the
    // side on which the hint lies matters, not its distance.
    P3 w = unit(p - u * dot(p, u));
    return root + u * x + w * h;
}

// The riding skeleton of a bike in its rest pose (every body at identity orientation).
struct Pose {
    // Bones 0 and 1 are the forearms, 2 and 3 the upper arms, 4 and 5 the shins, 6 and 7 the
    // thighs and 8 the torso; in each pair the even number belongs to index 0 of the definition's
    // arrays. An offset is the joint at the bone's upper end, or the hip line for the torso.
    float offsets[9][3], matrices[9][9];
    void set(int bone, P3 origin, P3 r0, P3 r1, P3 r2)
    {
        // The three axes are stored as matrix rows and must already be unit length and square to
        // each other, because nothing is normalised here.
        const P3 rows[3] = { r0, r1, r2 };
        offsets[bone][0] = origin.x;
        offsets[bone][1] = origin.y;
        offsets[bone][2] = origin.z;
        for (int r = 0; r < 3; r++) {
            matrices[bone][3 * r] = rows[r].x;
            matrices[bone][3 * r + 1] = rows[r].y;
            matrices[bone][3 * r + 2] = rows[r].z;
        }
    }
};

Pose riding_pose(const BikeDef *d)
{
    // Starts uninitialised, so each of the nine bones has to be set before the return.
    Pose s;
    const P3 rider = pt(d->rider_pos), fork = pt(d->fork_upper_pos), frame = pt(d->frame_pos);
    const P3 SL = rider + pt(d->shoulders[0]), SR = rider + pt(d->shoulders[1]);
    const P3 GL = fork + pt(d->grips[0]), GR = fork + pt(d->grips[1]);
    const P3 S = { 0, d->shoulders[0][1] - d->hips[0][1], d->shoulders[0][2] - d->hips[0][2] };
    const P3 G = GR - GL;
    // A height difference between the shoulders lowers the elbow hint on the lower side. With Dy =
    // 0.2 the left hint drops by 1.5 * 0.2 + 1 = 1.3 and the right one by its plain 0.9.
    const float Dy = SR.y - SL.y;
    P3 EL = two_bone(SL, d->upper_arm, GL, d->forearm,
                     rider +
                         P3{ d->shoulders[0][0] - 0.5f, d->shoulders[0][1] - (1.5f * fmaxf(Dy, 0) + 1),
                             d->shoulders[0][2] + 2 } -
                         G);
    // r0 runs from elbow to shoulder here but from shoulder to elbow on the right arm, so the axis
    // points the same way across the body on both sides.
    P3 r0 = unit(SL - EL), r2 = unit(cross(r0, S));
    s.set(2, SL, r0, cross(r2, r0), r2);
    r0 = unit(EL - GL);
    // The grips are subtracted in the opposite order to the right arm's because r0 is reversed
    // too. Both signs cancel, and r1 is the bar direction crossed with the elbow-to-grip direction
    // on either side.
    P3 r1 = unit(cross(GL - GR, r0));
    s.set(0, EL, r0, r1, cross(r0, r1));
    P3 ER = two_bone(SR, d->upper_arm, GR, d->forearm,
                     rider +
                         P3{ d->shoulders[1][0] + 0.5f, d->shoulders[1][1] - (1.5f * fmaxf(-Dy, 0) + 0.9f),
                             d->shoulders[1][2] + 2 } +
                         G);
    r0 = unit(ER - SR);
    r2 = unit(cross(r0, S));
    s.set(3, SR, r0, cross(r2, r0), r2);
    r0 = unit(GR - ER);
    r1 = unit(cross(GR - GL, r0));
    s.set(1, ER, r0, r1, cross(r0, r1));
    const P3 HL = rider + pt(d->hips[0]), HR = rider + pt(d->hips[1]), H = HR - HL;
    for (int k = 0; k < 2; k++) {
        P3 hip = k ? HR : HL, foot = frame + pt(d->pegs[k]);
        P3 hint = rider + P3{ d->hips[k][0] + (k ? 0.5f : -0.5f), d->hips[k][1], d->hips[k][2] - 2 };
        P3 knee = two_bone(hip, d->thigh, foot, d->shin, hint);
        // Leg bones lie along their second axis, pointing up the limb, whereas arm bones lie along
        // their first. Crossing with the hip line H keeps the knee's hinge across the body.
        P3 a1 = unit(hip - knee), a2 = unit(cross(H, a1));
        s.set(6 + k, hip, cross(a1, a2), a1, a2);
        P3 b1 = unit(knee - foot), b2 = unit(cross(H, b1));
        s.set(4 + k, knee, cross(b1, b2), b1, b2);
    }
    P3 origin = rider + P3{ 0, d->hips[0][1], d->hips[0][2] },
       top = rider + P3{ 0, d->shoulders[0][1], d->shoulders[0][2] };
    // Both points have the same x, so p1 is square to the x axis and the cross product needs no
    // normalising.
    P3 p1 = unit(top - origin), p0 = { 1, 0, 0 };
    s.set(8, origin, p0, p1, cross(p0, p1));
    return s;
}

class GeneratedDrawing : public GlWindowEnv<GameDataEnv, 480, 320> {
protected:
    void SetUp() override
    {
        GlWindowEnv::SetUp();
        model_gl_install_hooks();
        if (IsSkipped() || HasFatalFailure()) return;
    }
    void TearDown() override
    {
        // Both collectors run with the counters near the top of the 32-bit range, ahead of the
        // base class's teardown. The counters then return to 0 so that the large value does not
        // reach a later test.
        tex_generation = model_generation = 0xfffffff0u;
        tex_collect_garbage();
        model_collect_garbage();
        tex_generation = model_generation = 0;
        GlWindowEnv::TearDown();
    }

    // Camera at eye looking at target; the projection and view matrices are kept to
    // find where world points land on the screen.
    float proj[16], view[16];
    void camera(P3 eye, P3 target)
    {
        // The half height at the near plane is 0.5 * 0.32 = 0.16 and the half width 0.16 * 480 /
        // 320 = 0.24, a vertical field of about 35 degrees.
        const float n = 0.5f, f = 100, t = n * 0.32f, r = t * W / H;
        memset(proj, 0, sizeof proj);
        proj[0] = n / r;
        proj[5] = n / t;
        proj[10] = -(f + n) / (f - n);
        proj[11] = -1;
        proj[14] = -2 * f * n / (f - n);
        // The view must not be straight up or down, where the cross product with the y axis
        // vanishes.
        P3 fw = unit(target - eye), right = unit(cross(fw, { 0, 1, 0 })), up = cross(right, fw);
        // Stored by columns as OpenGL expects: the rows of the rotation are right, up and
        // backward, and the last column moves the eye to the origin.
        const float m[16] = { right.x, up.x, -fw.x, 0, right.y,          up.y,          -fw.y,        0,
                              right.z, up.z, -fw.z, 0, -dot(right, eye), -dot(up, eye), dot(fw, eye), 1 };
        memcpy(view, m, sizeof view);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(proj);
        // The modelview stack stays selected, and draw_bike relies on that when it pushes and
        // translates for each part.
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(view);
    }
    // Window pixel of a world point.
    void project(P3 p, int *x, int *y)
    {
        // Repeats OpenGL's transform on the CPU, with element k * 4 + i as row i, column k. The
        // point must lie in front of the eye because c[3] is its depth and divides the result.
        // Rows count from the bottom, as glReadPixels returns them, and the camera's target lands
        // near (240, 160).
        float v[4] = { p.x, p.y, p.z, 1 }, e[4] = { 0, 0, 0, 0 }, c[4] = { 0, 0, 0, 0 };
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 4; k++) e[i] += view[k * 4 + i] * v[k];
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 4; k++) c[i] += proj[k * 4 + i] * e[k];
        *x = (int)((c[0] / c[3] * 0.5f + 0.5f) * W);
        *y = (int)((c[1] / c[3] * 0.5f + 0.5f) * H);
    }

    void draw_bike(const BikeDef *d, P3 eye)
    {
        // Read back as bytes this is about (77, 128, 179), the values drawn_at and coverage
        // compare with, so the three places must change together.
        glClearColor(0.3f, 0.5f, 0.7f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        const float sun[4] = { -0.5f, 0.9f, -0.3f, 0 }, white[4] = { 1, 1, 1, 1 },
                    amb[4] = { 0.45f, 0.45f, 0.45f, 1 };
        // OpenGL transforms a light position by the modelview matrix current at this call, so with
        // the view already loaded the sun stays fixed in the world. The final 0 makes it a
        // direction.
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        const float eyev[3] = { eye.x, eye.y, eye.z }, identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        struct Part {
            const char *model, *texture;
            const float *position;
        };
        const Part parts[] = {
            { d->frame_model, d->bike_texture, d->frame_pos },
            { d->fork_upper_model, d->bike_texture, d->fork_upper_pos },
            { d->fork_lower_model, d->bike_texture, d->fork_lower_pos },
            { d->swingarm_model, d->bike_texture, d->swingarm_pos },
            { d->front_wheel_model, d->wheel_texture, d->front_wheel.axle },
            { d->rear_wheel_model, d->wheel_texture, d->rear_wheel.axle },
            { d->side_plates_model, d->bike_texture, d->frame_pos },
            { d->front_plate_model, d->bike_texture, d->fork_upper_pos },
        };
        for (const Part &p : parts) {
            Model *m = model_load(p.model);
            // A failed ASSERT_TRUE leaves only draw_bike, and it requires the function to return
            // void.
            ASSERT_TRUE(m) << p.model;
            glBindTexture(GL_TEXTURE_2D, tex_load(p.texture));
            glPushMatrix();
            glTranslatef(p.position[0], p.position[1], p.position[2]);
            model_gl_draw(m, eyev, p.position, identity);
            glPopMatrix();
        }
        // The rider, skinned in world coordinates, and the helmet on the head point.
        Pose pose = riding_pose(d);
        Model *body = model_load(d->rider_body_model);
        ASSERT_TRUE(body);
        glBindTexture(GL_TEXTURE_2D, tex_load(d->gear_texture));
        // No translation is pushed because the pose offsets already include the rider's position.
        // The 9 must match the bone count of Pose.
        model_gl_draw_lit_skinned(body, eyev, d->rider_pos, identity, &d->skin_rest_points[0][0],
                                  &pose.offsets[0][0], &pose.matrices[0][0], 9);
        Model *helmet = model_load(d->helmet_model);
        ASSERT_TRUE(helmet);
        glBindTexture(GL_TEXTURE_2D, tex_load(d->helmet_texture));
        P3 head = pt(d->rider_pos) + pt(d->head_point);
        const float headv[3] = { head.x, head.y, head.z };
        glPushMatrix();
        glTranslatef(head.x, head.y, head.z);
        model_gl_draw(helmet, eyev, headv, identity);
        glPopMatrix();
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
    }

    std::vector<uint8_t> read_back(const char *file)
    {
        std::vector<uint8_t> px(W * H * 3);
        // Rows are packed without padding, matching the W * H * 3 buffer. The setting persists,
        // and the last read in the test uses it as well.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
        const std::string path = root.file(file);  // this run's own folder
        EXPECT_TRUE(img_write_png_rgb(path.c_str(), px.data(), W, H));
        return px;
    }
    // 1 when the pixel around a world point (3 x 3) holds anything but the sky colour.
    bool drawn_at(const std::vector<uint8_t> &px, P3 p)
    {
        int x, y;
        project(p, &x, &y);
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                int cx = x + dx, cy = y + dy;
                // Pixels outside the window are skipped, so a point that projects well outside it
                // counts as not drawn.
                if (cx < 0 || cy < 0 || cx >= W || cy >= H) continue;
                const uint8_t *c = &px[(cy * W + cx) * 3];
                // One channel more than 8 steps from the sky is enough, and one such pixel of the
                // nine settles it.
                if (abs(c[0] - 77) > 8 || abs(c[1] - 128) > 8 || abs(c[2] - 179) > 8) return true;
            }
        return false;
    }
    static int coverage(const std::vector<uint8_t> &px)
    {
        int n = 0;
        for (size_t i = 0; i < px.size(); i += 3)
            n += abs(px[i] - 77) > 8 || abs(px[i + 1] - 128) > 8 || abs(px[i + 2] - 179) > 8;
        return n;
    }
};

TEST_F(GeneratedDrawing, BikeAndRiderFromTheSideAndFromAbove)
{
    const BikeDef *d = bike_defs[0];
    const P3 centre = { 0, 3.0f, 3.6f };
    struct View {
        P3 eye;
        const char *file;
    };
    for (const View &v : { View{ { -15, 3.4f, 3.6f }, "datagen-bike-side.png" },
                           View{ { -9, 8, -5 }, "datagen-bike-front.png" } }) {
        camera(v.eye, centre);
        draw_bike(d, v.eye);
        std::vector<uint8_t> px = read_back(v.file);
        // The bike and rider must cover more than 480 * 320 / 12 = 12800 pixels.
        EXPECT_GT(coverage(px), W * H / 12) << v.file;
        // Wheels (their hubs), seat, grips, helmet and the boots on the pegs show up.
        const P3 marks[] = {
            pt(d->front_wheel.axle),
            pt(d->rear_wheel.axle),
            { 0, 3.6f, 4.4f },
            pt(d->fork_upper_pos) + pt(d->grips[0]),
            pt(d->rider_pos) + pt(d->head_point) + P3{ 0, 0.2f, 0 },
            pt(d->frame_pos) + pt(d->pegs[0]),
        };
        // Both eyes are at negative x, the side towards which riding_pose bends the limbs of index
        // 0, so the grip and peg tested are those of index 0.
        for (const P3 &m : marks)
            EXPECT_TRUE(drawn_at(px, m)) << v.file << " at " << m.x << " " << m.y << " " << m.z;
    }
    // Above the rider's helmet and below the tires there is sky only.
    camera({ -15, 3.4f, 3.6f }, centre);
    // The side view is drawn again because the loop ended on the other camera and its pixels are
    // gone.
    std::vector<uint8_t> px(W * H * 3);
    draw_bike(d, { -15, 3.4f, 3.6f });
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    // From 15 units away, 160 pixels span about 15 * 0.32 = 4.8 units, or 33 pixels per unit. The
    // point is thus some 33 pixels above the helmet mark tested in the loop, far more than the 3 x
    // 3 sample reaches.
    EXPECT_FALSE(drawn_at(px, pt(d->rider_pos) + pt(d->head_point) + P3{ 0, 1.2f, 0 }));
    EXPECT_FALSE(drawn_at(px, pt(d->rear_wheel.axle) + P3{ 0, -1.4f, 0 }));
}

}  // namespace
