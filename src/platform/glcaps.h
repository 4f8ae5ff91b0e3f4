// glcaps: what the OpenGL driver offers, read once in the first drawable frame, and
// the extension entry points loaded at run time. After start-up the flags are also
// the switches every drawing module consults: a cleared flag means the feature is
// not used, and no call goes through an entry point whose flag is 0 (on Linux a
// missing entry point is not always null). Game thread with the context current.
#pragma once
#include <cstdint>

#include <GL/gl.h>
#include <GL/glext.h>

// Holds the driver's abilities as data that drawing code can test cheaply, next to a table of the
// extension functions those abilities unlock. glcaps_detect fills both from the current context:
// strings first, then flags, limits and pointers. The flags in gl_caps and the pointers in
// gl_procs are independent, so a filled pointer says nothing about support and the flag has to be
// tested before the call. One macro list produces both the table's fields and the code that loads
// them, which keeps names, types and lookups in step.
struct GlCaps {
    // Blank-separated names, to be searched with glcaps_has_extension: a bare strstr would also
    // accept a longer name that merely begins with the one wanted. The driver owns the text behind
    // all four string fields, or it is a literal, so none of them may be freed or written to.
    const char *extensions;  // "NULL" when the driver gives none
    // Starts with "major.minor" on desktop OpenGL, and more text may follow. Without a driver
    // string it is the four letters NULL, not a null pointer, so a null test does not detect that
    // case.
    const char *version;
    const char *renderer;
    const char *vendor;
    // Compare the major number first: 2.0 is newer than 1.5 although its minor number is smaller.
    // The flags below do not depend on these numbers; they come from the extension string alone.
    int32_t version_minor, version_major;  // from "%d.%d"; 0 when it does not parse
    // Also decides whether glcaps_detect asks for the number of texture units, because that
    // query's constant comes from the same extension. While it is 0, glActiveTextureARB and the
    // glMultiTexCoord functions must not be called.
    int32_t has_multitexture;              // GL_ARB_multitexture
    // Detected apart from the fragment flag, so one can be 1 while the other is 0; a program with
    // both stages needs both. The glVertexAttrib functions in the table belong to this extension.
    int32_t has_vertex_shader;             // GL_ARB_vertex_shader
    // Since this can be cleared after detection, test it to decide whether to draw with programs,
    // and shaders_available to learn what the driver offered.
    int32_t has_fragment_shader;           // GL_ARB_fragment_shader; after start-up: programs in use
    // This extension works through a texture parameter and has no entry point in the table.
    // glGenerateMipmapEXT comes with framebuffer objects instead, so has_framebuffer_object is the
    // flag to test for that one.
    int32_t has_generate_mipmap;           // GL_SGIS_generate_mipmap; after start-up: ground mipmaps on
    // Matches the EXT name only: a driver that lists just GL_ARB_framebuffer_object gets 0 here.
    // Covers the renderbuffer functions as well as the framebuffer ones.
    int32_t has_framebuffer_object;        // GL_EXT_framebuffer_object
    // Longest side in texels, not a total: 2048 allows 2048 by 2048. It is also 0 when the query
    // yields nothing positive, so check it before dividing by it or clamping to it.
    int32_t max_texture_size;              // GL_MAX_TEXTURE_SIZE; 0 before detection
};

extern GlCaps gl_caps;
// Written only when multitexturing is detected; a driver reporting 4 makes it 4. Clearing
// has_multitexture later does not bring it back to 1, so test the flag too before selecting a
// second unit.
extern int32_t texture_units;      // 1 unless multitexturing reports more
// Kept apart from gl_caps so that switching programs off there does not erase what the driver can
// do. Starts at 0, and glcaps_detect itself sets only the flag in gl_caps.
extern int32_t shaders_available;  // has_fragment_shader as detected, before settings
// The same split for framebuffer objects: has_framebuffer_object guards the calls, this one
// records the ability.
extern int32_t fbo_available;      // has_framebuffer_object as detected

