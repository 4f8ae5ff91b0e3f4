// saf_unpack: lists or extracts the members of a ".saf" archive (as saf_pack writes
// them). Build-time tool: the fuzz build unpacks the game data into its seed corpora.
//
//   saf_unpack ARCHIVE.saf              one line "SIZE NAME" per member, in header order
//   saf_unpack ARCHIVE.saf FOLDER       every member written as FOLDER/NAME (sub-folders
//                                       made as the names need)
//
// The header is text lines "SIZE NAME\n" ended by "-\n"; the member bytes follow back
// to back in header order. A header that does not parse, a member that runs past the
// end of the file, or a name that would leave the folder ("..", an absolute path)
// stops the tool with a message and exit code 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct Member {
    std::string name;
    long long size;
};

static bool fail(const char *what, const std::string &detail)
{
    fprintf(stderr, "saf_unpack: %s '%s'\n", what, detail.c_str());
    return false;
}

// Reads the header; leaves the stream at the first member's bytes.
static bool read_header(FILE *in, const char *archive, std::vector<Member> *members)
{
    char line[1200];
    while (fgets(line, sizeof line, in)) {
        size_t n = strlen(line);
        if (n == 0 || line[n - 1] != '\n') return fail("header line too long or cut in", archive);
        line[--n] = 0;
        if (strcmp(line, "-") == 0) return true;
        char *end;
        long long size = strtoll(line, &end, 10);
        if (end == line || *end != ' ' || size < 0 || !end[1]) return fail("bad header line in", archive);
        members->push_back({ end + 1, size });
    }
    return fail("header without its end line in", archive);
}

static bool safe_name(const std::string &name)
{
    if (name.empty() || name[0] == '/') return false;
    for (const fs::path &part : fs::path(name))
        if (part == "..") return false;
    return true;
}

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: saf_unpack ARCHIVE.saf [FOLDER]\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "rb");
    if (!in) return fail("can't open", argv[1]), 1;
    std::vector<Member> members;
    if (!read_header(in, argv[1], &members)) return fclose(in), 1;
    if (argc == 2) {
        for (const Member &m : members) printf("%lld %s\n", m.size, m.name.c_str());
        fclose(in);
        return 0;
    }

    std::vector<char> bytes;
    for (const Member &m : members) {
        if (!safe_name(m.name)) return fclose(in), fail("member name leaves the folder:", m.name), 1;
        bytes.resize((size_t)m.size);
        if (m.size > 0 && fread(bytes.data(), 1, bytes.size(), in) != bytes.size())
            return fclose(in), fail("member runs past the end:", m.name), 1;
        const fs::path out = fs::path(argv[2]) / m.name;
        std::error_code ec;
        fs::create_directories(out.parent_path(), ec);
        FILE *f = fopen(out.c_str(), "wb");
        bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f && fclose(f) != 0) ok = false;
        if (!ok) return fclose(in), fail("can't write", out.string()), 1;
    }
    fclose(in);
    return 0;
}
