// The POV-Ray scene export.
#include "editor/edit_pov.h"

#include "data/model.h"
#include "data/tex.h"
#include "data/vfs.h"
#include "editor/edit_state.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "util/con.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum { IDENT_SIZE = 256 };

// Used both as the name of the file written and inside the scene text, so the two cannot drift
// apart.
const char HEIGHT_IMAGE[] = "track_terrain.png";

// Identifiers the export declares itself; a model must not take one of them.
const char *const RESERVED[] = { "statues", "billboards", "ground" };

// One entry per distinct model name. The name pointer is borrowed from the model and not freed
// here; the identifier is owned.
struct Declared {
    const char *model;  // the model's name
    std::string ident;
};

// A name is written inside a POV-Ray string only when nothing in it can end the string
// or start an escape.
int string_safe(const char *s)
{
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and
    // count as control characters.
    for (; *s; s++)
        if (*s == '"' || *s == '\\' || (unsigned char)*s < 0x20 || *s == 0x7f) return 0;
    return 1;
}

int taken(const std::vector<Declared> &declared, const std::string &id)
{
    for (const char *r : RESERVED)
        if (id == r) return 1;
    for (const Declared &d : declared)
        if (d.ident == id) return 1;
    return 0;
}

// The identifier of a newly declared model: its name's, with "_2", "_3"... added when
// another model's name already gave that identifier.
std::string model_ident(const std::vector<Declared> &declared, const char *name)
{
    char base[IDENT_SIZE];
    edit_pov_identifier(name, base, sizeof base);
    std::string id = base;
    // The suffix goes on the base each time, not on the previous try. "a/box.zm" and "b/box.zm"
    // both give "_box", so the second becomes "_box_2".
    for (int k = 2; taken(declared, id); k++) id = std::string(base) + "_" + std::to_string(k);
    return id;
}

// Compares names, not pointers, because write_scene declares one mesh per name. Every statue with
// a model has a declaration by the time this is called, so the null is not met there.
const std::string *ident_of(const std::vector<Declared> &declared, const Model *m)
{
    for (const Declared &d : declared)
        if (strcmp(d.model, model_name(m)) == 0) return &d.ident;
    return nullptr;
}

void write_statue(VFile *f, const Statue *s, const std::string &ident)
{
    vfs_printf(f, "\tobject {\n\t\t%s\n", ident.c_str());
    const char *tex = s->texture ? tex_name(s->texture) : nullptr;
    if (tex && *tex && !string_safe(tex)) {
        con_print(
            "A statue texture name with quotes, backslashes or control characters is left out of track.pov");
        tex = nullptr;
    }
    if (tex && *tex) {
        const size_t len = strlen(tex);
        // The length test also keeps tex + len - 4 from pointing before the string. Everything not
        // ending in ".ppm" is written as png.
        const char *type = len >= 5 && strcmp(tex + len - 4, ".ppm") == 0 ? "ppm" : "png";
        vfs_printf(f, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n", type,
                   tex + (tex[0] == '@'));
    }
    const float *m = s->rotation;
    // The 3x3 rotation is written transposed, columns first, with a zero offset. The translate
    // follows it, so the statue turns about its own origin before it is moved into place.
    vfs_printf(f, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", (double)m[0], (double)m[3], (double)m[6],
               (double)m[1], (double)m[4], (double)m[7], (double)m[2], (double)m[5], (double)m[8]);
    vfs_printf(f, "\t\ttranslate <%f,%f,%f>\n\t}\n", (double)s->x, (double)s->y, (double)s->z);
}

