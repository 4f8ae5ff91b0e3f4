// ".shp" shapes from arbitrary bytes: refused cleanly, or every sphere is finite with a
// positive radius and a usable contact softness; the sphere test then runs on them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "physics/shape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string path = "/tmp/skarvo-shape-fuzz-" + std::to_string(getpid()) + ".shp";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    CollisionShape *s = shape_read(path.c_str());
    if (!s) return 0;
    const float tri[9] = { -10, 0, -10, -10, 0, 10, 10, 0, 0 };
    for (int32_t i = 0; i < s->count; i++) {
        const CollisionSphere &c = s->spheres[i];
        if (!(c.radius > 0) || c.stiffness < 0 || c.damping < 0 || !std::isfinite(c.x)) abort();
        float point[3], normal[3];
        float d = shape_sphere_triangle(point, normal, &c.x, c.radius, tri);
        if (std::isnan(d)) abort();
    }
    shape_free_instance(s);
    return 0;
}
