// The event ring's time order, overflow and "before" getter; host events pumped from
// SDL into the ring with their codes, characters, names and times.
#include "input_fixture.h"
#include "platform/tavi_event.h"
#include "platform/sdl_events.h"
#include "platform/tavi_keys.h"

#include <SDL.h>
#include <csignal>
#include <vector>

// Checks how timed events are stored, ordered and handed out. The first tests push straight into a
// ring and take events back, where null time pointers mean no limit; one more posts to a window
// without a native side. The rest push SDL events at an open window, and asking a getter for the
// next event is what moves them from SDL's queue into the ring. A successful take removes the
// event, so each check starts from what the one before it left behind.
static std::vector<TaviEvent> drain(TaviEventRing *ring)
{
    std::vector<TaviEvent> out;
    TaviEvent ev;
    while (tavi_ring_take(ring, nullptr, nullptr, &ev)) out.push_back(ev);
    return out;
}

TEST(EventRing, KeepsTimeOrderWithArrivalBreakingTies)
{
    TaviEventRing ring{};
    // code, pressed, seconds, microseconds in arrival order
    struct {
        // Arrival order is deliberately not time order, and two pairs share a time: codes 1 and 5
        // at 5.000000 s, codes 3 and 4 at 6.000500 s.
        int32_t code, pressed, s, us;
    } pushes[] = {
        { 1, 1, 5, 0 },   { 2, 0, 7, 0 }, { 3, 1, 6, 500 },
        { 4, 1, 6, 500 }, { 5, 1, 5, 0 }, { 6, 1, 4, 999999 },
    };
    for (auto &p : pushes) ASSERT_EQ(tavi_ring_push(&ring, p.code, p.pressed, p.s, p.us), 1);
    std::vector<TaviEvent> got = drain(&ring);
    std::vector<int32_t> order;
    for (const TaviEvent &e : got) order.push_back(e.code);
    // By time: 4.999999 s gives 6, 5.0 s gives 1 then 5, 6.0005 s gives 3 then 4, and 7.0 s gives
    // 2. Within a tie the one pushed first comes out first.
    EXPECT_EQ(order, (std::vector<int32_t>{ 6, 1, 5, 3, 4, 2 }));
    EXPECT_EQ(got.back().pressed, 0);  // the release keeps its code, bit 31 stripped
    EXPECT_EQ(got[0].seconds, 4);
    EXPECT_EQ(got[0].microseconds, 999999);
}

TEST(EventRing, DropsTheNewEventWhenFullAndWrapsAround)
{
    TaviEventRing ring{};
    // Move the head off zero first so the full ring wraps in its storage.
    for (int i = 0; i < 100; i++) tavi_ring_push(&ring, 0, 1, 0, 0);
    drain(&ring);
    // The ring takes 256 events and refuses the next. Microseconds 0 to 255 give each event its
    // own time, so the order of the drain below is fully determined.
    for (int i = 0; i < 256; i++) ASSERT_EQ(tavi_ring_push(&ring, 0x1000 + i, 1, 10, i), 1);
    EXPECT_EQ(tavi_ring_push(&ring, 0x7777, 1, 0, 0), 0);  // earlier, but still lost
    std::vector<TaviEvent> got = drain(&ring);
    ASSERT_EQ(got.size(), 256u);
    // Codes still running from 0x1000 without a gap show that the refused event displaced nothing,
    // and that order survives the wrap in storage.
    for (int i = 0; i < 256; i++) EXPECT_EQ(got[i].code, 0x1000 + i);
}

TEST(EventRing, BeforeTakesOnlyEventsAtOrBeforeTheInstant)
{
    TaviEventRing ring{};
    tavi_ring_push(&ring, 1, 1, 3, 100);
    tavi_ring_push(&ring, 2, 1, 3, 200);
    tavi_ring_push(&ring, 3, 1, 4, 0);
    TaviEvent ev;
    // The limit is 3.000099 s, one microsecond before the oldest event. A take that finds nothing
    // early enough returns 0 and leaves the count as it was.
    int32_t s = 3, us = 99;
    EXPECT_EQ(tavi_ring_take(&ring, &s, &us, &ev), 0);  // earlier than the oldest
    EXPECT_EQ(ring.count, 3);
    us = 200;  // equal time counts as before
    ASSERT_EQ(tavi_ring_take(&ring, &s, &us, &ev), 1);
    EXPECT_EQ(ev.code, 1);
    // The limit is not set again here, so this also relies on the first take leaving s and us at
    // 3.000200.
    ASSERT_EQ(tavi_ring_take(&ring, &s, &us, &ev), 1);
    EXPECT_EQ(ev.code, 2);
    s = 3;
    us = 999999;  // seconds compared first
    // The remaining event is at 4.000000 s and the limit is 3.999999 s. Comparing microseconds on
    // their own would let it through, since 0 is below 999999.
    EXPECT_EQ(tavi_ring_take(&ring, &s, &us, &ev), 0);
    EXPECT_EQ(ring.count, 1);
}

