// bike_stamp: which bike a per-slot record of a higher layer is of.
#include "physics/bike_stamp.h"

#include "physics/bike.h"

BikeStamp bike_stamp(const Bike *bike) { return BikeStamp{ bike->id, bike->resets }; }

BikeStampChange bike_stamp_change(BikeStamp stamp, const Bike *bike)
{
    if (stamp.bike_id != bike->id) return BIKE_STAMP_OTHER;
    return stamp.resets == bike->resets ? BIKE_STAMP_SAME : BIKE_STAMP_RESET;
}