void write_scene(VFile *f, const Terrain *t, float lo, float hi)
{
    const int32_t n = statues.count;
    std::vector<Declared> declared;
    if (n > 0) {
        std::vector<char> marked((size_t)n, 0);
        for (int32_t i = 0; i < n; i++) {
            const Statue *s = grow_item<Statue>(&statues, i);
            if (marked[(size_t)i] || !s->model) continue;
            const char *name = model_name(s->model);
            // Marks later statues of the same model name, so the outer loop skips them and each
            // mesh is declared once.
            for (int32_t j = i + 1; j < n; j++) {
                const Statue *o = grow_item<Statue>(&statues, j);
                if (!marked[(size_t)j] && o->model && strcmp(model_name(o->model), name) == 0)
                    marked[(size_t)j] = 1;
            }
            declared.push_back({ name, model_ident(declared, name) });
            vfs_printf(f, "#declare %s = ", declared.back().ident.c_str());
            model_write_pov_mesh(s->model, f);
        }
        vfs_printf(f, "#declare statues = union {\n");
        for (int32_t i = 0; i < n; i++) {
            const Statue *s = grow_item<Statue>(&statues, i);
            if (s->model) write_statue(f, s, *ident_of(declared, s->model));
        }
        vfs_printf(f, "}\n");
    }
    vfs_printf(f, "#declare billboards = union {\n");
    for (int32_t i = 0; i < billboards.count; i++) {
        const Billboard *b = grow_item<Billboard>(&billboards, i);
        const char *tex = b->texture ? tex_name(b->texture) : nullptr;
        // The macro is named after the texture, so a billboard without one has nothing to call and
        // is left out.
        if (!tex || !*tex) continue;
        char ident[IDENT_SIZE];
        edit_pov_identifier(tex, ident, sizeof ident);
        vfs_printf(f, "object {\n\t%s()\n\ttranslate <%f,%f,%f>\n}\n", ident, (double)b->x, (double)b->y,
                   (double)b->z);
    }
    vfs_printf(f, "}\n");
    vfs_printf(f, "#declare ground = height_field {\n\tpng \"%s\"\n", HEIGHT_IMAGE);
    // A height field fills the unit cube. Mirroring z puts it at -1 to 0, the translate brings it
    // back to 0 to 1, and only then is it stretched to world size. With lo = 5 and hi = 25 it is
    // 20 high and is finally raised by 5.
    vfs_printf(f, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", (double)t->world_size,
               (double)hi - lo, (double)t->world_size);
    vfs_printf(f, "\ttranslate <0,%f,0>\n}\n", (double)lo);
}

// Formats into editor.save_status because editor.status only points at its text, which must
// outlive this call. Returns 0 so that the export can return it directly.
int fail(const char *file)
{
    snprintf(editor.save_status, sizeof editor.save_status, "Pov failed: can't write '%s'", file);
    editor.status = editor.save_status;
    con_print(editor.save_status);
    return 0;
}

}  // namespace

void edit_pov_identifier(const char *name, char *out, size_t size)
{
    if (name[0] == '@') name++;
    const char *slash = strrchr(name, '/');
    // The slash itself is kept and turns into '_' below. The dot is searched for after this, so a
    // dot in a folder name is not taken for an extension.
    if (slash) name = slash;
    const char *dot = strrchr(name, '.');
    // A dot in first place is not an extension, so the name does not become empty.
    const char *end = dot && dot > name ? dot : name + strlen(name);
    size_t k = 0;
    if (name < end && isdigit((unsigned char)*name)) out[k++] = '_';
    // Leaves room for the terminator. The lone '_' writes around this loop are not checked, which
    // is why size must be at least 2.
    for (const char *p = name; p < end && k + 1 < size; p++)
        out[k++] = isalnum((unsigned char)*p) && (unsigned char)*p < 0x80 ? *p : '_';
    if (k == 0) out[k++] = '_';  // nothing usable: still an identifier
    out[k] = '\0';
}

int edit_pov_export(void)
{
    const Terrain *t = editor.terrain;
    if (!t || !t->heights || !track_dir) return fail("track.pov");
    float lo, hi;
    // Both files use this one range: the image is scaled by it and the scene stretches the image
    // back with it.
    terrain_height_range(t, &lo, &hi);

    // The two files belong together (the scene reads the height image): both
    // destinations are opened, and so checked, before either is written, and they
    // replace the old files together (vfs_replace_commit_all) or not at all.
    const char *const files[2] = { HEIGHT_IMAGE, "track.pov" };
    VfsReplace r[2];
    // Zeroed because the failure path cancels both entries, even when the second was never opened.
    memset(r, 0, sizeof r);
    // Index into files of the one that failed, -1 while all is well; each later stage runs only
    // while it is negative.
    int32_t failed = -1;
    for (int32_t k = 0; failed < 0 && k < 2; k++) {
        char *name = track_file(files[k]);
        if (!vfs_replace_open(&r[k], name)) failed = k;
        free(name);
    }
    if (failed < 0) {
        if (!terrain_write_height_png(t, r[0].file, lo, hi) || !vfs_replace_close(&r[0])) failed = 0;
    }
    if (failed < 0) {
        write_scene(r[1].file, t, lo, hi);
        // write_scene returns nothing, so the result of the close decides whether the scene counts
        // as written.
        if (!vfs_replace_close(&r[1])) failed = 1;
    }
    // If the commit fails without naming a file, the failure is put down to track.pov so that
    // files[failed] stays in range.
    if (failed < 0 && !vfs_replace_commit_all(r, 2, &failed) && failed < 0) failed = 1;
    if (failed >= 0) {
        vfs_replace_cancel(&r[0]);
        vfs_replace_cancel(&r[1]);
        return fail(files[failed]);
    }
    editor.status = "Pov!";
    return 1;
}