// Pumping does nothing for a bare window, so the getters see just the two posted events. The later
// one is posted first: a limit of 9.999999 s gives nothing, 15 s gives the event at 10 s, and the
// one at 20 s stays for the getter without a limit.
TEST(EventWindow, PostedEventsComeOutOfTheGettersInTimeOrder)
{
    TaviWindow *w = bare_window();
    tavi_post_event(w, 0x1010, 1, 20, 0);
    tavi_post_event(w, 0x1011, 0, 10, 0);
    int32_t code, pressed, s, us;
    EXPECT_EQ(tavi_next_event_before(w, &code, &pressed, 9, 999999), 0);
    ASSERT_EQ(tavi_next_event_before(w, &code, &pressed, 15, 0), 1);
    EXPECT_EQ(code, 0x1011);
    EXPECT_EQ(pressed, 0);
    ASSERT_EQ(tavi_next_event_timed(w, &code, &pressed, &s, &us), 1);
    EXPECT_EQ(code, 0x1010);
    EXPECT_EQ(s, 20);
    EXPECT_EQ(tavi_next_event(w, &code, &pressed), 0);
    bare_window_free(w);
}

// ---- SDL events through an open window

struct Taken {
    // One delivered event, with its seconds and microseconds joined into a single count so that
    // times can be compared and subtracted directly.
    int32_t code, pressed;
    int64_t us;
};

static std::vector<Taken> take_all(TaviWindow *w)
{
    std::vector<Taken> out;
    int32_t code, pressed, s, us;
    // The cast widens seconds before the multiplication; in 32 bits the product would overflow
    // from 2148 seconds on.
    while (tavi_next_event_timed(w, &code, &pressed, &s, &us))
        out.push_back({ code, pressed, (int64_t)s * 1000000 + us });
    return out;
}

// Uses the same clock and unit as the stamps in Taken, so the two can be compared.
static int64_t now_us(void)
{
    int32_t s, us;
    tavi_time_now(&s, &us);
    return (int64_t)s * 1000000 + us;
}

// Gives each test a fresh window with an empty event queue and a log of its own. SetUp can return
// early, without a display or when opening fails, and TearDown still runs then, which is why w
// starts null and is checked before closing.
class EventSdl : public ::testing::Test {
protected:
    LogCapture log;
    TaviWindow *w = nullptr;
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        w = tavi_gl_window_open("event test", 200, 150, 24, 0, 16, 0, 0);
        ASSERT_TRUE(w);
        take_all(w);  // whatever the window system sent on opening
    }
    void TearDown() override
    {
        if (w) tavi_gl_window_close(w);
    }
};

TEST_F(EventSdl, KeysGiveScanCodesCharactersAndNames)
{
    struct Case {
        SDL_Scancode sc;
        const char *text;  // what text input sends with the key, or null
        // Codes are 0x1000 plus a scan code. Keys that share a scan code with another differ by
        // 0x100: Return is 0x101C and Keypad Enter 0x111C.
        int32_t code;
        int32_t ch;        // the typed character, -1 for none
        const char *name;  // expected key name, or null to skip
    } cases[] = {
        { SDL_SCANCODE_TAB, nullptr, 0x100F, 9, "Tab" },
        { SDL_SCANCODE_BACKSPACE, nullptr, 0x100E, 8, "Backspace" },
        { SDL_SCANCODE_RETURN, nullptr, 0x101C, 13, nullptr },
        { SDL_SCANCODE_KP_ENTER, nullptr, 0x111C, 13, "Keypad Enter" },
        { SDL_SCANCODE_ESCAPE, nullptr, 0x1001, 27, nullptr },
        { SDL_SCANCODE_DELETE, nullptr, 0x1153, 127, "Delete" },
        { SDL_SCANCODE_RIGHT, nullptr, 0x114D, -1, "Right" },
        { SDL_SCANCODE_RCTRL, nullptr, 0x111D, -1, "Right Ctrl" },
        { SDL_SCANCODE_KP_DIVIDE, "/", 0x1135, '/', nullptr },
        { SDL_SCANCODE_1, "!", 0x1002, '!', nullptr },  // shifted
        { SDL_SCANCODE_A, "A", 0x101E, 'A', "A" },
        { SDL_SCANCODE_E, "\xc3\xa9", 0x1012, 0xE9, nullptr },    // U+00E9 fits in 8 bits
        { SDL_SCANCODE_E, "\xe2\x82\xac", 0x1012, -1, nullptr },  // U+20AC does not
        { SDL_SCANCODE_SPACE, " ", 0x1039, ' ', "Space" },
    };
    for (const Case &c : cases) {
        sdl_push_key(c.sc, true);
        // Rows with null text but a character, such as Tab with 9 or Delete with 127, expect that
        // character to come from the key press alone.
        if (c.text) sdl_push_text(c.text);
        sdl_push_key(c.sc, false);
        std::vector<Taken> got = take_all(w);
        // The typed character is an event of its own, pressed, between the key's press and
        // release. The shifted 1 gives 0x1002 down, '!' down, 0x1002 up; Right has no character
        // and gives two events. No release is expected for a character.
        std::vector<std::pair<int32_t, int32_t>> want = { { c.code, 1 } };
        if (c.ch >= 0) want.push_back({ c.ch, 1 });
        want.push_back({ c.code, 0 });
        std::vector<std::pair<int32_t, int32_t>> seen;
        for (const Taken &t : got) seen.push_back({ t.code, t.pressed });
        EXPECT_EQ(seen, want) << SDL_GetScancodeName(c.sc);
        if (c.name) {
            EXPECT_STREQ(tavi_key_name(w, c.code), c.name);
        }
    }
}

