// Engine sound definitions: one ".braap" file per bike class ("default450f.braap",
// "default250f.braap", "default250.braap", "default125.braap", "default50.braap"),
// which a bike without a definition of its own picks. They shape the built-in
// waveforms: the exhaust echo ("pipe" lengths in feet, gain, taps), the lowest rpm,
// the torques taken as no load and full load, and small per-cycle rpm offsets and
// factors that keep a single cylinder from sounding like a siren.
#include "datagen.h"

#include <string>

void dg_sounds(const DgOutput &out)
{
    struct Class {
        const char *name, *what, *pipe, *minrpm, *lowtorque, *hightorque, *bias, *scale;
    };
    static const Class classes[] = {
        { "default450f.braap", "450 cc four-strokes", "5.2 0.95 -0.85 0 15", "1100", "-3", "3.5",
          "0 35 -25 15 -40 20", "1 1.004 0.997 1.002" },
        { "default250f.braap", "250 cc four-strokes", "4.6 0.9 -0.8 0 15", "1400", "-2.5", "2.5",
          "0 30 -20 10 -30", "1 1.003 0.998" },
        { "default250.braap", "250 cc two-strokes", "2.0 0.35 -0.75 0 15", "1200", "-3.5", "3.5",
          "0 60 -50 30", "1 1.006 0.995" },
        { "default125.braap", "125 cc two-strokes", "1.75 0.3 -0.75 0 15", "1300", "-3.5", "3.0",
          "0 70 -60 40", "1 1.008 0.994" },
        { "default50.braap", "50 cc two-strokes", "1.2 0.25 -0.7 0 15", "1500", "-3.5", "1.5", "0 80 -70",
          "1 1.01 0.992" },
    };
    for (const Class &c : classes) {
        std::string s = dg_format("# Engine sound of the %s.\n", c.what);
        s += dg_format("pipe %s\n", c.pipe);
        s += dg_format("minrpm %s\n", c.minrpm);
        s += dg_format("lowtorque %s\n", c.lowtorque);
        s += dg_format("hightorque %s\n", c.hightorque);
        s += dg_format("bias %s\n", c.bias);
        s += dg_format("scale %s\n", c.scale);
        dg_write_text(dg_path(out.global, c.name), s);
    }
}
