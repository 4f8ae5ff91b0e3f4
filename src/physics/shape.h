// shape: sphere-set collision shapes read from ".shp" files, and the single-precision
// primitives that measure how far a tire (a torus whose inner disc is solid) or a
// sphere has sunk into one triangle.
// Masters live in a cache keyed by exact name until the program ends; every user
// (a bike part, a statue) holds a private copy, one heap block, freed with
// shape_free_instance. Contact tests overwrite a copy's sphere centres with world
// positions. Units: feet, slugs, seconds. Game thread only; the primitives keep no state.
#pragma once
#include <cstdint>

struct CollisionSphere {  // seven 32-bit floats, in file order
    float x, y, z;        // centre: body coordinates in a master
    float radius;         // ft, > 0
    float mu;             // friction coefficient
    float stiffness;      // lbf/ft, >= 0
    float damping;        // lbf*s/ft, >= 0 (not both 0)
};

struct CollisionShape {  // header, then the spheres, then the name, one block
    const char *name;
    int32_t count;
    CollisionSphere *spheres;
    CollisionShape *master;  // null in a master
    float bounding_radius;   // max |centre| + radius of the master; 0 for none
};

// A file holding more spheres than this is refused (no real shape comes near it).
enum { SHAPE_MAX_SPHERES = 1024 };

CollisionShape *shape_load(const char *name);             // cached master, or null
CollisionShape *shape_create_instance(const char *name);  // private copy, or null
void shape_free_instance(CollisionShape *copy);           // null is fine; never a cached master
const char *shape_get_name(const CollisionShape *shape);
float shape_get_radius(const CollisionShape *shape);
int32_t shape_get_count(const CollisionShape *shape);  // spheres; 0 for null
// Reads one file into a new uncached master (freed with shape_free_instance), or null.
// The loader behind shape_load; the fuzz target drives it directly.
CollisionShape *shape_read(const char *name);

// Primitives. Vectors are 3 floats, a triangle 9 (P0, P1, P2); its normal
// (P1 - P0) x (P2 - P0) points to "above". The axle a should be unit length.
void shape_ring_nearest_point(float out[3], const float centre[3], const float axis[3], float ring_radius,
                              const float p[3]);
float shape_point_plane_distance(const float p0[3], const float n[3], const float q[3]);
int shape_line_plane_intersect(float out[3], const float p0[3], const float d[3], const float q0[3],
                               const float n[3]);
// Depth > 0 when the tire penetrates; the point and normal are then set.
float shape_torus_triangle(float point[3], float normal[3], const float centre[3], const float axle[3],
                           float ring_radius, float tire_radius, const float tri[9]);
// As above, but every case that needs the exact edge test reports 0.
float shape_torus_triangle_fast(float point[3], float normal[3], const float centre[3], const float axle[3],
                                float ring_radius, float tire_radius, const float tri[9]);
// Distance between the ring (the solid disc for vertices) and the nearest edge or
// vertex of the triangle; the caller's depth is tire radius minus it.
float shape_torus_triangle_exact(float point[3], float normal[3], const float centre[3], const float axle[3],
                                 float ring_radius, float tire_radius, const float tri[9], const float n[3]);
float shape_sphere_triangle(float point[3], float normal[3], const float centre[3], float radius,
                            const float tri[9]);

// Lets the track loader give statues their shape copies (call once at start-up).
void shape_track_hooks_install(void);