// The exact list also shows that Alt+F4 arrives as plain key events, with no close event among
// them. F10 is pressed after Alt is up and must come through as an ordinary key too.
TEST_F(EventSdl, KeysReleasedWhileAltIsHeldStillDeliverTheirRelease)
{
    sdl_push_key(SDL_SCANCODE_LALT, true, KMOD_LALT);
    sdl_push_key(SDL_SCANCODE_F4, true, KMOD_LALT);
    sdl_push_key(SDL_SCANCODE_F4, false, KMOD_LALT);
    sdl_push_key(SDL_SCANCODE_LALT, false);
    sdl_push_key(SDL_SCANCODE_F10, true);
    sdl_push_key(SDL_SCANCODE_F10, false);
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (const Taken &t : take_all(w)) seen.push_back({ t.code, t.pressed });
    EXPECT_EQ(
        seen,
        (std::vector<std::pair<int32_t, int32_t>>{
            { 0x1038, 1 }, { 0x103E, 1 }, { 0x103E, 0 }, { 0x1038, 0 }, { 0x1044, 1 }, { 0x1044, 0 } }));
}

TEST_F(EventSdl, MouseButtonsAndTheirAliases)
{
    // Four buttons are pressed but three events are expected: the X1 button has no code and is
    // dropped.
    Uint8 buttons[] = { SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT, SDL_BUTTON_X1 };
    for (Uint8 b : buttons) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = b;
        e.button.state = SDL_PRESSED;
        SDL_PushEvent(&e);
    }
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (const Taken &t : take_all(w)) seen.push_back({ t.code, t.pressed });
    EXPECT_EQ(seen,
              (std::vector<std::pair<int32_t, int32_t>>{ { 0x2000, 1 }, { 0x2001, 1 }, { 0x2002, 1 } }));
    int32_t code = 0;
    ASSERT_EQ(tavi_key_code(w, &code, "cursor-left"), 1);
    EXPECT_EQ(code, 0x2000);
    EXPECT_STREQ(tavi_key_name(w, 0x2002), "Mouse Right");
}

TEST_F(EventSdl, StampsFollowThePushTimeAndSplitAtAnInstant)
{
    int64_t start = now_us();
    sdl_push_key(SDL_SCANCODE_W, true);
    sdl_push_key(SDL_SCANCODE_W, false);
    // No getter is called until both waits are over, so the pump sees all three key events at
    // once. They can be split at the mark only if each stamp reflects when the event was pushed
    // rather than when it was pumped.
    SDL_Delay(40);
    int32_t mark_s, mark_us;
    tavi_time_now(&mark_s, &mark_us);
    int64_t mark = (int64_t)mark_s * 1000000 + mark_us;
    SDL_Delay(40);
    sdl_push_key(SDL_SCANCODE_S, true);
    int32_t code, pressed;
    std::vector<int32_t> early;
    int64_t before_pump = now_us();
    while (tavi_next_event_before(w, &code, &pressed, mark_s, mark_us)) early.push_back(code);
    int64_t after_pump = now_us();
    // Both entries are W, its press and its release; S was pushed about 40 ms after the mark and
    // must stay behind.
    EXPECT_EQ(early, (std::vector<int32_t>{ 0x1011, 0x1011 }));
    std::vector<Taken> late = take_all(w);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].code, 0x101F);
    EXPECT_GT(late[0].us, mark);
    EXPECT_LE(late[0].us, after_pump);           // never later than the pump
    EXPECT_GE(late[0].us, before_pump - 10000);  // pushed just before it
    // Guards the test itself: the first wait must really have separated the pushes from the mark,
    // with 5 ms of slack on the 40.
    EXPECT_GE(mark - start, 35000);
}

TEST_F(EventSdl, CloseButtonAndSignalsAskToCloseAndTheWindowStaysOpen)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID((SDL_Window *)tavi_window_handle(w));
    SDL_PushEvent(&e);
    std::vector<Taken> got = take_all(w);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, TAVI_EVENT_CLOSE);
    EXPECT_EQ(got[0].pressed, 1);
    EXPECT_STREQ(tavi_key_name(w, TAVI_EVENT_CLOSE), "Close");
    // A frame can still be started, so the close request was reported as an event and did not tear
    // the window down.
    TaviFrame *f = tavi_frame_begin(w);
    ASSERT_TRUE(f);
    tavi_frame_end(w);

    for (int sig : { SIGINT, SIGTERM }) {
        // raise returns after the handler has run, so the request is there for the next getter
        // call. With the default action either signal would end the test process.
        raise(sig);
        got = take_all(w);
        ASSERT_EQ(got.size(), 1u) << sig;
        EXPECT_EQ(got[0].code, TAVI_EVENT_CLOSE);
    }
}
