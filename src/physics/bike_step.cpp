// bike_step: the sixteen steps of one bike's tick.
#include "physics/bike_step.h"

#include <cmath>

#include "physics/bike.h"
#include "physics/bike_control.h"
#include "physics/bike_crash.h"
#include "physics/bike_engine.h"
#include "physics/physics_race.h"
#include "util/con.h"
#include "physics/ode_vec.h"

int bike_step_is_local(const Bike *bike, int simulate)
{
    if (!simulate) return 1;
    // The rider is put back on in this tick: attaching his joint again must come in
    // the same place among the other bikes' new joints as ever.
    if (bike->crash_timer == 1) return 0;
    return !bike_dab_turn_window(bike);
}

void bike_step(Bike *bike, int simulate)
{
    const double h = TICK_SECONDS;
    const int32_t tick = physics_race.tick;

    // 1. A bike standing still two seconds after the gate drop is down.
    if (!bike->fell && tick * h > physics_race.drop_tick * h + 2.0 && bike_frame_speed_f64(bike) < 5.0)
        bike->fell = 1;

    // 2. Remote or replayed riders: no forces of our own.
    if (!simulate) {
        for (dBodyID b : bike->bodies) {
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
        return;
    }

    // 3. Knock decays by one per tick.
    if (bike->knock > 1.0f)
        bike->knock -= 1.0f;
    else if (bike->knock >= 0.0f)
        bike->knock = 0.0f;

    // 4. Crash detection and handling.
    bike_crash_step(bike);

    // 5., 6. The assists may override these inputs for this tick only.
    const float sit_dab = bike->sit_dab, front_brake = bike->front_brake, rear_brake = bike->rear_brake;
    bike_control_backup_or_stopped(bike);

    // 7.-9. Rider springs, fork, shock.
    bike_control_rider_springs(bike);
    bike_control_fork(bike);
    bike_control_shock(bike);

    // 10. Steering while the rider is on.
    if (bike->crash_timer < 1) bike_control_steering(bike);

    // 11.-13.
    bike_drivetrain_step(bike);
    bike_wheel_wobble_damping(bike->bodies[BIKE_FRONT_WHEEL], bike->bodies[BIKE_FRAME],
                              bike->steering_damping);
    bike_cancel_joint_forces(bike);
    bike_dab_assist(bike);

    // 14.
    bike->sit_dab = sit_dab;
    bike->front_brake = front_brake;
    bike->rear_brake = rear_brake;

    // 15., 16.
    bike_limbs_step(bike);
    ode_vec_body_velocity(bike->bodies[BIKE_RIDER], bike->rider_velocity_ring[((tick % 4) + 4) % 4]);
}
