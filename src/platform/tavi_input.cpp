// tavi_input: the device list, named axes, device ids, the cursor device and the
// joystick-like device with its immediate and buffered reading paths.
#include "platform/tavi_input.h"
#include "platform/tavi_keys.h"
#include "platform/tavi_log.h"
#include "platform/tavi_window_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- devices

TaviInputDevice *tavi_device_find(TaviWindow *w, const char *name)
{
    for (TaviInputDevice *d = w->devices; d; d = d->next)
        if (strcmp(d->name, name) == 0) return d;
    return nullptr;
}

static bool id_used(TaviWindow *w, int32_t id)
{
    for (TaviInputDevice *d = w->devices; d; d = d->next)
        if (d->id == id) return true;
    return false;
}

// Sums the bytes at even and odd places: "ab" gives 97 + 256 * 98 = 25185, or 0x6261, and so the
// id 0x62610000. The low 16 bits stay clear for the button number that is added to form an event
// code.
int32_t tavi_device_id(TaviWindow *w, const char *name)
{
    int64_t even = 0, odd = 0;
    for (size_t i = 0; name[i]; i++) {
        int8_t b = (int8_t)name[i];
        if (i % 2 == 0)
            even += b;
        else
            odd += b;
    }
    // Bytes above 0x7F count negative, so the sum may be too: take the remainder as a
    // non-negative value or the shift below would leave bits 16-30.
    int64_t v = (even + 256 * odd) % 32768;
    if (v < 0) v += 32768;
    int32_t id = (int32_t)(v << 16);
    // A taken id moves on to the next value of bits 16-30, wrapping from 0x7FFF0000 to 0. Zero is
    // skipped because it stands for "no id", which is also the result when nothing is free.
    for (int tries = 0; tries < 65535; tries++) {
        if (id != 0 && !id_used(w, id)) return id;
        id = (int32_t)(((uint32_t)id + 0x10000u) & 0x7FFF0000u);
    }
    return 0;
}

// The list owns the device from here on, and tavi_devices_close destroys it. New devices go to the
// front, so walks see the newest first.
void tavi_device_add(TaviWindow *w, TaviInputDevice *dev)
{
    dev->window = w;
    dev->next = w->devices;
    w->devices = dev;
}

void tavi_devices_poll(TaviWindow *w)
{
    // buttons_wanted is set once someone has looked up a button code of the device; the others are
    // left alone here.
    for (TaviInputDevice *d = w->devices; d; d = d->next)
        if (d->buttons_wanted) d->poll(d);
}

void tavi_devices_close(TaviWindow *w)
{
    TaviInputDevice *d = w->devices;
    // Detached first, so a lookup made from a release or destroy callback finds an empty list and
    // not a half-destroyed device. Axis handles still open must not be read or closed after this
    // call.
    w->devices = nullptr;
    while (d) {
        // Read before destroy, which may free the device.
        TaviInputDevice *next = d->next;
        if (d->open_axes) {
            d->open_axes = 0;
            d->release_axes(d);
        }
        d->destroy(d);
        d = next;
    }
}

// "DEVICE<sep>N<end>" with the device name at most 63 bytes, N a decimal number.
static TaviInputDevice *parse_device_index(TaviWindow *w, const char *name, const char *dot_form,
                                           const char *blank_form, int *index)
{
    char dev_name[64];
    int n = 0, used = 0;
    // sscanf does not count %n, so 2 means that name and number were read. For "cursor.axis[0" the
    // closing bracket fails and used stays 0; for "cursor.axis[0]x" the text after used is not the
    // end. Both are refused. used is reset before the second form because the first try may have
    // set it.
    if ((sscanf(name, dot_form, dev_name, &n, &used) == 2 && used > 0 && name[used] == 0) ||
        (used = 0, sscanf(name, blank_form, dev_name, &n, &used) == 2 && used > 0 && name[used] == 0)) {
        *index = n;
        return tavi_device_find(w, dev_name);
    }
    return nullptr;
}

int tavi_device_button_code(TaviWindow *w, int32_t *code, const char *name)
{
    int n;
    TaviInputDevice *d = parse_device_index(w, name, "%63[^.].key[%d]%n", "%63[^ ] button %d%n", &n);
    // An event code has room for button numbers 0 to 255, and a device without an id cannot be
    // told apart in the ring.
    if (!d || d->id == 0 || n < 0 || n > 255 || n >= d->button_count) return 0;
    d->buttons_wanted = d->enable_buttons(d);
    *code = d->id + n;
    return 1;
}

