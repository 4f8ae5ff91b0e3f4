// ".zm" models from arbitrary bytes: the reader must refuse or accept cleanly, and an
// accepted model's indexes must all name its own vertices.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "data/model.h"
#include "platform/gpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::string path = "/tmp/skarvo-model-fuzz-" + std::to_string(getpid()) + ".zm";
    gpu = &gpu_null_driver;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    Model *m = model_read(path.c_str());
    for (const ModelPart *p = m; p; p = p->next)
        for (int32_t i = 0; i < 3 * p->triangle_count; i++)
            if (p->triangles[i] < 0 || p->triangles[i] >= p->vertex_count) abort();
    model_free_parts(m);
    return 0;
}
