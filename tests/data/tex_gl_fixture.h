// A real GL window for the asset tests (run under xvfb-run -a with Mesa): the GPU seam
// on its GL back end, the capabilities detected, a log in a temporary folder. Tests
// skip without an X display.
#pragma once
#include "test_util.h"
#include "data/vfs_test_env.h"
#include "platform/glcaps.h"
#include "platform/gpu.h"
#include "platform/tavi_window.h"
#include "gl_window_env.h"

#include <GL/gl.h>
#include <cstring>
#include <vector>

using GlEnv = GlWindowEnv<VfsEnv, 64, 64>;
