// The GLSL programs and the switch that counts program changes.
#include "render/shader.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/glcaps.h"
#include "platform/tavi_log.h"

uint32_t shader_programs[SHADER_COUNT];
uint32_t shader_vertex[SHADER_COUNT];
uint32_t shader_fragment[SHADER_COUNT];
int32_t current_program = 0;
int32_t shader_changes = 0;

namespace {

GLint s_envmat_env = -1, s_envmat_norm_env = -1;

// ---- sources --------------------------------------------------------------
// The lit programs share one vertex and one fragment text, the environment-mapped ones
// likewise; NORMAL_MAP and SPEC_MAP select the normal-mapped and specular-mapped
// variants. Every fragment text is built after the normal's text below, which it calls.

const char *const LIT_VERTEX =
    "varying vec4 diffuse;\n"
    "varying vec4 ambient;\n"
    "varying vec3 normal;\n"
    "varying vec3 light;\n"
    "varying vec3 viewer;\n"
    "#ifdef NORMAL_MAP\n"
    "varying vec3 tangent;\n"
    "#endif\n"
    "void main()\n"
    "{\n"
    "    normal = normalize(gl_NormalMatrix * gl_Normal);\n"
    "#ifdef NORMAL_MAP\n"
    "    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);\n"
    "#endif\n"
    "    light = normalize(gl_LightSource[0].position.xyz);\n"
    "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
    "    viewer = eye.xyz / eye.w;\n"
    "    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;\n"
    "    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient\n"
    "            + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"
    "    ambient.a = min(ambient.a, 1.0);\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// What both fragment texts start with: the surface normal at the fragment, from the
// interpolated normal and, with NORMAL_MAP, turned by the normal map's texel in the
// tangent frame (the tangent made square to the normal first).
const char *const NORMAL_FRAGMENT =
    "#ifdef NORMAL_MAP\n"
    "uniform sampler2D nmap;\n"
    "varying vec3 tangent;\n"
    "#endif\n"
    "varying vec3 normal;\n"
    "vec3 surface_normal()\n"
    "{\n"
    "    vec3 n = normalize(normal);\n"
    "#ifdef NORMAL_MAP\n"
    "    vec3 t = normalize(tangent - n * dot(n, tangent));\n"
    "    vec3 b = cross(n, t);\n"
    "    n = normalize(mat3(t, b, n) * (texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0));\n"
    "#endif\n"
    "    return n;\n"
    "}\n";

const char *const LIT_FRAGMENT =
    "uniform sampler2D tex;\n"
    "#ifdef SPEC_MAP\n"
    "uniform sampler2D smap;\n"
    "#endif\n"
    "varying vec4 diffuse;\n"
    "varying vec4 ambient;\n"
    "varying vec3 light;\n"
    "varying vec3 viewer;\n"
    "void main()\n"
    "{\n"
    "    vec3 n = surface_normal();\n"
    "    float ndl = dot(n, light);\n"
    "    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);\n"
    "    if (ndl < 0.0) {\n"
    "        ndl = 0.0;\n"
    "        rdl = 0.0;\n"
    "    }\n"
    "    vec4 colour = ambient;\n"
    "    colour.rgb += diffuse.rgb * ndl;\n"
    // The alpha is the material's diffuse alpha times the texel's: translucent riders
    // and ghosts set it through the material.
    "    colour.a = gl_FrontMaterial.diffuse.a;\n"
    "    colour *= texture2D(tex, gl_TexCoord[0].st);\n"
    "#ifdef SPEC_MAP\n"
    "    vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "    float e = s.a * 128.0 + 0.125;\n"
    "    if (e >= 127.875)\n"
    "        e = gl_FrontMaterial.shininess;\n"
    "    colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, e);\n"
    "#else\n"
    "    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb\n"
    "                * pow(rdl, gl_FrontMaterial.shininess);\n"
    "#endif\n"
    "    float z = gl_FragCoord.z / gl_FragCoord.w;\n"
    "    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);\n"
    "    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);\n"
    "    gl_FragColor = colour;\n"
    "}\n";

const char *const ENV_VERTEX =
    "varying vec3 normal;\n"
    "varying vec3 viewer;\n"
    "varying vec4 color;\n"
    "#ifdef NORMAL_MAP\n"
    "varying vec3 tangent;\n"
    "#endif\n"
    "void main()\n"
    "{\n"
    "    normal = normalize(gl_NormalMatrix * gl_Normal);\n"
    "    vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n"
    "#ifdef NORMAL_MAP\n"
    "    viewer = eye.xyz;\n"
    "    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);\n"
    "    gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "#else\n"
    "    viewer = eye.xyz / eye.w;\n"
    "#endif\n"
    "    color = gl_Color;\n"
    "    gl_Position = ftransform();\n"
    "}\n";

// The environment image is a polar map: straight up at its centre, the horizon at
// radius 1/4, straight down on the circle of radius 1/2.
const char *const ENV_FRAGMENT =
    "uniform sampler2D tex;\n"
    "uniform mat3 envmat;\n"
    "varying vec3 viewer;\n"
    "varying vec4 color;\n"
    "void main()\n"
    "{\n"
    "    vec3 n = surface_normal();\n"
    "    vec3 v = normalize(envmat * reflect(viewer, n));\n"
    "    float l = length(v.xz);\n"
    "    vec2 d = l > 0.0 ? v.xz / l : vec2(0.0, 0.0);\n"
    "    vec2 tc = d * (acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535) + 0.5;\n"
    "    gl_FragColor = texture2D(tex, tc) * color;\n"
    "}\n";

struct ProgramSource {
    const char *name;
    const char *defines;
    const char *vertex;
    const char *fragment;
};

const ProgramSource PROGRAMS[SHADER_COUNT] = {
    { "fixed", "", nullptr, nullptr },
    { "lit", "", LIT_VERTEX, LIT_FRAGMENT },
    { "env", "", ENV_VERTEX, ENV_FRAGMENT },
    { "norm_lit", "#define NORMAL_MAP\n", LIT_VERTEX, LIT_FRAGMENT },
    { "norm_env", "#define NORMAL_MAP\n", ENV_VERTEX, ENV_FRAGMENT },
    { "norm_spec_lit", "#define NORMAL_MAP\n#define SPEC_MAP\n", LIT_VERTEX, LIT_FRAGMENT },
};

void log_info(GLhandleARB object, const char *what, const char *name)
{
    GLint length = 0;
    gl_procs.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length <= 0) return;
    char *text = (char *)malloc((size_t)length);
    if (!text) return;  // no room for the log: the build goes on without it
    gl_procs.glGetInfoLogARB(object, length, nullptr, text);
    text[length - 1] = 0;
    // The driver's text, one log entry a line: the log takes one line an entry.
    tavi_log("%s for %s:\n", what, name);
    for (char *line = text; *line;) {
        char *end = strchr(line, '\n');
        if (end) *end = 0;
        tavi_log("%s\n", line);
        if (!end) break;
        line = end + 1;
    }
    free(text);
}

