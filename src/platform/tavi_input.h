// tavi_input: input devices and named analogue axes. Each window keeps a list of
// devices (newest first): the built-in "cursor" device (mouse position in client
// pixels) and one device per joystick found at window open (through SDL's joystick
// API). Axes are opened by name, "DEVICE.axis[N]" or "DEVICE axis N", or by an alias
// such as "cursor-x" or "joystick-a-x"; a device is acquired while it has open axes or
// its buttons are wanted. Absolute axes read -32767..32767, relative ones the movement
// since the previous read, the cursor its pixel position.
// Game thread only; button events go into the window's ring under its event mutex.
#pragma once
#include <cstdint>

struct TaviWindow;
struct TaviInputDevice;

struct TaviInputDevice {
    TaviInputDevice *next;
    TaviWindow *window;
    const char *name;  // no blanks or dots
    int32_t id;        // bits 16-30 of its button codes
    int32_t open_axes;
    int32_t buttons_wanted;  // set once a binding uses one of its buttons
    int32_t button_count;
    int32_t axis_count;
    int (*enable_buttons)(TaviInputDevice *dev);  // 1/0
    int (*acquire_axes)(TaviInputDevice *dev);    // 1/0
    void (*release_axes)(TaviInputDevice *dev);
    int32_t (*read_axis)(TaviInputDevice *dev, int index);
    void (*poll)(TaviInputDevice *dev);
    void (*destroy)(TaviInputDevice *dev);
};

// The handle the game keeps in its bindings.
struct TaviAxis {
    TaviInputDevice *device;
    int32_t index;
};

TaviAxis *tavi_axis_open(TaviWindow *w, const char *name);  // null when unknown
int32_t tavi_axis_read(TaviAxis *axis);
void tavi_axis_close(TaviAxis *axis);  // frees the handle
// The null-ended list of "<device> axis <n>" names of every absolute joystick axis.
const char *const *tavi_axis_names(TaviWindow *w);
void tavi_axis_name_add(TaviWindow *w, const char *name);

// A free device id for the name (bits 16-30), or 0 when none is free.
int32_t tavi_device_id(TaviWindow *w, const char *name);
void tavi_device_add(TaviWindow *w, TaviInputDevice *dev);  // links at the head
TaviInputDevice *tavi_device_find(TaviWindow *w, const char *name);
void tavi_devices_poll(TaviWindow *w);   // every device whose buttons are wanted
void tavi_devices_close(TaviWindow *w);  // release and destroy all
// 1 and device id + N for "DEVICE.key[N]" / "DEVICE button N" (enables its buttons).
int tavi_device_button_code(TaviWindow *w, int32_t *code, const char *name);

// The cursor device with its "cursor-x" / "cursor-y" aliases (window open calls it).
int tavi_cursor_device_add(TaviWindow *w);
// The joystick roll call (window open calls it): option "dinput" off logs
// "DirectInput disabled"; afterwards the Mouse/Joystick1/Joystick2 aliases are added.
void tavi_dinput_start(TaviWindow *w);

// A joystick-like device over a small back end: the same polling, button events and
// timestamp correction whatever the host API. The SDL joystick back end uses the
// immediate-state path; a back end with next_record is read buffered.
struct TaviStickRecord {
    int32_t offset;  // axis n at 4n, button b at 4 * axis_count + b
    int32_t value;
    int64_t time_ms;  // the device's clock, platform milliseconds
};
struct TaviStickDevice;
struct TaviStickBackend {
    int (*acquire)(TaviStickDevice *dev);  // 1/0
    void (*unacquire)(TaviStickDevice *dev);
    void (*poll)(TaviStickDevice *dev);  // needs-poll devices
    // Immediate state: axes then buttons; 1 when read.
    int (*read_state)(TaviStickDevice *dev, int32_t *axes, uint8_t *buttons);
    // Buffered: 1 and a record, 0 when empty, -1 on failure. Null for immediate devices.
    int (*next_record)(TaviStickDevice *dev, TaviStickRecord *rec);
    void (*release)(TaviStickDevice *dev);  // frees host handles
};
enum { TAVI_STICK_NEEDS_POLL = 1, TAVI_STICK_RELATIVE = 2 };
enum { TAVI_STICK_MAX_AXES = 100, TAVI_STICK_MAX_BUTTONS = 500 };
struct TaviStickDevice {
    TaviInputDevice base;  // first, so the device pointer converts
    const TaviStickBackend *backend;
    void *host;  // the back end's handle
    int32_t *axes;
    uint8_t *buttons;
    uint8_t *state;         // immediate path: axes then buttons as read
    int32_t correction_ms;  // starts 0, only grows
    int32_t flags;
    char name_text[256];
};
// Builds a device record around a back end: name stripped of blanks and dots, "#2",
// "#3"... while the name is taken; its id; buffers. Null (logged) when out of memory.
TaviStickDevice *tavi_stick_create(TaviWindow *w, const char *instance_name, const TaviStickBackend *backend,
                                   void *host, int axis_count, int button_count, int flags);
// The joystick-like device behind a device of the list, or null for any other kind.
TaviStickDevice *tavi_stick_of(TaviInputDevice *dev);
// Names the absolute axes ("%.200s axis %d"), logs them and links the device.
void tavi_stick_add(TaviWindow *w, TaviStickDevice *dev);
