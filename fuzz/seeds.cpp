// fuzz_seeds: writes the seed corpus of every fuzz target from the default game data,
// so that fuzzing starts from real inputs.
//
//   fuzz_seeds DATA_FOLDER CORPUS_FOLDER
//
// DATA_FOLDER holds the unpacked game data archives (the build unpacks zzzz.saf and
// stonebrook.saf there); each target's seeds go into CORPUS_FOLDER/<target>/, one
// file per seed, named after the data file it was made from. Most seeds are data files
// as they are; where a target reads its input in a layout of its own (a leading mode
// byte, a font sheet's size and pixels, datagrams) the seed is the data file in that
// layout. The config seeds are the files the game writes from its compiled defaults.
#include "fuzz_gzip.h"
#include "fuzz_home.h"

#include "data/image.h"
#include "net/net.h"
#include "settings/cfg.h"
#include "settings/settings.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::string;

static fs::path s_corpus;
static std::map<std::string, int> s_written;  // seeds per target

static void seed(const char *target, const std::string &name, const Bytes &bytes)
{
    const fs::path dir = s_corpus / target;
    fs::create_directories(dir);
    std::string file = name;
    std::replace(file.begin(), file.end(), '/', '_');
    fuzz_write_file((dir / file).string(), bytes.data(), bytes.size());
    s_written[target]++;
}

static void put_u32(Bytes *b, uint32_t v)
{
    for (int k = 0; k < 4; k++) b->push_back((char)(v >> (8 * k)));
}

static Bytes gzip_bytes(const Bytes &in) { return fuzz_gzip(in, 9); }

// A ".saf" archive of the given members, as saf_pack writes it.
static Bytes archive(const std::vector<std::pair<std::string, Bytes>> &members)
{
    Bytes header, body;
    for (const auto &m : members) {
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
        body += m.second;
    }
    return header + "-\n" + body;
}

// A font sheet in the font target's layout: width - 1, height - 1 (at most 32 each),
// then RGB pixels; the whole sheet shrunk to 32 x 32 and its top-left corner.
static void font_seeds(const fs::path &path, const std::string &name)
{
    uint8_t *px;
    int32_t w, h, bpp;
    char *text = nullptr;
    if (!img_read_png(path.c_str(), &px, &w, &h, &bpp, &text)) return;
    free(text);
    for (int shrink = 0; shrink < 2; shrink++) {
        const int32_t sw = std::min(w, 32), sh = std::min(h, 32);
        Bytes b = { (char)(sw - 1), (char)(sh - 1) };
        for (int32_t y = 0; y < sh; y++)
            for (int32_t x = 0; x < sw; x++) {
                const int32_t fx = shrink ? x * w / sw : x, fy = shrink ? y * h / sh : y;
                const uint8_t *p = px + ((size_t)fy * w + fx) * bpp;
                for (int c = 0; c < 3; c++) b.push_back((char)p[bpp >= 3 ? c : 0]);
            }
        seed("font_sheet", name + (shrink ? ".whole" : ".corner"), b);
    }
    free(px);
}

static bool is_text(const Bytes &b)
{
    if (b.empty() || b.size() > 65536) return false;
    for (unsigned char c : b)
        if (c < 9 || (c > 13 && c < 32) || c == 127) return false;
    return true;
}

// The files the game writes from its compiled defaults: "@config" and one setup file.
static void config_seeds(const std::string &home)
{
    fs::create_directories(home + "/setups");
    if (!cfg_write() || !cfg_setup_write_file("default")) abort();
    seed("config", "config", fuzz_read_file(home + "/config"));
    seed("config", "setups/default", fuzz_read_file(home + "/setups/default"));
    seed("scan", "config.m0", Bytes(1, '\0') + fuzz_read_file(home + "/config"));
}

