// bike_decl: the name Bike, for headers that pass bikes by pointer without needing the
// record itself (physics/bike.h defines it). The Bike is the bike physics' record and
// only src/physics writes it: under the ownership check the name stands for the const
// record outside the physics (util/record_owner.h).
#pragma once
#include "util/record_owner.h"

SK_PHYSICS_RECORD_NAME(Bike);
