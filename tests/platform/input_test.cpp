// Key names and codes, aliases, device ids, named axes and the joystick-like devices:
// a fake buffered/immediate back end, and SDL virtual joysticks through the roll call.
#include "input_fixture.h"
#include "platform/tavi_event.h"
#include "platform/tavi_input.h"
#include "platform/tavi_keys.h"
#include "platform/tavi_option.h"

#include <SDL.h>
#include <cstring>
#include <string>
#include <vector>

// Checks how names, codes and devices map onto each other and how device state turns into axis
// values and events. Key and alias tests work on tables that need no window. The device tests hang
// sticks on a window without a native side: some are driven by a fake back end whose state the
// test edits directly, others are SDL virtual joysticks found by the roll call. Reading an axis or
// asking for the next event is what polls a stick, so a test changes the state first and then
// reads. Freeing the window releases its devices.
TEST(InputKeys, NamesGiveCodesExactlyLooselyAndInHex)
{
    // A code of 0 marks a name that must be refused. Loose matching ignores case and takes an
    // underscore or a tab for the space. Hex names are scan codes: 0x1d gives 0x1000 + 0x1d =
    // 0x101D, 0x1FF is the highest accepted, and trailing characters spoil the number.
    struct {
        const char *name;
        int32_t code;
    } cases[] = {
        { "Left Ctrl", 0x101D }, { "left ctrl", 0x101D },
        { "LEFT_CTRL", 0x101D }, { "lEfT\tcTrL", 0x101D },
        { "0x1d", 0x101D },      { "0x1FF", 0x11FF },
        { "0x200", 0 },          { "0x1dz", 0 },
        { "Space", 0x1039 },     { " ", 0x1039 },
        { "Esc", 0x1001 },       { "Keypad Enter", 0x111C },
        { "Num Lock", 0x1145 },  { "Pause", 0x1045 },
        { "Close", 0xDEAD },     { "mouse middle", 0x2001 },
        { "No Such Key", 0 },    { "", 0 },
    };
    for (auto &c : cases) {
        int32_t code = 0;
        int ok = tavi_key_code(nullptr, &code, c.name);
        EXPECT_EQ(ok, c.code != 0) << c.name;
        // The code is compared on success only; a refused name is judged by the return value.
        if (ok) {
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
}

TEST(InputKeys, EveryBuiltInRowAndEveryCodeNameRoundTrips)
{
    for (const TaviKeyRow &row : tavi_builtin_keys) {
        int32_t code = 0;
        ASSERT_EQ(tavi_key_code(nullptr, &code, row.name), 1) << row.name;
        EXPECT_EQ(code, 0x1000 + row.scan) << row.name;
    }
    // A system name shared by two keys, or one that shadows a built-in row, would send
    // a saved binding to the wrong key.
    for (int32_t code = 0x1000; code <= 0x11FF; code++) {
        // All 512 codes must have a name, also those without a key behind them. These fall back to
        // hex text, which the lookup reads back: 0x10FF is named "0xff", and that gives 0x10FF
        // again.
        const char *name = tavi_key_name(nullptr, code);
        ASSERT_TRUE(name) << code;
        int32_t back = 0;
        ASSERT_EQ(tavi_key_code(nullptr, &back, name), 1) << name;
        EXPECT_EQ(back, code) << name;
    }
    EXPECT_STREQ(tavi_key_name(nullptr, 0x1039), "Space");
    EXPECT_STREQ(tavi_key_name(nullptr, 0x10FF), "0xff");
    // Typed characters share the code space with keys but have no key name, and neither does
    // 0x2003, one past the three mouse buttons.
    EXPECT_EQ(tavi_key_name(nullptr, 'a'), nullptr);
    EXPECT_EQ(tavi_key_name(nullptr, 0x2003), nullptr);
    // Compares addresses, not text: callers may tell interned names apart by pointer.
    EXPECT_EQ(tavi_key_name(nullptr, 0x1039), tavi_intern("Space"));  // interned
}

TEST(InputKeys, InternAndAliases)
{
    // Two separate buffers with equal text, so equal results prove that the pointer depends on the
    // characters and not on where they were stored.
    std::string a = "Some Name", b = "Some Name";
    EXPECT_EQ(tavi_intern(a.c_str()), tavi_intern(b.c_str()));
    EXPECT_NE(tavi_intern("Some Name"), tavi_intern("Some Name2"));
    EXPECT_EQ(strcmp(tavi_intern("x"), "x"), 0);

    LogCapture log;
    // The result is left unchecked because either outcome is fine; what matters is that the alias
    // exists before the second one is tried.
    tavi_alias_add("mouse-x", "Mouse.axis[0]");  // may exist from a roll call already
    EXPECT_EQ(tavi_alias_add("mouse-x", "Other.axis[3]"), 0);
    EXPECT_TRUE(log.has("Second alias for 'mouse-x' ('Other.axis[3]') ignored\n"));
    EXPECT_STREQ(tavi_alias_lookup("mouse-x"), "Mouse.axis[0]");
    // A name that is no alias comes back as it is, so callers can pass any name through the
    // lookup.
    EXPECT_STREQ(tavi_alias_lookup("not-an-alias"), "not-an-alias");
}

TEST(InputDevices, IdsComeFromTheNameAndSkipZeroAndTakenValues)
{
    // For "ab": 97 + 256 * 98 = 25185, or 0x6261, which gives 0x62610000. The low 16 bits stay
    // clear for the button number.
    TaviWindow *w = bare_window();
    // even bytes + 256 * odd bytes, mod 32768, in bits 16-30
    EXPECT_EQ(tavi_device_id(w, "ab"), (int32_t)((97 + 256 * 98) % 32768) << 16);
    EXPECT_EQ(tavi_device_id(w, ""), 0x10000);  // 0 is never an id
    // Bytes above 0x7F count negative: the id must still stay within bits 16-30.
    int32_t neg = tavi_device_id(w, "\xff");
    // The single byte counts as -1, which wraps to 32767 (0x7FFF) in the range of 32768.
    EXPECT_EQ(neg, 0x7FFF0000);
    // Bytes 0 and 2 are even and add 97 - 1, byte 1 is odd and adds -256. The sum -160 wraps to
    // 32608, or 0x7F60.
    EXPECT_EQ(tavi_device_id(w, "a\xff\xff"), ((97 - 1 - 256 + 32768) % 32768) << 16);
    TaviInputDevice taken{};
    taken.name = "taken";
    taken.id = neg;
    tavi_device_add(w, &taken);
    EXPECT_EQ(tavi_device_id(w, "\xff"), 0x10000);  // wraps past 0x7FFF0000 and 0
    // The device record lives on this function's stack, so it must leave the list before
    // bare_window_free closes the window's devices.
    w->devices = nullptr;
    bare_window_free(w);
}

// A fake back end: buffered when records are queued in it, else immediate state.
struct FakeStick {
    // Oldest first; fake_record takes them from the front.
    std::vector<TaviStickRecord> records;
    int32_t axes[4] = {};
    uint8_t buttons[8] = {};
    // Counts of the calls made by the code under test, so a test can check that they balance.
    int acquires = 0, unacquires = 0, releases = 0;
};
static int fake_acquire(TaviStickDevice *d)
{
    ((FakeStick *)d->host)->acquires++;
    return 1;
}
static void fake_unacquire(TaviStickDevice *d) { ((FakeStick *)d->host)->unacquires++; }
static void fake_release(TaviStickDevice *d) { ((FakeStick *)d->host)->releases++; }
// Copies as many values as the device declares. The counts must not exceed the 4 axes and 8
// buttons of FakeStick, which is what add_stick asks for.
static int fake_state(TaviStickDevice *d, int32_t *axes, uint8_t *buttons)
{
    FakeStick *f = (FakeStick *)d->host;
    memcpy(axes, f->axes, 4 * (size_t)d->base.axis_count);
    memcpy(buttons, f->buttons, (size_t)d->base.button_count);
    return 1;
}
// Hands out one record per call and removes it, then returns 0 once the queue is empty, which ends
// the caller's reading loop.
static int fake_record(TaviStickDevice *d, TaviStickRecord *rec)
{
    FakeStick *f = (FakeStick *)d->host;
    if (f->records.empty()) return 0;
    *rec = f->records.front();
    f->records.erase(f->records.begin());
    return 1;
}
// The two tables differ in which reader is null: this one supplies records and no state, the next
// one state and no records.
static const TaviStickBackend s_buffered = { fake_acquire, fake_unacquire, nullptr,
                                             nullptr,      fake_record,    fake_release };
static const TaviStickBackend s_immediate = { fake_acquire, fake_unacquire, nullptr,
                                              fake_state,   nullptr,        fake_release };

// Time in milliseconds as set by the test; it stands still between assignments, so expected stamps
// can be exact.
static int64_t s_clock_ms;
static void fake_clock(int32_t *s, int32_t *us)
{
    *s = (int32_t)(s_clock_ms / 1000);
    *us = (int32_t)(s_clock_ms % 1000) * 1000;
}

// The FakeStick stays the caller's and must outlive the window's devices, because freeing the
// window still calls the release function on it.
static TaviStickDevice *add_stick(TaviWindow *w, const char *name, const TaviStickBackend *b, FakeStick *f,
                                  int flags = 0)
{
    TaviStickDevice *d = tavi_stick_create(w, name, b, f, 4, 8, flags);
    if (d) tavi_stick_add(w, d);
    return d;
}

TEST(InputDevices, NamesAxesAndAcquireCounts)
{
    LogCapture log;
    TaviWindow *w = bare_window();
    FakeStick f1, f2, f3;
    TaviStickDevice *a = add_stick(w, "Game Pad v2.0", &s_immediate, &f1);
    TaviStickDevice *b = add_stick(w, "Game Pad v2.0", &s_immediate, &f2);
    TaviStickDevice *c = add_stick(w, "Game.Pad v2.0", &s_immediate, &f3, TAVI_STICK_RELATIVE);
    ASSERT_TRUE(a && b && c);
    // Spaces and dots are dropped from names, so "Game.Pad v2.0" collapses to the same name as the
    // other two. Each further device with that name gets a number, starting at #2.
    EXPECT_STREQ(a->base.name, "GamePadv20");
    EXPECT_STREQ(b->base.name, "GamePadv20#2");
    EXPECT_STREQ(c->base.name, "GamePadv20#3");
    EXPECT_TRUE(log.has("Adding axis \"GamePadv20#2 axis 3\"\n"));

    std::vector<std::string> names;
    // The list ends with a null pointer. Four axes from each of the two absolute sticks make 8.
    for (const char *const *n = tavi_axis_names(w); *n; n++) names.push_back(*n);
    ASSERT_EQ(names.size(), 8u);  // the relative device has none
    EXPECT_EQ(names[0], "GamePadv20 axis 0");
    EXPECT_EQ(names[7], "GamePadv20#2 axis 3");
    EXPECT_EQ(tavi_axis_names(w)[0], tavi_intern("GamePadv20 axis 0"));

    f1.axes[2] = -1234;
    EXPECT_EQ(tavi_axis_open(w, "GamePadv20.axis[4]"), nullptr);
    EXPECT_EQ(tavi_axis_open(w, "GamePadv20.axis[-1]"), nullptr);
    EXPECT_EQ(tavi_axis_open(w, "NoPad.axis[0]"), nullptr);
    // Both spellings open the same axis of the same device. The stick is acquired once for the two
    // of them and given up when the last one closes.
    TaviAxis *x1 = tavi_axis_open(w, "GamePadv20.axis[2]");
    TaviAxis *x2 = tavi_axis_open(w, "GamePadv20 axis 2");
    ASSERT_TRUE(x1 && x2);
    EXPECT_EQ(tavi_axis_read(x1), -1234);
    EXPECT_EQ(f1.acquires, 1);
    tavi_axis_close(x1);
    EXPECT_EQ(f1.unacquires, 0);
    tavi_axis_close(x2);
    EXPECT_EQ(f1.unacquires, 1);
    EXPECT_EQ(a->base.open_axes, 0);

    f3.axes[0] = 5;  // relative: movement since last read
    // A relative device is missing from the list of axis names, yet its axes can be opened by
    // name.
    TaviAxis *r = tavi_axis_open(w, "GamePadv20#3.axis[0]");
    ASSERT_TRUE(r);
    EXPECT_EQ(tavi_axis_read(r), 5);
    // The fake does not clear its own movement, so the test does. Reading 0 next shows that the
    // value is what the back end reports and not a running sum.
    f3.axes[0] = 0;
    EXPECT_EQ(tavi_axis_read(r), 0);
    tavi_axis_close(r);

    bare_window_free(w);
    // One release for each stick, none of them left over or released twice.
    EXPECT_EQ(f1.releases + f2.releases + f3.releases, 3);
    EXPECT_TRUE(log.has("Killing GamePadv20#3\n"));
}

TEST(InputDevices, ButtonsBecomeEventsWithNamesAndCodes)
{
    TaviWindow *w = bare_window();
    FakeStick f;
    TaviStickDevice *d = add_stick(w, "Pad", &s_immediate, &f);
    ASSERT_TRUE(d);
    int32_t code = 0, pressed = 0;
    // Eight buttons are numbered 0 to 7. A refused lookup must not mark the device's buttons as
    // wanted.
    EXPECT_EQ(tavi_key_code(w, &code, "Pad.key[8]"), 0);  // only 8 buttons
    EXPECT_EQ(d->base.buttons_wanted, 0);
    ASSERT_EQ(tavi_key_code(w, &code, "Pad.key[2]"), 1);
    EXPECT_EQ(code, d->base.id + 2);
    ASSERT_EQ(tavi_key_code(w, &code, "Pad button 2"), 1);
    EXPECT_EQ(code, d->base.id + 2);
    // Still 1 after two successful lookups, so this does not count them.
    EXPECT_EQ(d->base.buttons_wanted, 1);
    EXPECT_STREQ(tavi_key_name(w, d->base.id + 2), "Pad button 2");

    // Polls once with everything up. The stored state then matches, and the press below is the
    // first change.
    EXPECT_EQ(tavi_next_event(w, &code, &pressed), 0);
    // 0x80 is the value for a held button, 0 for a released one.
    f.buttons[2] = 0x80;
    ASSERT_EQ(tavi_next_event(w, &code, &pressed), 1);  // the getter polls the device
    EXPECT_EQ(code, d->base.id + 2);
    EXPECT_EQ(pressed, 1);
    EXPECT_EQ(tavi_next_event(w, &code, &pressed), 0);  // unchanged: no event
    f.buttons[2] = 0;
    ASSERT_EQ(tavi_next_event(w, &code, &pressed), 1);
    EXPECT_EQ(pressed, 0);
    bare_window_free(w);
}

TEST(InputDevices, BufferedRecordsAreNeverStampedInTheFuture)
{
    LogCapture log;
    tavi_set_clock(fake_clock);
    s_clock_ms = 50000;
    TaviWindow *w = bare_window();
    FakeStick f;
    TaviStickDevice *d = add_stick(w, "Wheel", &s_buffered, &f);
    ASSERT_TRUE(d);
    int32_t code;
    // Looking up the key is what makes the device's buttons wanted, as the test before this one
    // shows, so it comes before the records are queued.
    ASSERT_EQ(tavi_key_code(w, &code, "Wheel.key[1]"), 1);
    // A record names its target by byte offset: four axes of 4 bytes take 0 to 15, so button 1 is
    // at 17.
    const int32_t b1 = 4 * 4 + 1;  // button 1 after 4 axes
    // The device's clock runs 30 ms ahead of ours.
    f.records = {
        { 0, 700, 50010 },    // axis 0 := 700
        { b1, 0x80, 50030 },  // press, 30 ms in our future
        { b1, 0x80, 50031 },  // repeats the stored state: no event
    };
    std::vector<TaviEvent> got;
    TaviEvent ev;
    while (tavi_next_event_timed(w, &ev.code, &ev.pressed, &ev.seconds, &ev.microseconds)) got.push_back(ev);
    // Of three records one becomes an event: axis movement goes into the stored axes, and the
    // repeated press changes nothing.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, code);
    EXPECT_EQ(got[0].pressed, 1);
    EXPECT_EQ(got[0].seconds, 50);
    EXPECT_EQ(got[0].microseconds, 0);
    EXPECT_EQ(d->axes[0], 700);
    // The press is stamped 50030 while the clock says 50000, so the correction is 30 and the event
    // is reported at 50000. The repeat at 50031 is further ahead but leaves the correction alone.
    EXPECT_EQ(d->correction_ms, 30);
    // Later records are moved back by the correction: 50040 - 30 = 50010.
    s_clock_ms = 50020;
    f.records = { { b1, 0, 50040 } };
    ASSERT_EQ(tavi_next_event_timed(w, &ev.code, &ev.pressed, &ev.seconds, &ev.microseconds), 1);
    EXPECT_EQ(ev.pressed, 0);
    EXPECT_EQ(ev.seconds, 50);
    EXPECT_EQ(ev.microseconds, 10000);
    // A corrected stamp of 50010 is already before the clock's 50020, so the correction does not
    // grow.
    EXPECT_EQ(d->correction_ms, 30);
    // The fake clock is not tied to the window, so it has to be removed here or later tests would
    // run on frozen time.
    tavi_set_clock(nullptr);
    bare_window_free(w);
    EXPECT_TRUE(log.has("Killing Wheel\n"));
    EXPECT_TRUE(log.has("Timestamp adjustment was 30\n"));
}

TEST(InputDevices, RollCallOffLeavesNoJoysticks)
{
    LogCapture log;
    // The options are reset after the variable is set so that the new value is picked up, and
    // again after it is unset so that it does not reach later tests.
    setenv("TAVI_OPTIONS", "[dinput:off]", 1);
    tavi_option_reset_for_test();
    TaviWindow *w = bare_window();
    tavi_dinput_start(w);
    EXPECT_TRUE(log.has("DirectInput disabled\n"));
    EXPECT_EQ(w->devices, nullptr);
    EXPECT_EQ(tavi_axis_open(w, "joystick-a-x"), nullptr);
    bare_window_free(w);
    unsetenv("TAVI_OPTIONS");
    tavi_option_reset_for_test();
}

static int attach_virtual(const char *name, int axes, int buttons)
{
    // Zeroing first leaves the fields that are not set below empty. The result is SDL's device
    // index, or negative on failure.
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = (Uint16)axes;
    desc.nbuttons = (Uint16)buttons;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

TEST(InputDevices, VirtualJoysticksAreFoundAndRead)
{
    LogCapture log;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // Both sticks have the same name on purpose, so the second must be found as "TestStick#2".
    int first = attach_virtual("Test Stick", 4, 6);
    int second = attach_virtual("Test Stick", 4, 6);
    ASSERT_GE(first, 0) << SDL_GetError();
    ASSERT_GE(second, 0);
    // This handle is the test's way of moving the stick; the window opens the joystick by itself
    // during the roll call.
    SDL_Joystick *j1 = SDL_JoystickOpen(first);
    ASSERT_TRUE(j1);

    TaviWindow *w = bare_window();
    tavi_dinput_start(w);
    EXPECT_TRUE(log.has("DirectInput roll call...\n"));
    EXPECT_TRUE(log.has("4 axes, 6 keys\n"));
    EXPECT_TRUE(log.has("End of DirectInput roll call\n"));
    TaviInputDevice *d1 = tavi_device_find(w, "TestStick");
    ASSERT_TRUE(d1);
    ASSERT_TRUE(tavi_device_find(w, "TestStick#2"));
    EXPECT_EQ(d1->axis_count, 4);
    EXPECT_EQ(d1->button_count, 6);
    std::vector<std::string> names;
    for (const char *const *n = tavi_axis_names(w); *n; n++) names.push_back(*n);
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(names[0], "TestStick axis 0");

    // SDL applies values set on a virtual joystick at its next update, so the reads below succeed
    // only if reading an axis updates the joysticks.
    SDL_JoystickSetVirtualAxis(j1, 2, 12345);
    SDL_JoystickSetVirtualAxis(j1, 0, -32768);
    TaviAxis *a2 = tavi_axis_open(w, "TestStick.axis[2]");
    TaviAxis *a0 = tavi_axis_open(w, "TestStick axis 0");
    ASSERT_TRUE(a2 && a0);
    EXPECT_EQ(tavi_axis_open(w, "TestStick.axis[4]"), nullptr);
    EXPECT_EQ(tavi_axis_read(a2), 12345);
    EXPECT_EQ(tavi_axis_read(a0), -32767);  // the range is symmetric
    SDL_JoystickSetVirtualAxis(j1, 2, -200);
    EXPECT_EQ(tavi_axis_read(a2), -200);

    int32_t code = 0, pressed = 0;
    ASSERT_EQ(tavi_key_code(w, &code, "TestStick.key[3]"), 1);
    EXPECT_EQ(code, d1->id + 3);
    SDL_JoystickSetVirtualButton(j1, 3, SDL_PRESSED);
    ASSERT_EQ(tavi_next_event(w, &code, &pressed), 1);
    EXPECT_EQ(code, d1->id + 3);
    EXPECT_EQ(pressed, 1);
    SDL_JoystickSetVirtualButton(j1, 3, SDL_RELEASED);
    ASSERT_EQ(tavi_next_event(w, &code, &pressed), 1);
    EXPECT_EQ(pressed, 0);

    tavi_axis_close(a2);
    tavi_axis_close(a0);
    // Read before the window is freed, since the record is gone afterwards. SDL counts
    // initialisations per subsystem, so one made for the window needs its own quit besides the
    // test's.
    bool roll_call_inited = w->events_inited & SDL_INIT_JOYSTICK;
    bare_window_free(w);
    if (roll_call_inited) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    EXPECT_TRUE(log.has("Killing TestStick#2\n"));
    SDL_JoystickClose(j1);
    // Highest index first: removing the first stick would move the second one down and make its
    // saved index wrong.
    SDL_JoystickDetachVirtual(second);
    SDL_JoystickDetachVirtual(first);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// A stick pulled with the throttle open and a button held lets go at once: the axis
// reads centred and the button's release comes. Plugged in again (SDL gives it a new
// handle) the same device reads the stick again, buttons included.
TEST(InputDevices, PulledJoystickLetsGoAndIsFoundAgain)
{
    LogCapture log;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    int index = attach_virtual("Pull Stick", 2, 2);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick *j = SDL_JoystickOpen(index);
    ASSERT_TRUE(j);
    TaviWindow *w = bare_window();
    tavi_dinput_start(w);
    TaviInputDevice *d = tavi_device_find(w, "PullStick");
    ASSERT_TRUE(d);
    TaviAxis *throttle = tavi_axis_open(w, "PullStick axis 1");
    ASSERT_TRUE(throttle);
    int32_t code = 0, pressed = 0;
    // Besides giving the code, this makes the device's buttons wanted, so that press and release
    // are reported.
    ASSERT_EQ(tavi_key_code(w, &code, "PullStick.key[1]"), 1);

    SDL_JoystickSetVirtualAxis(j, 1, 30000);
    SDL_JoystickSetVirtualButton(j, 1, SDL_PRESSED);
    EXPECT_EQ(tavi_axis_read(throttle), 30000);
    ASSERT_EQ(tavi_next_event(w, &code, &pressed), 1);
    EXPECT_EQ(pressed, 1);

    SDL_JoystickClose(j);
    // Nothing sets the axis or the button back before the stick goes, so the 0 and the release
    // below come from noticing the loss.
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0) << SDL_GetError();
    EXPECT_EQ(tavi_axis_read(throttle), 0);
    ASSERT_EQ(tavi_next_event(w, &code, &pressed), 1);
    EXPECT_EQ(code, d->id + 1);
    EXPECT_EQ(pressed, 0);

    // Index and handle are both taken anew, because the ones from before the pull no longer stand
    // for a joystick.
    index = attach_virtual("Pull Stick", 2, 2);
    ASSERT_GE(index, 0) << SDL_GetError();
    j = SDL_JoystickOpen(index);
    ASSERT_TRUE(j);
    SDL_JoystickSetVirtualAxis(j, 1, -1234);
    // The axis opened before the pull is read again without reopening, so what callers hold must
    // survive the gap. The same goes for the key code below.
    EXPECT_EQ(tavi_axis_read(throttle), -1234);
    SDL_JoystickSetVirtualButton(j, 1, SDL_PRESSED);
    ASSERT_EQ(tavi_next_event(w, &code, &pressed), 1);
    EXPECT_EQ(code, d->id + 1);
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(log.has("Found PullStick again\n"));

    tavi_axis_close(throttle);
    // As in the test above, taken while the window record still exists.
    bool roll_call_inited = w->events_inited & SDL_INIT_JOYSTICK;
    bare_window_free(w);
    if (roll_call_inited) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    SDL_JoystickClose(j);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
