// bike_stamp: which bike, as of which reset, a per-slot record of a higher layer is of.
// Race control and the robots keep records of each rider slot (race progress, robot
// state, the robots' copy of the progress) that follow the slot's bike: a record
// belongs to one bike (Bike::id) as it has been since its last reset (Bike::resets),
// and is renewed when either changes. Each such record holds the stamp of the bike it
// was made for and asks here whether that is still the slot's bike. Any thread.
#pragma once
#include <cstdint>

#include "physics/bike_decl.h"

struct BikeStamp {
    int32_t bike_id;  // 0: of no bike (ids start at 1)
    int32_t resets;
};

enum BikeStampChange {
    BIKE_STAMP_SAME,   // the record is of the bike as it is
    BIKE_STAMP_RESET,  // the same bike, reset since
    BIKE_STAMP_OTHER,  // another bike, or the record is of none
};

BikeStamp bike_stamp(const Bike *bike);
BikeStampChange bike_stamp_change(BikeStamp stamp, const Bike *bike);
