// datagen_series: the two points series of the default data — "Stonebrook Weekend",
// a short one (3 robots, one meeting of two motos), and "Stonebrook Championship"
// (12 robots, three meetings of two motos each) — all on the default track.
#include "datagen.h"

#include <string>

namespace {

// Moto and meeting points by place: 25, 22, 20, 18, 16, then one less per place down
// to 1 at 20th; nothing beyond.
std::string points_table(bool scoring)
{
    static const int top[5] = { 25, 22, 20, 18, 16 };
    std::string t;
    for (int i = 0; i < 40; i++) {
        int p = i < 5 ? top[i] : 20 - i;
        if (p < 0 || !scoring) p = 0;
        t += dg_format("%d%s", p, i % 10 == 9 ? "\n" : " ");
    }
    return t;
}

struct SeriesExample {
    const char *file, *name, *skill;
    int robots, meetings, laps;
    int first_number;
};

std::string series_text(const SeriesExample &s)
{
    std::string t = "# A points series: name, robots and skill, race numbers, events.\n";
    t += dg_format("\"%s\"\n%d %s\n", s.name, s.robots, s.skill);
    for (int r = 0; r < s.robots; r++)
        t += dg_format("%d%s", s.first_number + r, r + 1 < s.robots ? " " : "\n");
    t += dg_format("%d\n", s.meetings * 2);
    for (int m = 0; m < s.meetings; m++) {
        for (int moto = 1; moto <= 2; moto++) {
            t += dg_format("\n# Round %d, moto %d\n", m + 1, moto);
            t += dg_format("\"Round %d Moto %d\" stonebrook\n0 %d\n", m + 1, moto, s.laps);
            t += points_table(true);
            // The second moto ends the meeting: its meeting points rank the round.
            t += points_table(moto == 2);
        }
    }
    return t;
}

}  // namespace

void dg_series(const DgOutput &out)
{
    static const SeriesExample examples[] = {
        { "weekend.series", "Stonebrook Weekend", "Novice", 3, 1, 2, 20 },
        { "championship.series", "Stonebrook Championship", "Amateur", 12, 3, 3, 60 },
    };
    for (const SeriesExample &s : examples) dg_write_text(dg_path(out.global, s.file), series_text(s));
}