// ---- axes

TaviAxis *tavi_axis_open(TaviWindow *w, const char *name)
{
    if (!w || !name) return nullptr;
    // An alias such as "cursor-x" becomes "cursor.axis[0]" here, which then parses as device
    // "cursor", axis 0.
    name = tavi_alias_lookup(name);
    int n;
    TaviInputDevice *d = parse_device_index(w, name, "%63[^.].axis[%d]%n", "%63[^ ] axis %d%n", &n);
    if (!d || n < 0 || n >= d->axis_count) return nullptr;
    // open_axes counts the handles of a device: the first one acquires its axes and closing the
    // last releases them.
    if (d->open_axes <= 0 && !d->acquire_axes(d)) return nullptr;
    TaviAxis *axis = (TaviAxis *)malloc(sizeof *axis);
    if (!axis) {
        // Undoes the acquire above, unless other handles still need it.
        if (d->open_axes <= 0) d->release_axes(d);
        return nullptr;
    }
    axis->device = d;
    axis->index = n;
    d->open_axes++;
    return axis;
}

// Needs a handle from tavi_axis_open; unlike tavi_axis_close it does not accept null.
int32_t tavi_axis_read(TaviAxis *axis) { return axis->device->read_axis(axis->device, axis->index); }

void tavi_axis_close(TaviAxis *axis)
{
    if (!axis) return;
    TaviInputDevice *d = axis->device;
    if (--d->open_axes <= 0) {
        d->open_axes = 0;
        d->release_axes(d);
    }
    free(axis);
}

// The list ends with a null entry. Don't keep the pointer across tavi_axis_name_add, which may
// move the array.
const char *const *tavi_axis_names(TaviWindow *w)
{
    static const char *const empty[1] = { nullptr };
    if (!w->axis_names) return empty;
    return w->axis_names;
}

void tavi_axis_name_add(TaviWindow *w, const char *name)
{
    const char *interned = tavi_intern(name);
    if (!interned) return;
    TaviArray *a = &w->axis_array;
    if (a->element_size == 0) a->element_size = sizeof(const char *);
    const char **items = (const char **)a->items;
    // Duplicates are found by pointer, which relies on tavi_intern giving equal texts the same
    // pointer.
    for (int32_t i = 0; i < a->count; i++)
        if (items[i] == interned) return;
    // The list stays null-ended: the end mark is overwritten and appended again.
    bool had_end = a->count > 0 && items[a->count - 1] == nullptr;
    if (had_end) a->count--;
    if (!tavi_array_append(a, &interned)) {
        if (had_end) a->count++;
        return;
    }
    if (!tavi_array_append(a, nullptr)) {
        items = (const char **)a->items;
        items[a->count - 1] = nullptr;  // no room: the new name gives way to the end mark
    }
    // Appending may have moved the storage, so the published pointer is renewed.
    w->axis_names = (const char **)a->items;
}

// ---- the cursor device

static int cursor_yes(TaviInputDevice *) { return 1; }
static void cursor_nothing(TaviInputDevice *) {}
static void cursor_destroy(TaviInputDevice *dev) { free(dev); }

static int32_t cursor_read(TaviInputDevice *dev, int index)
{
    int32_t x = 0, y = 0;
    tavi_host_cursor_position(dev->window, &x, &y);
    return index == 0 ? x : y;
}

// calloc leaves button_count at 0, so tavi_device_button_code refuses this device and it offers
// just its two axes.
int tavi_cursor_device_add(TaviWindow *w)
{
    TaviInputDevice *dev = (TaviInputDevice *)calloc(1, sizeof *dev);
    if (!dev) return 0;
    dev->name = tavi_intern("cursor");
    dev->id = tavi_device_id(w, "cursor");
    dev->axis_count = 2;
    dev->enable_buttons = cursor_yes;
    dev->acquire_axes = cursor_yes;
    dev->release_axes = cursor_nothing;
    dev->read_axis = cursor_read;
    dev->poll = cursor_nothing;
    dev->destroy = cursor_destroy;
    tavi_device_add(w, dev);
    tavi_alias_add("cursor-x", "cursor.axis[0]");
    tavi_alias_add("cursor-y", "cursor.axis[1]");
    return 1;
}