void delete_all(void)
{
    for (int i = 0; i < SHADER_COUNT; i++) {
        if (shader_programs[i] && shader_vertex[i] && shader_fragment[i]) {
            gl_procs.glDetachObjectARB(shader_programs[i], shader_vertex[i]);
            gl_procs.glDetachObjectARB(shader_programs[i], shader_fragment[i]);
        }
        if (shader_vertex[i]) gl_procs.glDeleteObjectARB(shader_vertex[i]);
        if (shader_fragment[i]) gl_procs.glDeleteObjectARB(shader_fragment[i]);
        if (shader_programs[i]) gl_procs.glDeleteObjectARB(shader_programs[i]);
        shader_programs[i] = shader_vertex[i] = shader_fragment[i] = 0;
    }
}

bool compile(GLhandleARB shader, const char *source, const char *what, const char *name)
{
    gl_procs.glShaderSourceARB(shader, 1, &source, nullptr);
    gl_procs.glCompileShaderARB(shader);
    log_info(shader, what, name);
    GLint ok = 0;
    gl_procs.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    return ok != 0;
}

// Sets one sampler of a program to a texture unit; a sampler the driver optimised
// away (location -1) is left alone.
void set_sampler(int program, const char *sampler, int unit)
{
    shader_use(program);
    GLint loc = gl_procs.glGetUniformLocationARB(shader_programs[program], sampler);
    if (loc != -1) gl_procs.glUniform1iARB(loc, unit);
    shader_use(SHADER_FIXED);
}

}  // namespace

