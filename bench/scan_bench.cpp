// Benchmarks of the text readers' comment skipping: 64 MiB of two-byte comment lines
// (what a small gzip file of a few hundred KB inflates into), skipped in one pass from
// a plain file and from a gzip stream, beside the comment scan repeated per line that
// the one pass stands for. Bytes per second are reported.
#include "data/vfs.h"
#include "platform/tavi_log.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const int64_t COMMENT_BYTES = int64_t(64) << 20;

// A folder with "comments.txt" and the same gzipped as "packed.txt.gz" (opened as
// "packed.txt", so read through gzip), made once for the run.
const std::string &comment_files()
{
    static std::string folder;
    if (!folder.empty()) return folder;
    char tmpl[] = "/tmp/skarvo-scan-bench-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    folder = tmpl;
    const std::string plain = folder + "/comments.txt";
    const std::string make = "yes '#' | head -c " + std::to_string(COMMENT_BYTES) + " > " + plain +
                             " && gzip -n -1 < " + plain + " > " + folder + "/packed.txt.gz";
    if (system(make.c_str()) != 0) abort();
    setenv("TAVI_LOGFILE", (folder + "/log.txt").c_str(), 1);
    tavi_log_reset_for_test();
    std::atexit([] { std::filesystem::remove_all(folder); });
    return folder;
}

// One reading of the file: the one-pass skipping (range 0 one pass, 1 the scan
// loop), from the plain file or through gzip.
void skip(benchmark::State &state, bool gzip)
{
    const std::string path = comment_files() + (gzip ? "/packed.txt" : "/comments.txt");
    for (auto _ : state) {
        VFile *f = vfs_open(path.c_str(), "rb");
        if (!f) abort();
        if (state.range(0) == 0) {
            vfs_skip_comments(f);
        } else {
            char hash[2];
            while (vfs_scanf(f, " %1[#]%*[^\n]", hash) == 1) {
            }
        }
        if (vfs_getc(f) != -1) abort();
        vfs_close(f);
    }
    state.SetBytesProcessed(state.iterations() * COMMENT_BYTES);
}

void BM_SkipCommentsPlain(benchmark::State &state) { skip(state, false); }
void BM_SkipCommentsGzip(benchmark::State &state) { skip(state, true); }

}  // namespace

BENCHMARK(BM_SkipCommentsPlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipCommentsGzip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
