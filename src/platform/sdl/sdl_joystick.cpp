// sdl_joystick: the joystick roll call over SDL's joystick API, which stands in for
// DirectInput: every attached joystick becomes an input device read by immediate state.
// A joystick pulled out reads centred and released until it is plugged in again.
#include "platform/tavi_keys.h"
#include "platform/tavi_log.h"
#include "platform/tavi_option.h"
#include "platform/tavi_window_local.h"

#include <SDL.h>
#include <cstring>

static SDL_Joystick *joy(TaviStickDevice *dev) { return (SDL_Joystick *)dev->host; }

static bool same_guid(SDL_JoystickGUID a, SDL_JoystickGUID b)
{
    return memcmp(a.data, b.data, sizeof a.data) == 0;
}

// Whether another device of the window already reads the joystick with this instance.
static bool instance_taken(TaviStickDevice *dev, SDL_JoystickID id)
{
    for (TaviInputDevice *d = dev->base.window->devices; d; d = d->next) {
        TaviStickDevice *s = tavi_stick_of(d);
        if (s && s != dev && s->backend == dev->backend && SDL_JoystickInstanceID(joy(s)) == id) return true;
    }
    return false;
}

// A joystick that was pulled and plugged in again comes back under a new handle:
// look for an attached one of the same kind that no other device reads, and read it
// from now on. 1 when the device is attached.
static int joy_acquire(TaviStickDevice *dev)
{
    if (SDL_JoystickGetAttached(joy(dev))) return 1;
    SDL_JoystickGUID guid = SDL_JoystickGetGUID(joy(dev));
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0 || !same_guid(SDL_JoystickGetDeviceGUID(i), guid) || instance_taken(dev, id)) continue;
        SDL_Joystick *j = SDL_JoystickOpen(i);
        if (!j) continue;
        tavi_log("Found %s again\n", dev->base.name);
        SDL_JoystickClose(joy(dev));
        dev->host = j;
        return 1;
    }
    return 0;
}

// Joystick events are off, so the state is refreshed only when a device is read.
static void joy_poll(TaviStickDevice *) { SDL_JoystickUpdate(); }

// A device that is away reads as centred with every button up, so a control held when
// the stick was pulled lets go (the button changes become release events).
static int joy_read_state(TaviStickDevice *dev, int32_t *axes, uint8_t *buttons)
{
    if (!joy_acquire(dev)) {
        memset(axes, 0, 4 * (size_t)dev->base.axis_count);
        memset(buttons, 0, (size_t)dev->base.button_count);
        return 1;
    }
    SDL_Joystick *j = joy(dev);
    for (int i = 0; i < dev->base.axis_count; i++) {
        int32_t v = SDL_JoystickGetAxis(j, i);
        axes[i] = v < -32767 ? -32767 : v;  // the same range both ways
    }
    for (int i = 0; i < dev->base.button_count; i++) buttons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
    return 1;
}

static void joy_release(TaviStickDevice *dev) { SDL_JoystickClose(joy(dev)); }

static const TaviStickBackend s_joystick_backend = {
    .acquire = joy_acquire,
    .unacquire = nullptr,
    .poll = joy_poll,
    .read_state = joy_read_state,
    .next_record = nullptr,
    .release = joy_release,
};

static void add_joystick(TaviWindow *w, int index)
{
    const char *name = SDL_JoystickNameForIndex(index);
    const char *path = SDL_JoystickPathForIndex(index);
    if (!name) name = "Joystick";
    tavi_log("%s (%s)\n", name, path ? path : name);
    SDL_Joystick *j = SDL_JoystickOpen(index);
    if (!j) {
        tavi_log("Can't create \"%s\"\n", name);
        return;
    }
    int axes = SDL_JoystickNumAxes(j), buttons = SDL_JoystickNumButtons(j);
    if (axes < 0 || buttons < 0) {
        tavi_log("Can't get device caps\n");
        SDL_JoystickClose(j);
        return;
    }
    if (axes == 0 && buttons == 0) {
        tavi_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(j);
        return;
    }
    tavi_log("%d axes, %d keys\n", axes, buttons);
    if (axes > TAVI_STICK_MAX_AXES) {
        // Two lines, so two entries: the log takes one line an entry.
        tavi_log("Wow! This thing has a lot of axes!\n");
        tavi_log("The first ignored axis is called \"%s\"\n", "axis 100");
        axes = TAVI_STICK_MAX_AXES;
    }
    if (buttons > TAVI_STICK_MAX_BUTTONS) {
        tavi_log("Wow! This thing has a lot of buttons!\n");
        tavi_log("The first ignored button is called \"%s\"\n", "button 500");
        buttons = TAVI_STICK_MAX_BUTTONS;
    }
    for (int i = 0; i < axes; i++) tavi_log("axis %d is %s\n", i, "absolute");
    TaviStickDevice *dev = tavi_stick_create(w, name, &s_joystick_backend, j, axes, buttons,
                                             TAVI_STICK_NEEDS_POLL);
    if (!dev) {
        SDL_JoystickClose(j);
        return;
    }
    tavi_stick_add(w, dev);
}

void tavi_dinput_start(TaviWindow *w)
{
    if (!tavi_option_bool("dinput", 1)) {
        tavi_log("DirectInput disabled\n");
        return;
    }
    // SDL lists joysticks only, so the class filter has nothing more to leave out.
    tavi_option_bool("dinputsticksonly", 1);
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
    w->events_inited |= SDL_INIT_JOYSTICK;
    SDL_JoystickEventState(SDL_IGNORE);
    tavi_log("DirectInput roll call...\n");
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; i++) add_joystick(w, i);
    tavi_log("End of DirectInput roll call\n");
    tavi_alias_add("mouse-x", "Mouse.axis[0]");
    tavi_alias_add("mouse-y", "Mouse.axis[1]");
    tavi_alias_add("mouse-left", "Mouse.key[0]");
    tavi_alias_add("mouse-right", "Mouse.key[1]");
    tavi_alias_add("mouse-middle", "Mouse.key[2]");
    tavi_alias_add("joystick-a-x", "Joystick1.axis[0]");
    tavi_alias_add("joystick-a-y", "Joystick1.axis[1]");
    tavi_alias_add("joystick-a-1", "Joystick1.key[0]");
    tavi_alias_add("joystick-a-2", "Joystick1.key[1]");
    tavi_alias_add("joystick-b-x", "Joystick2.axis[0]");
    tavi_alias_add("joystick-b-y", "Joystick2.axis[1]");
    tavi_alias_add("joystick-b-1", "Joystick2.key[0]");
    tavi_alias_add("joystick-b-2", "Joystick2.key[1]");
}