// The 136 entry points of ARB_multitexture, EXT_framebuffer_object (with
// glGenerateMipmapEXT), ARB_shader_objects and ARB_vertex_shader.
#define GLCAPS_PROCS(X) \
    X(glActiveTextureARB, PFNGLACTIVETEXTUREARBPROC) \
    X(glClientActiveTextureARB, PFNGLCLIENTACTIVETEXTUREARBPROC) \
    X(glMultiTexCoord1dARB, PFNGLMULTITEXCOORD1DARBPROC) \
    X(glMultiTexCoord1dvARB, PFNGLMULTITEXCOORD1DVARBPROC) \
    X(glMultiTexCoord1fARB, PFNGLMULTITEXCOORD1FARBPROC) \
    X(glMultiTexCoord1fvARB, PFNGLMULTITEXCOORD1FVARBPROC) \
    X(glMultiTexCoord1iARB, PFNGLMULTITEXCOORD1IARBPROC) \
    X(glMultiTexCoord1ivARB, PFNGLMULTITEXCOORD1IVARBPROC) \
    X(glMultiTexCoord1sARB, PFNGLMULTITEXCOORD1SARBPROC) \
    X(glMultiTexCoord1svARB, PFNGLMULTITEXCOORD1SVARBPROC) \
    X(glMultiTexCoord2dARB, PFNGLMULTITEXCOORD2DARBPROC) \
    X(glMultiTexCoord2dvARB, PFNGLMULTITEXCOORD2DVARBPROC) \
    X(glMultiTexCoord2fARB, PFNGLMULTITEXCOORD2FARBPROC) \
    X(glMultiTexCoord2fvARB, PFNGLMULTITEXCOORD2FVARBPROC) \
    X(glMultiTexCoord2iARB, PFNGLMULTITEXCOORD2IARBPROC) \
    X(glMultiTexCoord2ivARB, PFNGLMULTITEXCOORD2IVARBPROC) \
    X(glMultiTexCoord2sARB, PFNGLMULTITEXCOORD2SARBPROC) \
    X(glMultiTexCoord2svARB, PFNGLMULTITEXCOORD2SVARBPROC) \
    X(glMultiTexCoord3dARB, PFNGLMULTITEXCOORD3DARBPROC) \
    X(glMultiTexCoord3dvARB, PFNGLMULTITEXCOORD3DVARBPROC) \
    X(glMultiTexCoord3fARB, PFNGLMULTITEXCOORD3FARBPROC) \
    X(glMultiTexCoord3fvARB, PFNGLMULTITEXCOORD3FVARBPROC) \
    X(glMultiTexCoord3iARB, PFNGLMULTITEXCOORD3IARBPROC) \
    X(glMultiTexCoord3ivARB, PFNGLMULTITEXCOORD3IVARBPROC) \
    X(glMultiTexCoord3sARB, PFNGLMULTITEXCOORD3SARBPROC) \
    X(glMultiTexCoord3svARB, PFNGLMULTITEXCOORD3SVARBPROC) \
    X(glMultiTexCoord4dARB, PFNGLMULTITEXCOORD4DARBPROC) \
    X(glMultiTexCoord4dvARB, PFNGLMULTITEXCOORD4DVARBPROC) \
    X(glMultiTexCoord4fARB, PFNGLMULTITEXCOORD4FARBPROC) \
    X(glMultiTexCoord4fvARB, PFNGLMULTITEXCOORD4FVARBPROC) \
    X(glMultiTexCoord4iARB, PFNGLMULTITEXCOORD4IARBPROC) \
    X(glMultiTexCoord4ivARB, PFNGLMULTITEXCOORD4IVARBPROC) \
    X(glMultiTexCoord4sARB, PFNGLMULTITEXCOORD4SARBPROC) \
    X(glMultiTexCoord4svARB, PFNGLMULTITEXCOORD4SVARBPROC) \
    X(glIsRenderbufferEXT, PFNGLISRENDERBUFFEREXTPROC) \
    X(glBindRenderbufferEXT, PFNGLBINDRENDERBUFFEREXTPROC) \
    X(glDeleteRenderbuffersEXT, PFNGLDELETERENDERBUFFERSEXTPROC) \
    X(glGenRenderbuffersEXT, PFNGLGENRENDERBUFFERSEXTPROC) \
    X(glRenderbufferStorageEXT, PFNGLRENDERBUFFERSTORAGEEXTPROC) \
    X(glGetRenderbufferParameterivEXT, PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC) \
    X(glIsFramebufferEXT, PFNGLISFRAMEBUFFEREXTPROC) \
    X(glBindFramebufferEXT, PFNGLBINDFRAMEBUFFEREXTPROC) \
    X(glDeleteFramebuffersEXT, PFNGLDELETEFRAMEBUFFERSEXTPROC) \
    X(glGenFramebuffersEXT, PFNGLGENFRAMEBUFFERSEXTPROC) \
    X(glCheckFramebufferStatusEXT, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC) \
    X(glFramebufferTexture1DEXT, PFNGLFRAMEBUFFERTEXTURE1DEXTPROC) \
    X(glFramebufferTexture2DEXT, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC) \
    X(glFramebufferTexture3DEXT, PFNGLFRAMEBUFFERTEXTURE3DEXTPROC) \
    X(glFramebufferRenderbufferEXT, PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC) \
    X(glGetFramebufferAttachmentParameterivEXT, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC) \
    X(glGenerateMipmapEXT, PFNGLGENERATEMIPMAPEXTPROC) \
    X(glDeleteObjectARB, PFNGLDELETEOBJECTARBPROC) \
    X(glGetHandleARB, PFNGLGETHANDLEARBPROC) \
    X(glDetachObjectARB, PFNGLDETACHOBJECTARBPROC) \
    X(glCreateShaderObjectARB, PFNGLCREATESHADEROBJECTARBPROC) \
    X(glShaderSourceARB, PFNGLSHADERSOURCEARBPROC) \
    X(glCompileShaderARB, PFNGLCOMPILESHADERARBPROC) \
    X(glCreateProgramObjectARB, PFNGLCREATEPROGRAMOBJECTARBPROC) \
    X(glAttachObjectARB, PFNGLATTACHOBJECTARBPROC) \
    X(glLinkProgramARB, PFNGLLINKPROGRAMARBPROC) \
    X(glUseProgramObjectARB, PFNGLUSEPROGRAMOBJECTARBPROC) \
    X(glValidateProgramARB, PFNGLVALIDATEPROGRAMARBPROC) \
    X(glUniform1fARB, PFNGLUNIFORM1FARBPROC) \
    X(glUniform2fARB, PFNGLUNIFORM2FARBPROC) \
    X(glUniform3fARB, PFNGLUNIFORM3FARBPROC) \
    X(glUniform4fARB, PFNGLUNIFORM4FARBPROC) \
    X(glUniform1iARB, PFNGLUNIFORM1IARBPROC) \
    X(glUniform2iARB, PFNGLUNIFORM2IARBPROC) \
    X(glUniform3iARB, PFNGLUNIFORM3IARBPROC) \
    X(glUniform4iARB, PFNGLUNIFORM4IARBPROC) \
    X(glUniform1fvARB, PFNGLUNIFORM1FVARBPROC) \
    X(glUniform2fvARB, PFNGLUNIFORM2FVARBPROC) \
    X(glUniform3fvARB, PFNGLUNIFORM3FVARBPROC) \
    X(glUniform4fvARB, PFNGLUNIFORM4FVARBPROC) \
    X(glUniform1ivARB, PFNGLUNIFORM1IVARBPROC) \
    X(glUniform2ivARB, PFNGLUNIFORM2IVARBPROC) \
    X(glUniform3ivARB, PFNGLUNIFORM3IVARBPROC) \
    X(glUniform4ivARB, PFNGLUNIFORM4IVARBPROC) \
    X(glUniformMatrix2fvARB, PFNGLUNIFORMMATRIX2FVARBPROC) \
    X(glUniformMatrix3fvARB, PFNGLUNIFORMMATRIX3FVARBPROC) \
    X(glUniformMatrix4fvARB, PFNGLUNIFORMMATRIX4FVARBPROC) \
    X(glGetObjectParameterfvARB, PFNGLGETOBJECTPARAMETERFVARBPROC) \
    X(glGetObjectParameterivARB, PFNGLGETOBJECTPARAMETERIVARBPROC) \
    X(glGetInfoLogARB, PFNGLGETINFOLOGARBPROC) \
    X(glGetAttachedObjectsARB, PFNGLGETATTACHEDOBJECTSARBPROC) \
    X(glGetUniformLocationARB, PFNGLGETUNIFORMLOCATIONARBPROC) \
    X(glGetActiveUniformARB, PFNGLGETACTIVEUNIFORMARBPROC) \
    X(glGetUniformfvARB, PFNGLGETUNIFORMFVARBPROC) \
    X(glGetUniformivARB, PFNGLGETUNIFORMIVARBPROC) \
    X(glGetShaderSourceARB, PFNGLGETSHADERSOURCEARBPROC) \
    X(glVertexAttrib1dARB, PFNGLVERTEXATTRIB1DARBPROC) \
    X(glVertexAttrib1dvARB, PFNGLVERTEXATTRIB1DVARBPROC) \
    X(glVertexAttrib1fARB, PFNGLVERTEXATTRIB1FARBPROC) \
    X(glVertexAttrib1fvARB, PFNGLVERTEXATTRIB1FVARBPROC) \
    X(glVertexAttrib1sARB, PFNGLVERTEXATTRIB1SARBPROC) \
    X(glVertexAttrib1svARB, PFNGLVERTEXATTRIB1SVARBPROC) \
    X(glVertexAttrib2dARB, PFNGLVERTEXATTRIB2DARBPROC) \
    X(glVertexAttrib2dvARB, PFNGLVERTEXATTRIB2DVARBPROC) \
    X(glVertexAttrib2fARB, PFNGLVERTEXATTRIB2FARBPROC) \
    X(glVertexAttrib2fvARB, PFNGLVERTEXATTRIB2FVARBPROC) \
    X(glVertexAttrib2sARB, PFNGLVERTEXATTRIB2SARBPROC) \
    X(glVertexAttrib2svARB, PFNGLVERTEXATTRIB2SVARBPROC) \
    X(glVertexAttrib3dARB, PFNGLVERTEXATTRIB3DARBPROC) \
    X(glVertexAttrib3dvARB, PFNGLVERTEXATTRIB3DVARBPROC) \
    X(glVertexAttrib3fARB, PFNGLVERTEXATTRIB3FARBPROC) \
    X(glVertexAttrib3fvARB, PFNGLVERTEXATTRIB3FVARBPROC) \
    X(glVertexAttrib3sARB, PFNGLVERTEXATTRIB3SARBPROC) \
    X(glVertexAttrib3svARB, PFNGLVERTEXATTRIB3SVARBPROC) \
    X(glVertexAttrib4dARB, PFNGLVERTEXATTRIB4DARBPROC) \
    X(glVertexAttrib4dvARB, PFNGLVERTEXATTRIB4DVARBPROC) \
    X(glVertexAttrib4fARB, PFNGLVERTEXATTRIB4FARBPROC) \
    X(glVertexAttrib4fvARB, PFNGLVERTEXATTRIB4FVARBPROC) \
    X(glVertexAttrib4sARB, PFNGLVERTEXATTRIB4SARBPROC) \
    X(glVertexAttrib4svARB, PFNGLVERTEXATTRIB4SVARBPROC) \
    X(glVertexAttrib4bvARB, PFNGLVERTEXATTRIB4BVARBPROC) \
    X(glVertexAttrib4ivARB, PFNGLVERTEXATTRIB4IVARBPROC) \
    X(glVertexAttrib4ubvARB, PFNGLVERTEXATTRIB4UBVARBPROC) \
    X(glVertexAttrib4usvARB, PFNGLVERTEXATTRIB4USVARBPROC) \
    X(glVertexAttrib4uivARB, PFNGLVERTEXATTRIB4UIVARBPROC) \
    X(glVertexAttrib4NbvARB, PFNGLVERTEXATTRIB4NBVARBPROC) \
    X(glVertexAttrib4NsvARB, PFNGLVERTEXATTRIB4NSVARBPROC) \
    X(glVertexAttrib4NivARB, PFNGLVERTEXATTRIB4NIVARBPROC) \
    X(glVertexAttrib4NubARB, PFNGLVERTEXATTRIB4NUBARBPROC) \
    X(glVertexAttrib4NubvARB, PFNGLVERTEXATTRIB4NUBVARBPROC) \
    X(glVertexAttrib4NusvARB, PFNGLVERTEXATTRIB4NUSVARBPROC) \
    X(glVertexAttrib4NuivARB, PFNGLVERTEXATTRIB4NUIVARBPROC) \
    X(glVertexAttribPointerARB, PFNGLVERTEXATTRIBPOINTERARBPROC) \
    X(glEnableVertexAttribArrayARB, PFNGLENABLEVERTEXATTRIBARRAYARBPROC) \
    X(glDisableVertexAttribArrayARB, PFNGLDISABLEVERTEXATTRIBARRAYARBPROC) \
    X(glBindAttribLocationARB, PFNGLBINDATTRIBLOCATIONARBPROC) \
    X(glGetActiveAttribARB, PFNGLGETACTIVEATTRIBARBPROC) \
    X(glGetAttribLocationARB, PFNGLGETATTRIBLOCATIONARBPROC) \
    X(glGetVertexAttribdvARB, PFNGLGETVERTEXATTRIBDVARBPROC) \
    X(glGetVertexAttribfvARB, PFNGLGETVERTEXATTRIBFVARBPROC) \
    X(glGetVertexAttribivARB, PFNGLGETVERTEXATTRIBIVARBPROC) \
    X(glGetVertexAttribPointervARB, PFNGLGETVERTEXATTRIBPOINTERVARBPROC)

// To add a function, add one X line to GLCAPS_PROCS; the field here and its loading in
// glcaps_detect both follow from it. The name must be spelled exactly as OpenGL spells it, because
// it also becomes the string that is looked up.
struct GlProcs {
// Turns X(glActiveTextureARB, PFNGLACTIVETEXTUREARBPROC) into the field "PFNGLACTIVETEXTUREARBPROC
// glActiveTextureARB;". The type carries the calling convention and parameters, so a wrong one in
// the list would compile through the loader's cast and fail at the call.
#define GLCAPS_FIELD(name, type) type name;
    GLCAPS_PROCS(GLCAPS_FIELD)
#undef GLCAPS_FIELD
};
// All pointers are null until glcaps_detect runs, as the object has static storage. Loading does
// not check the results, so a null can remain afterwards too.
extern GlProcs gl_procs;

// Reads the strings and flags into gl_caps, the unit count, and loads gl_procs.
void glcaps_detect(void);
// The whole-word test of the extension string: a name holding a blank never matches.
int glcaps_has_extension(const char *extensions, const char *name);