// ---- joystick-like devices

static TaviStickDevice *stick(TaviInputDevice *d) { return (TaviStickDevice *)d; }

static int stick_acquire(TaviStickDevice *s) { return s->backend->acquire ? s->backend->acquire(s) : 1; }

static int stick_enable_buttons(TaviInputDevice *d)
{
    // The result is ignored on purpose of the return value 1: a device that cannot be acquired now
    // still counts as enabled, and stick_poll acquires again when a read fails.
    stick_acquire(stick(d));
    return 1;
}

static int stick_acquire_axes(TaviInputDevice *d)
{
    stick_acquire(stick(d));
    return 1;
}

static void stick_release_axes(TaviInputDevice *d)
{
    TaviStickDevice *s = stick(d);
    // Buttons keep the device acquired even after its last axis handle is closed.
    if (!d->buttons_wanted && s->backend->unacquire) s->backend->unacquire(s);
}

static void stick_push_button(TaviStickDevice *s, int button, uint8_t byte, int32_t seconds,
                              int32_t microseconds)
{
    if (button > 255) return;  // a code holds 8 bits of button index
    tavi_post_event(s->base.window, s->base.id + button, byte != 0, seconds, microseconds);
}

static int64_t now_ms(void)
{
    int32_t s, us;
    tavi_time_now(&s, &us);
    return (int64_t)s * 1000 + us / 1000;
}

// Reads the device in one of two ways. Without next_record it fetches a whole snapshot and
// compares it with the stored buttons; otherwise it drains the buffered records one by one. Either
// way s->axes holds the current values and button changes go to the window's ring.
static void stick_poll(TaviInputDevice *d)
{
    TaviStickDevice *s = stick(d);
    const TaviStickBackend *b = s->backend;
    int axes = d->axis_count, buttons = d->button_count;
    if ((s->flags & TAVI_STICK_NEEDS_POLL) && b->poll) b->poll(s);

    if (!b->next_record) {
        // The snapshot holds 4 bytes per axis, then one byte per button: with 2 axes the buttons
        // start at byte 8.
        int32_t *state_axes = (int32_t *)s->state;
        uint8_t *state_buttons = s->state + 4 * (size_t)axes;
        if (!b->read_state(s, state_axes, state_buttons)) {
            stick_acquire(s);
            if (!b->read_state(s, state_axes, state_buttons)) return;  // values stay
        }
        memcpy(s->axes, state_axes, 4 * (size_t)axes);
        // A snapshot carries no times, so its button changes share one stamp.
        int32_t sec, usec;
        tavi_time_now(&sec, &usec);
        for (int i = 0; i < buttons; i++) {
            if (state_buttons[i] == s->buttons[i]) continue;
            s->buttons[i] = state_buttons[i];
            stick_push_button(s, i, state_buttons[i], sec, usec);
        }
        return;
    }

    for (;;) {
        TaviStickRecord rec;
        int got = b->next_record(s, &rec);
        // Below zero is a failed read, tried once more after acquiring again; zero means that no
        // record is left.
        if (got < 0) {
            stick_acquire(s);
            got = b->next_record(s, &rec);
        }
        if (got <= 0) return;
        // Offsets follow the snapshot layout: with 2 axes, offset 4 is axis 1 and offset 8 is
        // button 0.
        if (rec.offset >= 0 && rec.offset < 4 * axes) {
            int n = rec.offset / 4;
            // Relative records are movements, added up until stick_read_axis collects them.
            if (s->flags & TAVI_STICK_RELATIVE)
                s->axes[n] += rec.value;
            else
                s->axes[n] = rec.value;
            continue;
        }
        int button = rec.offset - 4 * axes;
        if (button < 0 || button >= buttons) continue;
        uint8_t byte = (uint8_t)rec.value;
        if (byte == s->buttons[button]) continue;
        s->buttons[button] = byte;
        // The device's clock may run ahead of ours: never stamp an event in the future,
        // and remember how far ahead it ran so later records line up.
        int64_t t = rec.time_ms - s->correction_ms;
        int64_t now = now_ms();
        if (t > now) {
            // With no correction yet, a record at 5010 ms read at 5000 ms sets the correction to
            // 10 and is stamped 5000; a later record at 5020 then counts as 5010.
            s->correction_ms += (int32_t)(t - now);
            t = now;
        }
        stick_push_button(s, button, byte, (int32_t)(t / 1000), (int32_t)(t % 1000) * 1000);
    }
}

