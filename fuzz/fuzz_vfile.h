// What the fuzz targets of the text readers share: the log sent nowhere, and the
// input bytes opened as a data file (an empty input as an empty file).
#pragma once
#include "data/vfs.h"
#include "data/vfs_local.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TAVI_LOGFILE", "/dev/null", 1);
    return 0;
}

static VFile *open_bytes(const uint8_t *data, size_t size)
{
    static const uint8_t empty[1] = { 0 };
    FILE *stream = size ? fmemopen((void *)data, size, "rb") : fmemopen((void *)empty, 1, "rb");
    if (!stream) return nullptr;
    return vfs_open_stream(stream, 0, size ? VFS_NO_LIMIT : 0, 0);
}
