// Model primitives and the ".zm" / ".shp" writers.
#include "datagen_mesh.h"

#include "datagen.h"

#include <cmath>
#include <cstring>

// Builds models out of primitives and writes them, and their collision spheres, as text. Each
// primitive appends vertices and triangle indices to a DgPart; indices count from the start of
// that part, so existing vertices must keep their places. Winding is not worked out by hand:
// quad_facing and similar tests compare a triangle's cross product with an outward direction and
// swap corners when needed. dg_write_zm_levels sets the globals dg_detail and dg_min_thickness,
// then calls the builder, whose primitives read them to thin or drop themselves.
float dg_dot(DgVec a, DgVec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
DgVec dg_cross(DgVec a, DgVec b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
float dg_length(DgVec a) { return sqrtf(dg_dot(a, a)); }
DgVec dg_normalise(DgVec a)
{
    float l = dg_length(a);
    // A zero vector has no direction; it becomes straight up, so no division by zero reaches the
    // files.
    return l > 0 ? a * (1.0f / l) : DgVec{ 0, 1, 0 };
}

static int32_t vertex(DgPart &p, DgVec pos, DgVec n, float u, float v)
{
    DgVertex vx;
    // Also zeroes the bone weights; the primitives never set them, so a skinned model has to fill
    // them in afterwards.
    memset(&vx, 0, sizeof vx);
    vx.p = pos;
    vx.n = dg_normalise(n);
    vx.u = u;
    vx.v = v;
    p.v.push_back(vx);
    return (int32_t)p.v.size() - 1;
}

// Triangles wound counter-clockwise seen from outside (the side the normal points to).
float dg_detail = 1.0f;
float dg_min_thickness = 0.0f;

// With the limit at 0, as for full models, even a thickness of 0 passes.
bool dg_visible(float thickness) { return thickness >= dg_min_thickness; }

// A segment count thinned by the detail in force, never below the smallest that still
// closes the shape.
static int detail_segments(int n, int smallest)
{
    // For example, 16 segments at detail 0.25 give 4, and 10 at 0.15 give 2, which is raised to
    // the smallest. A caller that asked for fewer than the smallest keeps its own count, so detail
    // never adds segments.
    const int m = (int)lroundf((float)n * dg_detail);
    return m > smallest ? m : (n < smallest ? n : smallest);
}

static void tri(DgPart &p, int32_t a, int32_t b, int32_t c)
{
    p.tri.push_back(a);
    p.tri.push_back(b);
    p.tri.push_back(c);
}

// A triangle pair a b c d, turned so that it faces along `outward`.
static void quad_facing(DgPart &p, int32_t a, int32_t b, int32_t c, int32_t d, DgVec outward)
{
    // Only the first triangle is tested, so the four corners should be roughly flat and given in
    // order around the edge. Swapping the last two corners of each triangle reverses its winding.
    DgVec n = dg_cross(p.v[b].p - p.v[a].p, p.v[c].p - p.v[a].p);
    if (dg_dot(n, outward) >= 0) {
        tri(p, a, b, c);
        tri(p, a, c, d);
    } else {
        tri(p, a, c, b);
        tri(p, a, d, c);
    }
}

// Gives two unit vectors perpendicular to a unit axis and to each other. The reference switches
// from y to x when the axis is within about 26 degrees of vertical, because the cross product of
// near-parallel vectors has almost no length to normalise.
static void any_axes(DgVec axis, DgVec *u, DgVec *w)
{
    DgVec ref = fabsf(axis.y) < 0.9f ? DgVec{ 0, 1, 0 } : DgVec{ 1, 0, 0 };
    *u = dg_normalise(dg_cross(ref, axis));
    *w = dg_cross(axis, *u);
}

void dg_box_axes(DgPart &p, DgVec c, DgVec h, DgVec ax, DgVec ay, DgVec az, DgUv uv)
{
    const DgVec axes[3] = { ax, ay, az };
    const float half[3] = { h.x, h.y, h.z };
    for (int k = 0; k < 3; k++)
        for (int s = -1; s <= 1; s += 2) {
            DgVec n = axes[k] * (float)s;
            // The two other axes, taken cyclically, span the face: for k = 1 (ay) they are az and
            // ax. Corners are not shared between faces, so a box has 24 vertices, each with its
            // face's flat normal, and every face shows the whole uv region.
            DgVec a1 = axes[(k + 1) % 3] * half[(k + 1) % 3];
            DgVec a2 = axes[(k + 2) % 3] * half[(k + 2) % 3];
            DgVec f = c + n * half[k];
            int32_t i0 = vertex(p, f - a1 - a2, n, uv.u0, uv.v1);
            int32_t i1 = vertex(p, f + a1 - a2, n, uv.u1, uv.v1);
            int32_t i2 = vertex(p, f + a1 + a2, n, uv.u1, uv.v0);
            int32_t i3 = vertex(p, f - a1 + a2, n, uv.u0, uv.v0);
            quad_facing(p, i0, i1, i2, i3, n);
        }
}

void dg_box(DgPart &p, DgVec c, DgVec h, DgUv uv)
{
    dg_box_axes(p, c, h, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, uv);
}

// Sweeps a ring of vertices along the points, joins neighbouring rings with quads and closes the
// ends if asked. It needs at least one radius; when there are fewer radii than points, the last
// one is repeated. Fewer than two points add nothing.
void dg_tube(DgPart &p, const std::vector<DgVec> &pts, const std::vector<float> &radii, int segs, bool caps,
             DgUv uv)
{
    float thickest = 0;
    // The widest place decides, so a tapered tube is kept or dropped as a whole.
    for (float r : radii) thickest = r > thickest ? r : thickest;
    if (!dg_visible(2 * thickest)) return;
    // The coarsest levels may draw a tube as a three-sided prism.
    segs = detail_segments(segs, dg_detail < 0.2f ? 3 : 4);
    const size_t n = pts.size();
    if (n < 2) return;
    // Frames carried along the path (parallel transport), so the tube does not twist.
    DgVec t0 = dg_normalise(pts[1] - pts[0]);
    DgVec u, w;
    any_axes(t0, &u, &w);
    std::vector<int32_t> rings;
    float along = 0, total = 0;
    for (size_t i = 1; i < n; i++) total += dg_length(pts[i] - pts[i - 1]);
    for (size_t i = 0; i < n; i++) {
        DgVec t;
        if (i == 0)
            t = pts[1] - pts[0];
        else if (i == n - 1)
            t = pts[n - 1] - pts[n - 2];
        else
            t = dg_normalise(pts[i + 1] - pts[i]) + dg_normalise(pts[i] - pts[i - 1]);
        // At an inner point this is the average of the two neighbouring directions, so the ring
        // sits across the bend halfway between both pieces.
        t = dg_normalise(t);
        // Removes the part of the previous u that lies along the new direction. Starting from the
        // previous ring, not from a fresh any_axes, keeps vertex k of neighbouring rings lined up.
        u = dg_normalise(u - t * dg_dot(u, t));
        w = dg_cross(t, u);
        if (i > 0) along += dg_length(pts[i] - pts[i - 1]);
        float r = radii[i < radii.size() ? i : radii.size() - 1];
        rings.push_back((int32_t)p.v.size());
        // One vertex more than there are segments: the last lies on the first but carries u1
        // instead of u0, so the texture doesn't run backwards across the seam.
        for (int k = 0; k <= segs; k++) {
            float a = 2 * DG_PI * k / segs;
            DgVec dir = u * cosf(a) + w * sinf(a);
            // v follows the distance travelled, not the point number, so uneven spacing doesn't
            // stretch the picture. If all points coincide, total is 0 and v stays at v0.
            vertex(p, pts[i] + dir * r, dir, dg_lerp(uv.u0, uv.u1, (float)k / segs),
                   dg_lerp(uv.v0, uv.v1, total > 0 ? along / total : 0));
        }
    }
    for (size_t i = 0; i + 1 < n; i++)
        for (int k = 0; k < segs; k++) {
            int32_t a = rings[i] + k, b = rings[i] + k + 1, c = rings[i + 1] + k + 1, d = rings[i + 1] + k;
            DgVec mid = (p.v[a].p + p.v[c].p) * 0.5f;
            DgVec axis_mid = (pts[i] + pts[i + 1]) * 0.5f;
            quad_facing(p, a, b, c, d, mid - axis_mid);
        }
    if (caps)
        for (int end = 0; end < 2; end++) {
            size_t i = end ? n - 1 : 0;
            DgVec nrm = end ? dg_normalise(pts[n - 1] - pts[n - 2]) : dg_normalise(pts[0] - pts[1]);
            int32_t centre = vertex(p, pts[i], nrm, (uv.u0 + uv.u1) * 0.5f, (uv.v0 + uv.v1) * 0.5f);
            int32_t first = (int32_t)p.v.size();
            for (int k = 0; k <= segs; k++) {
                // The rim is repeated because the cap needs its flat end normal, while the wall's
                // vertices keep normals pointing sideways.
                DgVertex rim = p.v[rings[i] + k];
                vertex(p, rim.p, nrm, rim.u, rim.v);
            }
            for (int k = 0; k < segs; k++) {
                DgVec nn = dg_cross(p.v[first + k].p - p.v[centre].p, p.v[first + k + 1].p - p.v[centre].p);
                if (dg_dot(nn, nrm) >= 0)
                    tri(p, centre, first + k, first + k + 1);
                else
                    tri(p, centre, first + k + 1, first + k);
            }
        }
}

void dg_cylinder(DgPart &p, DgVec a, DgVec b, float ra, float rb, int segs, bool caps, DgUv uv)
{
    dg_tube(p, { a, b }, { ra, rb }, segs, caps, uv);
}

// Sweeps an elliptic cross-section around the axis. Both loops run one step past the segment
// count, which doubles the seam vertices so that u and v can end at their far values.
void dg_torus(DgPart &p, DgVec c, DgVec axis, float R, float radial, float axial, int ring_segs,
              int tube_segs, DgUv uv, float repeats)
{
    if (!dg_visible(2 * (radial > axial ? radial : axial))) return;
    ring_segs = detail_segments(ring_segs, 6);
    tube_segs = detail_segments(tube_segs, 3);
    axis = dg_normalise(axis);
    DgVec u, w;
    any_axes(axis, &u, &w);
    int32_t first = (int32_t)p.v.size();
    for (int i = 0; i <= ring_segs; i++) {
        float a = 2 * DG_PI * i / ring_segs;
        DgVec out = u * cosf(a) + w * sinf(a);
        for (int k = 0; k <= tube_segs; k++) {
            float b = 2 * DG_PI * k / tube_segs;
            DgVec pos = c + out * (R + radial * cosf(b)) + axis * (axial * sinf(b));
            // Normal of the elliptic cross-section.
            DgVec n = out * (cosf(b) / radial) + axis * (sinf(b) / axial);
            // The modulus lies just above 1 so that with repeats = 1 the last column keeps 1 and
            // doesn't fall back to 0.
            vertex(p, pos, n, dg_lerp(uv.u0, uv.u1, fmodf(repeats * i / ring_segs, 1.0001f)),
                   dg_lerp(uv.v0, uv.v1, (float)k / tube_segs));
        }
    }
    const int row = tube_segs + 1;
    for (int i = 0; i < ring_segs; i++)
        for (int k = 0; k < tube_segs; k++) {
            int32_t a = first + i * row + k, b = first + (i + 1) * row + k;
            int32_t cc = b + 1, d = a + 1;
            DgVec n = p.v[a].n + p.v[cc].n;
            quad_facing(p, a, b, cc, d, n);
        }
}

// Lays out rings of vertices from the +ay pole to the -ay pole. All three radii must be above
// zero, since the normals divide by them.
void dg_ellipsoid(DgPart &p, DgVec c, DgVec r, DgVec ax, DgVec ay, DgVec az, int segs, int rings, DgUv uv)
{
    const float widest = r.x > r.y ? (r.x > r.z ? r.x : r.z) : (r.y > r.z ? r.y : r.z);
    if (!dg_visible(2 * widest)) return;
    segs = detail_segments(segs, 4);
    rings = detail_segments(rings, 3);
    int32_t first = (int32_t)p.v.size();
    for (int j = 0; j <= rings; j++) {
        float phi = DG_PI * j / rings;  // 0 at the top (+ay)
        for (int i = 0; i <= segs; i++) {
            float th = 2 * DG_PI * i / segs;
            float sx = sinf(phi) * cosf(th), sy = cosf(phi), sz = sinf(phi) * sinf(th);
            DgVec pos = c + ax * (r.x * sx) + ay * (r.y * sy) + az * (r.z * sz);
            DgVec n = ax * (sx / r.x) + ay * (sy / r.y) + az * (sz / r.z);
            vertex(p, pos, n, dg_lerp(uv.u0, uv.u1, (float)i / segs),
                   dg_lerp(uv.v0, uv.v1, (float)j / rings));
        }
    }
    const int row = segs + 1;
    for (int j = 0; j < rings; j++)
        for (int i = 0; i < segs; i++) {
            int32_t a = first + j * row + i, b = a + 1, cc = a + row + 1, d = a + row;
            DgVec out = p.v[a].p + p.v[cc].p - c * 2.0f;
            // In the first ring a and b both lie on the pole, so a quad would include a triangle
            // without area; only a, d, cc is made. The last ring has the same case with cc and d.
            if (j == 0) {
                DgVec n = dg_cross(p.v[d].p - p.v[a].p, p.v[cc].p - p.v[a].p);
                if (dg_dot(n, out) >= 0)
                    tri(p, a, d, cc);
                else
                    tri(p, a, cc, d);
            } else if (j == rings - 1) {
                DgVec n = dg_cross(p.v[b].p - p.v[a].p, p.v[d].p - p.v[a].p);
                if (dg_dot(n, out) >= 0)
                    tri(p, a, b, d);
                else
                    tri(p, a, d, b);
            } else {
                quad_facing(p, a, b, cc, d, out);
            }
        }
}

// A second side gets its own four vertices with the opposite normal, and quad_facing winds them
// the other way. The uv corners stay on the same points, so the picture appears mirrored from
// behind.
void dg_quad(DgPart &p, DgVec a, DgVec b, DgVec c, DgVec d, DgUv uv, bool two_sided)
{
    DgVec n = dg_normalise(dg_cross(b - a, c - a));
    for (int side = 0; side < (two_sided ? 2 : 1); side++) {
        DgVec nn = side ? n * -1.0f : n;
        int32_t i0 = vertex(p, a, nn, uv.u0, uv.v0), i1 = vertex(p, b, nn, uv.u1, uv.v0);
        int32_t i2 = vertex(p, c, nn, uv.u1, uv.v1), i3 = vertex(p, d, nn, uv.u0, uv.v1);
        quad_facing(p, i0, i1, i2, i3, nn);
    }
}

// Moves what was added since the caller noted p.v.size() as `from`. Normals need no change under a
// pure shift.
void dg_translate(DgPart &p, size_t from, DgVec offset)
{
    for (size_t i = from; i < p.v.size(); i++) p.v[i].p = p.v[i].p + offset;
}

// Four decimals of a foot (0.03 mm) keep the text small; "-0" is written as "0".
static void put_number(std::string &s, float v, int decimals)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.*f", decimals, (double)v);
    // True when the text holds nothing but zeros, a dot and a sign: -0.00002 prints as "-0.0000"
    // and becomes "0", while "-0.0100" is kept.
    if (strspn(buf, "-0.") == strlen(buf)) snprintf(buf, sizeof buf, "0");
    s += buf;
}

// Writes a header, then for each part its material and counts, its vertices and its triangles.
// With bones, each vertex line ends in that many weights, so m.bones must not exceed DG_MAX_BONES,
// the size of the weight array.
bool dg_write_zm(const std::string &path, const DgModel &m)
{
    std::string s;
    if (m.bones > 0)
        s += dg_format("ZM2\n%d %s\n", m.bones, m.bone_name.c_str());
    else
        s += "ZM1\n";
    for (const DgPart &p : m.parts) {
        s += dg_format("%g %g %g %g %g %d %d\n", (double)p.shininess, (double)p.brightness, (double)p.r,
                       (double)p.g, (double)p.b, (int)p.v.size(), (int)p.tri.size() / 3);
        for (const DgVertex &v : p.v) {
            // The last value flips v: a point on the picture's top row (v = 0) is written as 1.
            const float f[8] = { v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.u, 1.0f - v.v };
            const int dec[8] = { 4, 4, 4, 3, 3, 3, 4, 4 };
            for (int k = 0; k < 8; k++) {
                if (k) s += ' ';
                put_number(s, f[k], dec[k]);
            }
            for (int k = 0; k < m.bones; k++) {
                s += ' ';
                put_number(s, v.w[k], 3);
            }
            s += '\n';
        }
        for (size_t t = 0; t < p.tri.size(); t += 3)
            s += dg_format("%d %d %d\n", (int)p.tri[t], (int)p.tri[t + 1], (int)p.tri[t + 2]);
    }
    return dg_write_text(path, s);
}

bool dg_write_shp(const std::string &path, const std::vector<DgSphere> &spheres)
{
    std::string s = dg_format("%d\n", (int)spheres.size());
    for (const DgSphere &k : spheres)
        s += dg_format("%.4f %.4f %.4f %.4f %g %g %g\n", (double)k.c.x, (double)k.c.y, (double)k.c.z,
                       (double)k.r, (double)k.mu, (double)k.stiffness, (double)k.damping);
    return dg_write_text(path, s);
}

void dg_spheres_along(std::vector<DgSphere> &s, DgVec a, DgVec b, float r, float mu, float k, float c)
{
    float len = dg_length(b - a);
    // Rounding up and adding one for the far end keeps neighbouring centres at most r apart. A
    // length of 2.6 with r = 0.15 gives 18 + 1 = 19 spheres, 0.144 apart. A zero length gives a
    // single sphere.
    int n = (int)ceilf(len / r) + 1;
    if (n < 1) n = 1;
    for (int i = 0; i < n; i++) {
        float t = n == 1 ? 0.5f : (float)i / (n - 1);
        s.push_back({ a + (b - a) * t, r, mu, k, c });
    }
}

// Calls build once per level, so it must be repeatable: anything it changes outside itself carries
// over to the next level. The thickness limits are about one pixel in feet, 1/28, 1/14 and 1/7.
bool dg_write_zm_levels(const std::string &path, const std::function<DgModel()> &build)
{
    // Seen across a 1280-pixel window with a 110 degree view, a foot is about 28 pixels
    // at 16 ft, 14 at 32 ft and 7 at 64 ft; each level leaves out what would be thinner
    // than a pixel there and thins round shapes to match.
    static const struct {
        const char *suffix;
        float detail, min_thickness;
    } levels[] = {
        { "", 1.0f, 0.0f }, { "_lod4", 0.4f, 0.036f }, { "_lod5", 0.25f, 0.07f }, { "_lod6", 0.15f, 0.14f }
    };
    // Cuts the last three characters, taken to be ".zm", so the suffix can go before them.
    const std::string base = path.size() > 3 ? path.substr(0, path.size() - 3) : path;
    bool ok = true;
    for (const auto &l : levels) {
        dg_detail = l.detail;
        dg_min_thickness = l.min_thickness;
        // The write comes before `&& ok`, so a failed level doesn't keep the later ones from being
        // written.
        ok = dg_write_zm(l.suffix[0] ? base + l.suffix + ".zm" : path, build()) && ok;
    }
    // Back to full detail, or models built later with plain dg_write_zm would come out thinned.
    dg_detail = 1.0f;
    dg_min_thickness = 0.0f;
    return ok;
}