static int32_t stick_read_axis(TaviInputDevice *d, int index)
{
    TaviStickDevice *s = stick(d);
    // Reading an axis polls the whole device, so it can also post button events.
    stick_poll(d);
    int32_t v = s->axes[index];
    // Reading uses the movement up: the next read returns just what came since, and two handles on
    // one relative axis share it.
    if (s->flags & TAVI_STICK_RELATIVE) s->axes[index] = 0;
    return v;
}

static void stick_destroy(TaviInputDevice *d)
{
    TaviStickDevice *s = stick(d);
    tavi_log("Killing %s\n", d->name);
    if (s->correction_ms > 0) tavi_log("Timestamp adjustment was %d\n", s->correction_ms);
    free(s->axes);
    free(s->buttons);
    free(s->state);
    // The arrays are already freed here, so these two callbacks must not touch them; s itself is
    // still valid.
    if (s->backend->unacquire) s->backend->unacquire(s);
    if (s->backend->release) s->backend->release(s);
    free(s);
}

TaviStickDevice *tavi_stick_create(TaviWindow *w, const char *instance_name, const TaviStickBackend *backend,
                                   void *host, int axis_count, int button_count, int flags)
{
    TaviStickDevice *s = (TaviStickDevice *)calloc(1, sizeof *s);
    if (!s) {
        tavi_log("Out of memory\n");
        return nullptr;
    }
    char stripped[200];
    size_t n = 0;
    // Blanks and dots end the device name in parse_device_index, so they are dropped: "Pad 2.0"
    // becomes "Pad20".
    for (const char *p = instance_name; *p && n + 1 < sizeof stripped; p++)
        if (*p != ' ' && *p != '.') stripped[n++] = *p;
    stripped[n] = 0;
    snprintf(s->name_text, sizeof s->name_text, "%s", stripped);
    // A second "Pad20" becomes "Pad20#2", the next "Pad20#3". This sees only devices already added
    // to the window, so add one before creating the next.
    for (int k = 2; tavi_device_find(w, s->name_text); k++)
        snprintf(s->name_text, sizeof s->name_text, "%s#%d", stripped, k);

    s->base.name = tavi_intern(s->name_text);
    s->base.id = tavi_device_id(w, s->name_text);
    s->base.window = w;
    s->base.axis_count = axis_count;
    s->base.button_count = button_count;
    s->base.enable_buttons = stick_enable_buttons;
    s->base.acquire_axes = stick_acquire_axes;
    s->base.release_axes = stick_release_axes;
    s->base.read_axis = stick_read_axis;
    s->base.poll = stick_poll;
    s->base.destroy = stick_destroy;
    s->backend = backend;
    s->host = host;
    s->flags = flags;
    // The extra element keeps the size above zero: calloc may return null for zero bytes, which
    // would pass for lack of memory below.
    s->axes = (int32_t *)calloc((size_t)axis_count + 1, 4);
    s->buttons = (uint8_t *)calloc((size_t)button_count + 1, 1);
    if (!backend->next_record)
        s->state = (uint8_t *)calloc(4 * (size_t)axis_count + (size_t)button_count + 1, 1);
    // On failure no backend callback runs, so host stays with the caller.
    if (!s->base.name || !s->axes || !s->buttons || (!backend->next_record && !s->state)) {
        tavi_log("Out of memory\n");
        free(s->axes);
        free(s->buttons);
        free(s->state);
        free(s);
        return nullptr;
    }
    return s;
}

TaviStickDevice *tavi_stick_of(TaviInputDevice *dev)
{
    // The read_axis function marks the kind of device; the cursor has another one and gives null.
    return dev && dev->read_axis == stick_read_axis ? stick(dev) : nullptr;
}

void tavi_stick_add(TaviWindow *w, TaviStickDevice *dev)
{
    // Relative axes are left out of the name list but can still be opened by name.
    if (!(dev->flags & TAVI_STICK_RELATIVE)) {
        for (int n = 0; n < dev->base.axis_count; n++) {
            char name[256];
            snprintf(name, sizeof name, "%.200s axis %d", dev->base.name, n);
            tavi_log("Adding axis \"%s\"\n", name);
            tavi_axis_name_add(w, name);
        }
    }
    tavi_device_add(w, &dev->base);
}