int shader_build(uint32_t *program, uint32_t *vertex, uint32_t *fragment, const char *vertex_source,
                 const char *fragment_source, const char *name)
{
    *vertex = gl_procs.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
    *fragment = gl_procs.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
    bool ok = compile(*vertex, vertex_source, "vertex shader status", name) &&
              compile(*fragment, fragment_source, "fragment shader status", name);
    if (ok) {
        *program = gl_procs.glCreateProgramObjectARB();
        gl_procs.glAttachObjectARB(*program, *vertex);
        gl_procs.glAttachObjectARB(*program, *fragment);
        gl_procs.glLinkProgramARB(*program);
        log_info(*program, "link status", name);
        GLint linked = 0;
        gl_procs.glGetObjectParameterivARB(*program, GL_OBJECT_LINK_STATUS_ARB, &linked);
        ok = linked != 0;
    }
    if (!ok) {
        delete_all();
        return 0;
    }
    return 1;
}

int shader_init_all(void)
{
    if (!gl_caps.has_vertex_shader || !gl_caps.has_fragment_shader) return 0;
    for (int i = 0; i < SHADER_COUNT; i++) shader_programs[i] = shader_vertex[i] = shader_fragment[i] = 0;
    for (int i = 1; i < SHADER_COUNT; i++) {
        const ProgramSource &p = PROGRAMS[i];
        std::string vs = std::string(p.defines) + p.vertex;
        std::string fs = std::string(p.defines) + NORMAL_FRAGMENT + p.fragment;
        if (!shader_build(&shader_programs[i], &shader_vertex[i], &shader_fragment[i], vs.c_str(), fs.c_str(),
                          p.name))
            return 0;
    }
    set_sampler(SHADER_NORM_LIT, "nmap", 1);
    set_sampler(SHADER_NORM_ENV, "nmap", 1);
    set_sampler(SHADER_NORM_SPEC_LIT, "nmap", 1);
    set_sampler(SHADER_NORM_SPEC_LIT, "smap", 2);
    return 1;
}

void shader_use(int index)
{
    // Without programs in use (never built, or vetoed) the driver may lack the entry
    // point altogether: stay on the fixed-function pipeline.
    if (!gl_caps.has_fragment_shader || index < 0 || index >= SHADER_COUNT || index == current_program)
        return;
    current_program = index;
    gl_procs.glUseProgramObjectARB(index == 0 ? 0 : shader_programs[index]);
    shader_changes++;
}

void shader_set_envmat(const float rotation[9])
{
    // GL reads the nine floats column by column, so handing over the row-order
    // rotation as it is uploads its transpose: eye directions back to the world.
    shader_use(SHADER_ENV);
    if (s_envmat_env == -1)
        s_envmat_env = gl_procs.glGetUniformLocationARB(shader_programs[SHADER_ENV], "envmat");
    if (s_envmat_env != -1) gl_procs.glUniformMatrix3fvARB(s_envmat_env, 1, GL_FALSE, rotation);
    shader_use(SHADER_NORM_ENV);
    if (s_envmat_norm_env == -1)
        s_envmat_norm_env = gl_procs.glGetUniformLocationARB(shader_programs[SHADER_NORM_ENV], "envmat");
    if (s_envmat_norm_env != -1) gl_procs.glUniformMatrix3fvARB(s_envmat_norm_env, 1, GL_FALSE, rotation);
    shader_use(SHADER_FIXED);
}

int shader_pick_lit(int has_normal_map, int has_specular_map)
{
    if (has_specular_map) return SHADER_NORM_SPEC_LIT;
    return has_normal_map ? SHADER_NORM_LIT : SHADER_LIT;
}

int shader_pick_env(int has_normal_map) { return has_normal_map ? SHADER_NORM_ENV : SHADER_ENV; }

void shader_startup(int ground_mipmaps, int use_shader)
{
    glcaps_detect();
    tavi_log("GL_VENDOR: %s\n", gl_caps.vendor);
    tavi_log("GL_RENDERER: %s\n", gl_caps.renderer);
    tavi_log("GL_VERSION: %s\n", gl_caps.version);
    tavi_log("GL_EXTENSIONS: %s\n", gl_caps.extensions);
    shaders_available = gl_caps.has_fragment_shader;
    fbo_available = gl_caps.has_framebuffer_object;
    if (!ground_mipmaps) gl_caps.has_generate_mipmap = 0;
    if (use_shader && gl_caps.has_fragment_shader) {
        if (!shader_init_all()) {
            gl_caps.has_vertex_shader = 0;
            gl_caps.has_fragment_shader = 0;
        }
    }
    if (!use_shader) {
        gl_caps.has_vertex_shader = 0;
        gl_caps.has_fragment_shader = 0;
    }
}
