// frame_set_camera: the projection and model-view matrices that render_world loads for
// a camera, for drawing one thing as the world frame would.
// frame_project: the pixel where a world point falls in a frame drawn by render_world from a camera
// (eye, rotation as in render/camera.h) into a w x h window, counted from the top-left
// corner, with the view half extents of the last projection; false when the point is
// behind the eye or off the frame.
#pragma once
#include <GL/gl.h>
#include <cmath>

#include "render/camera.h"

inline bool frame_project(const float eye[3], const float rot[9], int w, int h, const double p[3], int *x,
                          int *y)
{
    const double d[3] = { p[0] - eye[0], p[1] - eye[1], p[2] - eye[2] };
    double c[3];
    for (int k = 0; k < 3; k++) c[k] = rot[k] * d[0] + rot[3 + k] * d[1] + rot[6 + k] * d[2];
    if (c[2] >= 0) return false;
    *x = (int)std::floor((c[0] / -c[2] / view_half_width + 1) / 2 * w);
    *y = (int)std::floor((1 - c[1] / -c[2] / view_half_height) / 2 * h);
    return *x >= 0 && *y >= 0 && *x < w && *y < h;
}

inline void frame_set_camera(const float eye[3], const float rot[9], int w, int h, float fov)
{
    render_set_projection((float)w, (float)h, fov);
    GLfloat view[16] = {};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) view[j * 4 + i] = rot[j * 3 + i];
    view[15] = 1;
    glLoadMatrixf(view);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}