// Server datagrams carrying what the default data gives a race: the test track's
// name (the net targets install "tracks/ring"), the default rider's information and
// the default track's description as a chat text.
static void net_seeds(const Bytes &description)
{
    char info[NET_PACKET_MAX];
    const int32_t n = net_format_rider_info(info, sizeof info);
    const Bytes rider(info, (size_t)n);

    // fuzz_net_packet: a state byte (state index, own slot, race id 7, a last rider
    // slot) and one datagram.
    Bytes welcome = { 0, (char)NET_PKT_WELCOME };
    put_u32(&welcome, 3);
    put_u32(&welcome, 0x12345678u);
    put_u32(&welcome, NET_PROTOCOL_VERSION);
    seed("net_packet", "welcome", welcome);
    Bytes race_info = { 1 | 8, (char)NET_PKT_RACE_INFO };
    put_u32(&race_info, 7);
    put_u32(&race_info, 0);
    put_u32(&race_info, 5);
    put_u32(&race_info, 1700);
    race_info += Bytes(NET_DIGEST_BYTES, '\0') + "tracks/ring";
    seed("net_packet", "race_info", race_info);
    Bytes rider_info = { 2 | 8 | 16, (char)NET_PKT_RIDER_INFO };
    put_u32(&rider_info, 7);
    put_u32(&rider_info, 5);
    seed("net_packet", "rider_info", rider_info + rider);
    Bytes own_info = { 3 | 8 | 16, (char)NET_PKT_OWN_INFO };
    put_u32(&own_info, 7);
    put_u32(&own_info, 1);
    seed("net_packet", "own_info", own_info + rider);
    Bytes clock = { 5 | 8 | 16, (char)NET_PKT_CLOCK };
    put_u32(&clock, 7);
    put_u32(&clock, 5000);
    put_u32(&clock, 0);
    seed("net_packet", "clock", clock);

    // fuzz_net_running: datagrams, each after its 2-byte length.
    auto framed = [](const Bytes &d) { return Bytes{ (char)(d.size() & 255), (char)(d.size() >> 8) } + d; };
    auto reliable = [](uint32_t sequence, int type, const Bytes &payload) {
        Bytes m = { (char)NET_PKT_RELIABLE };
        put_u32(&m, sequence);
        return m + (char)type + payload;
    };
    Bytes gates;
    put_u32(&gates, 7);
    put_u32(&gates, 2);
    for (uint32_t slot : { 0u, 5u }) {
        put_u32(&gates, slot);
        put_u32(&gates, 1);
        put_u32(&gates, 5100);
    }
    Bytes state = { (char)NET_PKT_STATE };
    put_u32(&state, 7);
    put_u32(&state, 5010);
    put_u32(&state, 0);
    put_u32(&state, 1);
    state += Bytes(NET_STATE_ENTRY, '\0');
    seed("net_running", "messages",
         framed(reliable(1, NET_MSG_TEXT, description.substr(0, 400))) +
             framed(reliable(3, NET_MSG_GATE_TIMES, gates)) +
             framed(reliable(2, NET_MSG_COMMAND, "off_course_bias 0.5")) + framed(clock.substr(1)) +
             framed(state));
    seed("net_running", "rider", framed(reliable(1, NET_MSG_RIDER_INFO, rider)));
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: fuzz_seeds DATA_FOLDER CORPUS_FOLDER\n");
        return 2;
    }
    // A home folder of its own, so that the writers touch nothing of the user's.
    const std::string home = fuzz_make_home();
    const fs::path data = argv[1];
    s_corpus = argv[2];

    std::vector<fs::path> files;
    for (const auto &e : fs::recursive_directory_iterator(data))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());

    std::vector<std::pair<std::string, Bytes>> track_texts, sounds;
    std::vector<Bytes> statue_models;
    Bytes description;
    int text_models = 0, two_members = 0;  // seeds of few models, of few two-member files
    for (const fs::path &path : files) {
        const std::string name = fs::relative(path, data).generic_string();
        const std::string base = path.filename().string(), ext = path.extension().string();
        const Bytes bytes = fuzz_read_file(path.string());
        const bool small = bytes.size() <= 256 * 1024;

        if (ext == ".zm" && small) seed("model", name, bytes);
        // The statues' models: one part each in the data, joined below into models of parts.
        if (ext == ".zm" && bytes.compare(0, 4, "ZM1\n") == 0 && path.parent_path() == data &&
            (base == "haybale.zm" || base == "tuffblock.zm" || base == "startgate.zm"))
            statue_models.push_back(bytes.substr(4));
        if (ext == ".shp") seed("shape", name, bytes);
        if ((ext == ".png" || ext == ".ppm" || ext == ".pgm" || ext == ".seq") && small)
            seed("image", name, bytes);
        if (ext == ".png" && (base == "font.png" || base.rfind("numbers", 0) == 0)) font_seeds(path, name);
        // A demo's head is a demo too (its frames simply end sooner): the header and the
        // first seconds of the title demo, not the whole recorded lap.
        if (ext == ".skdemo") seed("demo", name, bytes.substr(0, 64 * 1024));
        if (ext == ".series") {
            seed("series", name, bytes);
            sounds.push_back({ name, bytes });
        }
        if (ext == ".braap") {
            // Even modes read a definition over built-in set mode / 2 % 3, odd ones a
            // sound table; every third also reads the bytes as a recording.
            for (int mode = 0; mode < 6; mode++)
                seed("engsnd", name + ".m" + std::to_string(mode), Bytes(1, (char)mode) + bytes);
            sounds.push_back({ name, bytes });
        }
        if (base == "timing_gates" || base == "tileinfo" || base == "texturelist" || base == "decals" ||
            base == "statues" || base == "billboards" || base == "flaggers" || base == "lighting" ||
            (base == "terrain.hf" && small))
            seed("track_text", name, bytes);
        if (base.rfind("lines_", 0) == 0) seed("lines", name, bytes);
        if (base == "desc") description = bytes;
        if (path.parent_path().parent_path().filename() == "tracks" && is_text(bytes)) {
            // The editor's gradients file is not in the data: the track's other text
            // files (numbers and words) start it.
            seed("edinfo", name, bytes);
            track_texts.push_back({ name, bytes });
        }
        // The scanner and the gzip reader: every text file but the models, of which
        // a few are enough.
        if (is_text(bytes) && (ext != ".zm" || text_models++ < 4)) {
            // The scanner's even modes, starting at three of its formats; an odd mode
            // with the format the track's positions are read with.
            for (int mode : { 0, 4, 12 })
                seed("scan", name + ".m" + std::to_string(mode), Bytes(1, (char)mode) + bytes);
            seed("scan", name + ".format",
                 Bytes(1, '\1') + " [ %f %f %f ] %f %1023s" + Bytes(1, '\0') + bytes);
            seed("vfs_gzip", name + ".gz", gzip_bytes(bytes));
            // Two members, as "cat a.gz b.gz" joins them: the file split in halves.
            if (bytes.size() >= 2 && two_members++ < 8) {
                const size_t half = bytes.size() / 2;
                seed("vfs_gzip", name + ".2.gz",
                     gzip_bytes(bytes.substr(0, half)) + gzip_bytes(bytes.substr(half)));
            }
        }
    }

    // Archives: the track's text files and the sounds and series, one member also as
    // a gzip member.
    if (!track_texts.empty()) {
        seed("vfs_archive", "track.saf", archive(track_texts));
        track_texts.push_back({ track_texts[0].first + ".gz", gzip_bytes(track_texts[0].second) });
        seed("vfs_archive", "track-gz.saf", archive(track_texts));
    }
    if (!sounds.empty()) seed("vfs_archive", "sounds.saf", archive(sounds));

    // Models of several parts: the statues' models as the parts of one, and one just past
    // the bound on parts, whose reading ends at the part too many.
    if (!statue_models.empty()) {
        Bytes joined = "ZM1\n";
        for (const Bytes &m : statue_models) joined += m;
        seed("model", "statues-joined.zm", joined);
    }
    Bytes many = "ZM1\n";
    for (int i = 0; i < 257; i++)
        many += "16 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 0 1 0 1 0 0 1\n0 1 2\n";
    seed("model", "many-parts.zm", many);
    // ".seq" animations (the data has none): inline "Z7" images and a named PNG.
    auto z7 = [](int w, int h, char fill) {
        return "Z7\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + Bytes((size_t)w * h * 4, fill);
    };
    seed("image", "inline.seq", "ANIM1\n4 3 8 1\n0 1 2 1\n" + z7(4, 4, 1) + z7(4, 4, 2) + z7(4, 4, 3));
    seed("image", "named.seq", "ANIM1\n2 2 16 0\n1 0\n" + z7(2, 2, 9) + "PNG @in.img\n");

    config_seeds(home);
    net_seeds(description);

    for (const auto &t : s_written) printf("fuzz_seeds: %-12s %d seeds\n", t.first.c_str(), t.second);
    return 0;
}
