// saf_pack: writes a ".saf" archive. Build-time tool, also used by the tests.
//
//   saf_pack OUT.saf --dir FOLDER      every file under FOLDER, names relative to it,
//                                      in byte order of the names
//   saf_pack OUT.saf NAME=FILE ...     the given members in the given order
//
// The archive is a text header of lines "SIZE NAME\n", ended by the line "-\n",
// followed by the member bytes back to back in header order. The output depends
// only on the member names and bytes (no times, no folder order), so the digest of
// a built archive is the same on every machine.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct Member {
    std::string name;
    std::string path;
};

static bool read_all(const std::string &path, std::string *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: saf_pack OUT.saf --dir FOLDER | NAME=FILE ...\n");
        return 2;
    }
    std::vector<Member> members;
    if (argc == 4 && strcmp(argv[2], "--dir") == 0) {
        fs::path root = argv[3];
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file()) continue;
            members.push_back({ fs::relative(it->path(), root).generic_string(), it->path().string() });
        }
        if (ec) {
            fprintf(stderr, "saf_pack: can't list '%s': %s\n", argv[3], ec.message().c_str());
            return 1;
        }
        std::sort(members.begin(), members.end(),
                  [](const Member &a, const Member &b) { return a.name < b.name; });
    } else {
        for (int i = 2; i < argc; i++) {
            const char *eq = strchr(argv[i], '=');
            if (!eq) {
                fprintf(stderr, "saf_pack: '%s' is not NAME=FILE\n", argv[i]);
                return 2;
            }
            members.push_back({ std::string(argv[i], (size_t)(eq - argv[i])), std::string(eq + 1) });
        }
    }

    std::string header, body, bytes;
    for (const Member &m : members) {
        if (m.name.empty() || m.name.find('\n') != std::string::npos || m.name.size() > 1000) {
            fprintf(stderr, "saf_pack: member name '%s' can't be stored\n", m.name.c_str());
            return 1;
        }
        if (!read_all(m.path, &bytes)) {
            fprintf(stderr, "saf_pack: can't read '%s'\n", m.path.c_str());
            return 1;
        }
        header += std::to_string(bytes.size()) + " " + m.name + "\n";
        body += bytes;
    }
    header += "-\n";

    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE *out = fopen(tmp.c_str(), "wb");
    if (!out) {
        fprintf(stderr, "saf_pack: can't write '%s'\n", tmp.c_str());
        return 1;
    }
    bool ok = fwrite(header.data(), 1, header.size(), out) == header.size() &&
              fwrite(body.data(), 1, body.size(), out) == body.size();
    ok = (fclose(out) == 0) && ok;
    if (!ok || rename(tmp.c_str(), argv[1]) != 0) {
        fprintf(stderr, "saf_pack: can't write '%s'\n", argv[1]);
        remove(tmp.c_str());
        return 1;
    }
    return 0;
}
