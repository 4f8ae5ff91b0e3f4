// shader: the five GLSL programs that replace fixed-function lighting for models,
// built once in the first drawable frame and switched only through shader_use.
// Program 0 is the fixed-function pipeline. The programs read the GL 1.x built-in
// state (light 0, front material, light-model ambient, fog) and the samplers tex
// (unit 0), nmap (unit 1) and smap (unit 2); tangents come in as texture
// coordinates of unit 1. Game thread with the context current.
#pragma once
#include <cstdint>

enum {
    SHADER_FIXED = 0,
    SHADER_LIT = 1,            // "lit"
    SHADER_ENV = 2,            // "env"
    SHADER_NORM_LIT = 3,       // "norm_lit"
    SHADER_NORM_ENV = 4,       // "norm_env"
    SHADER_NORM_SPEC_LIT = 5,  // "norm_spec_lit"
    SHADER_COUNT = 6,
};

// The program table: program, vertex shader and fragment shader objects per number.
extern uint32_t shader_programs[SHADER_COUNT];
extern uint32_t shader_vertex[SHADER_COUNT];
extern uint32_t shader_fragment[SHADER_COUNT];
extern int32_t current_program;
// Program switches made (the frame statistics' shader-changes count).
extern int32_t shader_changes;

// The start-up sequence of the first drawable frame: detects the capabilities, logs
// the driver's identity, remembers what is available, then applies the two settings
// (ground_mipmaps: "Enable Ground Mipmaps" is "Yes"; use_shader: "Use Shader
// Programs" is "Yes") and builds the programs when they are wanted and possible.
void shader_startup(int ground_mipmaps, int use_shader);

int shader_init_all(void);  // 1 when all five were built
int shader_build(uint32_t *program, uint32_t *vertex, uint32_t *fragment, const char *vertex_source,
                 const char *fragment_source, const char *name);
void shader_use(int index);
// rotation: the camera's 3 x 3 rotation, row order; its transpose becomes envmat of
// "env" and "norm_env". Leaves program 0 current.
void shader_set_envmat(const float rotation[9]);
// Program choice for a model part from what is bound for it.
int shader_pick_lit(int has_normal_map, int has_specular_map);
int shader_pick_env(int has_normal_map);
