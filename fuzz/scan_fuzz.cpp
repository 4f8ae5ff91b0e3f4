// Fuzzes the formatted scanner. The first byte picks a mode:
// - even: the rest is input, scanned repeatedly with the formats the program's
//   text readers use, into targets of the right size; and the one-pass comment
//   skipping is checked against the comment scan it stands for, on the input as a
//   file and as a gzip stream (made here with zlib): the same bytes taken, the same
//   byte next;
// - odd: the rest is a format (up to the first zero byte) and an input; every
//   conversion of the format is made a suppressed one, so that any format is safe
//   to run without targets.
#include "fuzz_gzip.h"
#include "fuzz_vfile.h"

#include <cstdlib>
#include <cstring>
#include <string>

static void check_comment_skipping(const uint8_t *data, size_t size)
{
    const std::string packed = fuzz_gzip(std::string((const char *)data, size), 1);
    FILE *stream = fmemopen((void *)packed.data(), packed.size(), "rb");
    VFile *loop = open_bytes(data, size), *plain = open_bytes(data, size);
    VFile *gz = stream ? vfs_open_stream(stream, 0, VFS_NO_LIMIT, 1) : nullptr;
    if (!loop || !plain || !gz) abort();
    for (int round = 0; round < 64; round++) {
        char hash[2];
        while (vfs_scanf(loop, " %1[#]%*[^\n]", hash) == 1) {
        }
        vfs_skip_comments(plain);
        vfs_skip_comments(gz);
        const int64_t taken = vfs_tell(loop);
        if (vfs_tell(plain) != taken || vfs_tell(gz) != taken) abort();
        const int next = vfs_getc(loop);
        if (vfs_getc(plain) != next || vfs_getc(gz) != next) abort();
        if (next < 0) break;
    }
    vfs_close(loop);
    vfs_close(plain);
    vfs_close(gz);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    int mode = data[0];
    data++;
    size--;

    if (mode % 2 == 0) {
        check_comment_skipping(data, size);
        VFile *f = open_bytes(data, size);
        if (!f) return 0;
        int i[4];
        short h;
        float v[5];
        double d;
        long double ld;
        char word[256], c4[4], line[512], hash[2];
        for (int round = 0; round < 10000 && !vfs_eof(f); round++) {
            int64_t before = vfs_tell(f);
            switch ((mode / 2 + round) % 9) {
            case 0:
                while (vfs_scanf(f, " %1[#]%*[^\n]", hash) == 1) {
                }
                break;
            case 1: vfs_scanf(f, "%d %i %x %o", &i[0], &i[1], &i[2], &i[3]); break;
            case 2: vfs_scanf(f, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]); break;
            case 3: vfs_scanf(f, "%lf %Lf %hd", &d, &ld, &h); break;
            case 4: vfs_scanf(f, "%255s%n", word, &i[0]); break;
            case 5: vfs_scanf(f, "%4c", c4); break;
            case 6: vfs_scanf(f, "%511[^\n]", line); break;
            case 7: vfs_scanf(f, "%3d%2f%%%50[]a-z-]", &i[0], &v[0], word + 200); break;
            default: vfs_getc(f); break;
            }
            if (vfs_tell(f) < before) abort();
        }
        vfs_close(f);
        return 0;
    }

    const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
    size_t format_len = zero ? (size_t)(zero - data) : size;
    std::string format;
    for (size_t k = 0; k < format_len; k++) {
        format += (char)data[k];
        if (data[k] == '%') format += '*';
    }
    size_t input_at = zero ? format_len + 1 : size;
    VFile *f = open_bytes(data + input_at, size - input_at);
    if (!f) return 0;
    for (int round = 0; round < 64; round++) {
        int r = vfs_scanf(f, format.c_str());
        if (r != 0 && r != -1) abort();  // nothing can be assigned
        if (vfs_eof(f)) break;
        vfs_getc(f);
    }
    vfs_close(f);
    return 0;
}
