// OpenGL capability detection and the run-time entry points.
#include "platform/glcaps.h"

#include "platform/tavi_window.h"

#include <cstdio>
#include <cstring>

#include "platform/tavi_log.h"

// Asks the driver for its strings and limits once a context is current, and turns them into plain
// flags and a table of function pointers. glcaps_detect reads the strings first, since the version
// numbers and the extension flags are parsed from them, and queries the unit count only after the
// multitexture flag is known. Until it runs, these initial values report nothing supported.
GlCaps gl_caps = { "NULL", "NULL", "NULL", "NULL", 0, 0, 0, 0, 0, 0, 0, 0 };
int32_t texture_units = 1;
int32_t shaders_available = 0;
int32_t fbo_available = 0;
GlProcs gl_procs;

int glcaps_has_extension(const char *extensions, const char *name)
{
    if (!extensions || !name || !*name || strchr(name, ' ')) return 0;
    size_t n = strlen(name);
    const char *p = extensions;
    while ((p = strstr(p, name)) != nullptr) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends) return 1;
        // Skipping the whole match loses nothing: the name holds no blank, so no word can begin
        // inside it. Looking for GL_EXT_texture in "GL_EXT_texture3D GL_EXT_texture" rejects the
        // first hit at the 3 and accepts the second.
        p += n;
    }
    return 0;
}

static const char *gl_text(GLenum which)
{
    // glGetString gives null on an error; the text stands in so that sscanf and strstr get a real
    // string.
    const GLubyte *s = glGetString(which);
    return s ? (const char *)s : "NULL";
}

void glcaps_detect(void)
{
    gl_caps.vendor = gl_text(GL_VENDOR);
    gl_caps.renderer = gl_text(GL_RENDERER);
    gl_caps.version = gl_text(GL_VERSION);
    gl_caps.extensions = gl_text(GL_EXTENSIONS);

    int major = 0, minor = 0;
    gl_caps.version_major = 0;
    gl_caps.version_minor = 0;
    // Both numbers must parse: "2.1.2 x" gives 2 and 1, "NULL" leaves 0 and 0.
    if (sscanf(gl_caps.version, "%d.%d", &major, &minor) == 2) {
        gl_caps.version_major = major;
        gl_caps.version_minor = minor;
    }

    const char *ext = gl_caps.extensions;
    gl_caps.has_generate_mipmap = glcaps_has_extension(ext, "GL_SGIS_generate_mipmap");
    gl_caps.has_framebuffer_object = glcaps_has_extension(ext, "GL_EXT_framebuffer_object");
    gl_caps.has_multitexture = glcaps_has_extension(ext, "GL_ARB_multitexture");
    gl_caps.has_fragment_shader = glcaps_has_extension(ext, "GL_ARB_fragment_shader");
    gl_caps.has_vertex_shader = glcaps_has_extension(ext, "GL_ARB_vertex_shader");

    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    gl_caps.max_texture_size = side > 0 ? side : 0;

    if (gl_caps.has_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        tavi_log("%d texture units\n", (int)units);
        texture_units = units;
    }

    // Every name is loaded whatever the flags say; callers consult the flags first.
#define GLCAPS_LOAD(name, type) gl_procs.name = (type)tavi_gl_proc_address(#name);
    GLCAPS_PROCS(GLCAPS_LOAD)
#undef GLCAPS_LOAD
}
