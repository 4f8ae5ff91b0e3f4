// bike_engine: torque curves, gearbox, clutch spring and wind-up, brakes.
#include "physics/bike_engine.h"
#include "util/vec3.h"

#include <cmath>

#include "physics/bike.h"
#include "physics/physics_race.h"
#include "util/con.h"

// Each tick the drivetrain picks a gear, derives the ratio and engine torque from it, works out
// the clutch torque, applies that to wheel and frame, and takes its reaction off the engine speed.
// The order matters, since the gear sets the ratio that later stages use. Gear, engine speed and
// clutch wind-up carry over between ticks, while the torques and hinge motor settings act in the
// next world step.
static const double RPM_PER_RAD_S = 9.549296585513721;

// Curve points lie 500 rpm apart: 6250 rpm gives x = 12.5, halfway between points 12 and 13. Above
// 24500 rpm the last point holds.
float bike_engine_curve_torque(const Bike *bike, float rpm, float throttle)
{
    double x = clampd(rpm * 0.002, 0.0, 49.0);
    // A NaN must not reach the integer conversion below, which would be undefined.
    if (x != x) x = 0.0;
    const int i = (int)floor(x);
    const double t = x - i;
    const int j = i + 1 < 49 ? i + 1 : 49;
    const float *c = bike->def.torque_closed, *f = bike->def.torque_full;
    const double closed = c[i] + (c[j] - c[i]) * t;
    const double full = f[i] + (f[j] - f[i]) * t;
    return (float)(closed + (full - closed) * throttle);
}

float bike_engine_torque(const Bike *bike)
{
    double T = bike_engine_curve_torque(bike, (float)(bike->engine_speed * RPM_PER_RAD_S), bike->throttle);
    if (bike->options & BIKE_OPT_WHEELIE_CUT) {
        const dReal *w = dBodyGetAngularVel(bike->bodies[BIKE_FRAME]);
        dVector3 local;
        dBodyVectorFromWorld(bike->bodies[BIKE_FRAME], w[0], w[1], w[2], local);
        // Only positive torque is cut, so engine braking still works during a wheelie.
        if (bike->front_contact.depth <= 0.0f && bike->rear_contact.depth > 0.0f && local[0] > -1.0 / 32)
            T = fmin(T, 0.0);
    }
    return (float)T;
}

float bike_total_ratio(const Bike *bike)
{
    int g = bike->gear < 0 ? 0 : bike->gear > 5 ? 5 : bike->gear;
    return bike->def.gear_ratios[g] * bike->def.primary_ratio * bike->final_drive;
}

static double contact_speed(const WheelContact &c)
{
    const float *v = c.point_velocity;
    return sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
}

// One turn is enough while both angles stay within pi of zero: 3.0 - (-3.0) = 6.0 becomes about
// -0.28.
static double wrap_once(double d)
{
    if (d > PI) return d - 2 * PI;
    if (d <= -PI) return d + 2 * PI;
    return d;
}

