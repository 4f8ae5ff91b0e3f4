// The pixel where a world point falls in a frame drawn by render_world from a camera
// (eye, rotation as in render/camera.h) into a w x h window, counted from the top-left
// corner, with the view half extents of the last projection; false when the point is
// behind the eye or off the frame.
#pragma once
#include <cmath>

#include "render/camera.h"

inline bool frame_project(const float eye[3], const float rot[9], int w, int h, const double p[3], int *x, int *y)
{
    const double d[3] = { p[0] - eye[0], p[1] - eye[1], p[2] - eye[2] };
    double c[3];
    for (int k = 0; k < 3; k++) c[k] = rot[k] * d[0] + rot[3 + k] * d[1] + rot[6 + k] * d[2];
    if (c[2] >= 0) return false;
    *x = (int)std::floor((c[0] / -c[2] / view_half_width + 1) / 2 * w);
    *y = (int)std::floor((1 - c[1] / -c[2] / view_half_height) / 2 * h);
    return *x >= 0 && *y >= 0 && *x < w && *y < h;
}
