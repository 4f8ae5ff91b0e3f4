// fuzz_gzip: bytes packed as one gzip member, as gzip writes them (zlib's deflate with
// the gzip wrapper), for the seeds of the gzip readers and for the targets that read
// their input through a gzip stream.
#pragma once
#include <zlib.h>

#include <cstdlib>
#include <string>

inline std::string fuzz_gzip(const std::string &in, int level)
{
    z_stream z = {};
    if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) abort();
    std::string out(deflateBound(&z, (uLong)in.size()) + 32, '\0');
    z.next_in = (Bytef *)in.data();
    z.avail_in = (uInt)in.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
