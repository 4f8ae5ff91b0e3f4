// The race length text, as the race-start title and the online client's console line
// print it: laps alone, minutes alone, both, one of a thing in the singular, minutes
// rounded half up from ticks.
#include <gtest/gtest.h>

#include "race/race.h"

TEST(RaceLength, MinutesAndLapsTexts)
{
    static const struct {
        int32_t time_limit, laps;
        const char *text;
    } cases[] = {
        { 0, 3, "3 laps" },
        { 0, 1, "1 lap" },
        { 0, 0, "0 laps" },
        { -5, 3, "3 laps" },  // no time limit below 0 either
        { 128 * 60 * 10, 0, "10 minutes" },
        { 128 * 60, 0, "1 minute" },
        { 3840, 0, "1 minute" },  // 30 s rounds half up to 1
        { 3839, 1, "0 minutes + 1 lap" },
        { 38400, 2, "5 minutes + 2 laps" },
        { 128 * 60 * 5 + 64 * 60, 2, "6 minutes + 2 laps" },
        { 128 * 60 + 128 * 20, 1, "1 minute + 1 lap" },
    };
    for (const auto &c : cases) {
        char text[64];
        race_format_length(text, sizeof text, c.time_limit, c.laps);
        EXPECT_STREQ(text, c.text) << c.time_limit << " " << c.laps;
    }
}
