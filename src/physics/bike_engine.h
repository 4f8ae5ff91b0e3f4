// bike_engine: the engine and drivetrain of a bike. The engine is one angular speed
// (engine_speed, rad/s) integrated once per tick from its torque curves and the clutch;
// the clutch is a torsion spring and damper between the engine and the rear wheel whose
// grip follows the clutch engagement; the brakes are motors on the axle hinges.
// Ratio G = gear ratio x primary ratio x final drive (engine radians per rear-wheel
// radian). Units: ft lbf, rad/s, rpm where named. Game thread only.
#pragma once

#include "physics/bike_decl.h"

// Torque (ft lbf) of the curves at rpm and throttle 0..1, without the wheelie cut.
float bike_engine_curve_torque(const Bike *bike, float rpm, float throttle);
// Engine torque at the current speed and throttle, after the wheelie cut.
float bike_engine_torque(const Bike *bike);
// Engine radians per rear-wheel radian in the current gear.
float bike_total_ratio(const Bike *bike);
// Automatic shifting, clutch, engine integration, brakes; once per tick.
void bike_drivetrain_step(Bike *bike);
