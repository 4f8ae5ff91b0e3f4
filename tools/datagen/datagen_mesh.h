// datagen_mesh: models built from primitives — boxes, cylinders and tapered tubes,
// swept tubes, tori, ellipsoids — with normals and texture coordinates, optional bone
// weights for skinned models, and the writers of the game's text formats: models
// ".zm" (version 1, or 2 with bones) and collision shapes ".shp" (sets of spheres).
// Units: feet. Texture coordinates: u across, v as the row fraction from the
// picture's top (the writer stores the file's v the way the model reader expects).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DgVec {
    float x, y, z;
};
inline DgVec operator+(DgVec a, DgVec b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
inline DgVec operator-(DgVec a, DgVec b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline DgVec operator*(DgVec a, float s) { return { a.x * s, a.y * s, a.z * s }; }
float dg_dot(DgVec a, DgVec b);
DgVec dg_cross(DgVec a, DgVec b);
float dg_length(DgVec a);
DgVec dg_normalise(DgVec a);

// A region of the texture: u0..u1 across, v0..v1 down from the top.
struct DgUv {
    float u0, v0, u1, v1;
};

enum { DG_MAX_BONES = 9 };

struct DgVertex {
    DgVec p, n;
    float u, v;
    float w[DG_MAX_BONES];
};

struct DgPart {
    float shininess = 24;  // >= 0 exponent; -1 reflective; -2 self-lit
    float brightness = 1;
    float r = 1, g = 1, b = 1;
    std::vector<DgVertex> v;
    std::vector<int32_t> tri;
};

struct DgModel {
    int32_t bones = 0;  // 0: version 1; otherwise version 2 with this many bones
    std::string bone_name = "skeleton";
    std::vector<DgPart> parts;
};

// 1 for full models; below 1 every primitive's segment counts are thinned by it (the
// coarser levels of detail of a model).
extern float dg_detail;
// Features thinner than this (feet across) are left out of the level being built: about
// a pixel at the level's nearest distance. Tubes, cylinders, tori and ellipsoids test
// themselves; callers test boxes with dg_visible. 0 for full models.
extern float dg_min_thickness;
bool dg_visible(float thickness);

// Primitives, appended to a part. Segment counts are around the axis.
void dg_box(DgPart &p, DgVec centre, DgVec half, DgUv uv);
// A box whose local axes (unit, orthogonal) are ax, ay, az.
void dg_box_axes(DgPart &p, DgVec centre, DgVec half, DgVec ax, DgVec ay, DgVec az, DgUv uv);
// A cylinder (or cone frustum) from a to b with radii ra and rb; caps closed when asked.
void dg_cylinder(DgPart &p, DgVec a, DgVec b, float ra, float rb, int segments, bool caps, DgUv uv);
// A tube swept along a polyline of points with one radius per point.
void dg_tube(DgPart &p, const std::vector<DgVec> &points, const std::vector<float> &radii, int segments,
             bool caps, DgUv uv);
// A torus around an axis through the centre: ring radius R, tube radii radial and
// axial (an elliptic cross-section). u runs around the ring (repeats times), v around the tube.
void dg_torus(DgPart &p, DgVec centre, DgVec axis, float R, float radial, float axial, int ring_segments,
              int tube_segments, DgUv uv, float repeats = 1);
// An ellipsoid with semi-axes along ax, ay, az (unit) of lengths radii.
void dg_ellipsoid(DgPart &p, DgVec centre, DgVec radii, DgVec ax, DgVec ay, DgVec az, int segments, int rings,
                  DgUv uv);
inline void dg_ellipsoid(DgPart &p, DgVec centre, DgVec radii, int segments, int rings, DgUv uv)
{
    dg_ellipsoid(p, centre, radii, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, segments, rings, uv);
}
// A flat quad (both sides) with corners a, b, c, d in order; uv maps a..d to the
// region's (u0,v0), (u1,v0), (u1,v1), (u0,v1).
void dg_quad(DgPart &p, DgVec a, DgVec b, DgVec c, DgVec d, DgUv uv, bool two_sided);

// Moves every vertex of the part from index `from` on by the offset.
void dg_translate(DgPart &p, size_t from, DgVec offset);

// Writers; false after the failure was reported.
bool dg_write_zm(const std::string &path, const DgModel &m);
// The model built at full detail as path, and coarser builds beside it as the model
// loader's levels of detail: "_lod4" (used from 16 ft), "_lod5" (from 32 ft) and
// "_lod6" (from 64 ft) before the ".zm".
bool dg_write_zm_levels(const std::string &path, const std::function<DgModel()> &build);

struct DgSphere {
    DgVec c;
    float r;
    float mu, stiffness, damping;
};
bool dg_write_shp(const std::string &path, const std::vector<DgSphere> &spheres);
// Spheres strung along a segment, each of radius r, overlapping by half a radius.
void dg_spheres_along(std::vector<DgSphere> &s, DgVec a, DgVec b, float r, float mu, float k, float c);