void bike_drivetrain_step(Bike *bike)
{
    const BikeDef *d = &bike->def;
    const double h = TICK_SECONDS;
    dJointID rear_axle = bike->joints[JOINT_REAR_AXLE];
    const double rate = dJointGetHingeAngleRate(rear_axle);

    // 1. Automatic shifting, every 32 ticks while the rear is loaded and not sliding.
    if ((bike->options & BIKE_OPT_AUTO_SHIFT) && dJointGetHingeAngle(bike->joints[JOINT_SWINGARM]) < -0.01 &&
        physics_race.tick % 32 == 0 &&
        !(bike->rear_contact.depth > 0.0f && contact_speed(bike->rear_contact) > 2.0)) {
        // The engine speed the rear wheel implies in this gear, so a slipping clutch does not
        // trigger shifts.
        const double r = rate * bike_total_ratio(bike) * RPM_PER_RAD_S;
        int n = bike->gear;
        if (r < d->downshift_rpm)
            n = (int)clampd(bike->gear - 1, 0, 5);
        else if (r > d->upshift_rpm)
            n = (int)clampd(bike->gear + 1, 0, 5);
        while (n >= 1 && d->gear_ratios[n] <= 0.0f) n--;
        bike->gear = n;
    }
    const double G = bike_total_ratio(bike);
    const double T = bike_engine_torque(bike);

    // 3.-6. Clutch: spring on the wind-up angle, damper on the speed difference.
    const double theta = dJointGetHingeAngle(rear_axle);
    const double wind = wrap_once(bike->clutch_windup - theta);
    const double rpm = bike->engine_speed * RPM_PER_RAD_S;
    double e = bike->clutch;
    // The automatic clutch can only reduce the rider's engagement: with auto_clutch_rpm at 1500,
    // 2500 rpm allows at most 0.5.
    if (!(rpm > bike->auto_clutch_rpm + 2000.0))
        e = fmin(e, clampd((rpm - bike->auto_clutch_rpm) / 2000.0, 0, 1));
    double F = clampd((bike->engine_speed - rate * G) * d->clutch_damping, -500, 500) +
               d->clutch_stiffness * wind;
    // When the wheel drives the engine, the rider's own engagement counts, even at low rpm.
    if (F < 0) e = bike->clutch;
    F = clampd(F, -1000000.0, 1000000.0);
    // Beyond this angle the clutch slips and the stored angle is dragged along with the wheel;
    // half engagement holds about 0.39 rad.
    const double Hlim = e * PI / 4;
    if (wind > Hlim)
        bike->clutch_windup = (float)(theta + Hlim);
    else if (wind < -Hlim)
        bike->clutch_windup = (float)(theta - Hlim);

    // 7. The clutch torque between the rear wheel and the frame.
    const double tau = F * e * e;
    dBodyAddRelTorque(bike->bodies[BIKE_REAR_WHEEL], -tau, 0, 0);
    dBodyAddRelTorque(bike->bodies[BIKE_FRAME], tau, 0, 0);

    // 8., 9. The engine and its wheel-side angle.
    const double es = bike->engine_speed + h * (T - tau / G) / d->engine_inertia;
    bike->engine_speed = (float)es;
    double wu = bike->clutch_windup + h * es / G;
    if (std::isfinite(wu)) {
        // Keeping the stored angle within pi is what lets wrap_once manage with a single turn next
        // tick.
        wu = fmod(wu, 2 * PI);  // the same as adding or subtracting 2 pi until in range
        if (wu > PI)
            wu -= 2 * PI;
        else if (wu < -PI)
            wu += 2 * PI;
    }
    bike->clutch_windup = (float)wu;

    // 10., 11. Brakes: motors holding the axle hinges still.
    double B = bike->front_brake_torque * bike->front_brake;
    const int front = bike->front_contact.depth > 0.0f, rear = bike->rear_contact.depth > 0.0f;
    // A sliding tire gets no brake torque for this tick, which lets the wheel spin up again.
    if ((bike->options & BIKE_OPT_FRONT_ANTILOCK) && front && contact_speed(bike->front_contact) > 2.0) B = 0;
    if ((bike->options & BIKE_OPT_STOPPIE_RELEASE) && front && !rear) B = 0;
    dJointSetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamVel, 0.0);
    // FMax caps the torque the motor may use to reach zero speed, so 0 leaves the wheel free.
    dJointSetHingeParam(bike->joints[JOINT_FRONT_AXLE], dParamFMax, B);
    B = bike->rear_brake_torque * bike->rear_brake;
    if ((bike->options & BIKE_OPT_REAR_ANTILOCK) && rear && contact_speed(bike->rear_contact) > 2.0) B = 0;
    dJointSetHingeParam(rear_axle, dParamVel, 0.0);
    dJointSetHingeParam(rear_axle, dParamFMax, B);
}
