// tavi_event: the time-ordered event ring and the window's event getters.
#include "platform/tavi_event.h"
#include "platform/tavi_window_local.h"

// Keeps input events sorted by time in a fixed ring and hands them out oldest first. Posting
// inserts under the window's event mutex. The public getters share one path, which pumps messages,
// tries the ring, polls the devices and tries once more. A release is packed into the top bit of
// the stored code and split off again when the event is taken.
static bool later(int32_t s1, int32_t us1, int32_t s2, int32_t us2)
{
    return s1 > s2 || (s1 == s2 && us1 > us2);
}

int tavi_ring_push(TaviEventRing *ring, int32_t code, int32_t pressed, int32_t seconds, int32_t microseconds)
{
    if (ring->count >= TAVI_EVENT_RING_SIZE) return 0;
    // A release of 0x2000 is stored as 0x80002000; a press keeps the plain code.
    uint32_t stored = (uint32_t)code | (pressed ? 0u : 0x80000000u);
    // Walk from the tail towards the head past every later event, so equal times keep
    // their order of arrival and the ring stays sorted by time.
    int32_t pos = ring->count;
    // With times 10, 20, 30 stored and 20 arriving, only 30 moves up one slot and the new event
    // lands behind the old 20.
    while (pos > 0) {
        int32_t prev = (ring->head + pos - 1) % TAVI_EVENT_RING_SIZE;
        if (!later(ring->seconds[prev], ring->microseconds[prev], seconds, microseconds)) break;
        int32_t at = (ring->head + pos) % TAVI_EVENT_RING_SIZE;
        ring->code[at] = ring->code[prev];
        ring->seconds[at] = ring->seconds[prev];
        ring->microseconds[at] = ring->microseconds[prev];
        pos--;
    }
    int32_t at = (ring->head + pos) % TAVI_EVENT_RING_SIZE;
    ring->code[at] = stored;
    ring->seconds[at] = seconds;
    ring->microseconds[at] = microseconds;
    ring->count++;
    return 1;
}

int tavi_ring_take(TaviEventRing *ring, const int32_t *before_s, const int32_t *before_us, TaviEvent *out)
{
    if (ring->count == 0) return 0;
    int32_t h = ring->head;
    // The head is the oldest entry, so when it is too late the rest are too. An event exactly at
    // the limit is still taken.
    if (before_s && later(ring->seconds[h], ring->microseconds[h], *before_s, *before_us)) return 0;
    out->code = (int32_t)(ring->code[h] & 0x7FFFFFFFu);
    out->pressed = (ring->code[h] & 0x80000000u) ? 0 : 1;
    out->seconds = ring->seconds[h];
    out->microseconds = ring->microseconds[h];
    ring->head = (h + 1) % TAVI_EVENT_RING_SIZE;
    ring->count--;
    return 1;
}

void tavi_post_event(TaviWindow *w, int32_t code, int32_t pressed, int32_t seconds, int32_t microseconds)
{
    tavi_mutex_lock(w->event_mutex);
    tavi_ring_push(&w->ring, code, pressed, seconds, microseconds);
    tavi_mutex_unlock(w->event_mutex);
}

void tavi_post_event_now(TaviWindow *w, int32_t code, int32_t pressed)
{
    int32_t s, us;
    tavi_time_now(&s, &us);
    tavi_post_event(w, code, pressed, s, us);
}

static int take_locked(TaviWindow *w, const int32_t *bs, const int32_t *bus, TaviEvent *ev)
{
    // The mutex covers just the removal, so other threads can post while the pump and the device
    // polling run.
    tavi_mutex_lock(w->event_mutex);
    int got = tavi_ring_take(&w->ring, bs, bus, ev);
    tavi_mutex_unlock(w->event_mutex);
    return got;
}

static int take(TaviWindow *w, const int32_t *bs, const int32_t *bus, TaviEvent *ev)
{
    tavi_pump_messages(w);
    if (take_locked(w, bs, bus, ev)) return 1;
    // Buttons of polled devices only reach the ring when someone asks for input.
    tavi_devices_poll(w);
    return take_locked(w, bs, bus, ev);
}

// Call it until it returns 0 to drain the input up to one instant; later events stay in the ring
// for a later step. On 0, code and pressed are left untouched.
int tavi_next_event_before(TaviWindow *w, int32_t *code, int32_t *pressed, int32_t seconds,
                           int32_t microseconds)
{
    TaviEvent ev;
    if (!take(w, &seconds, &microseconds, &ev)) return 0;
    *code = ev.code;
    *pressed = ev.pressed;
    return 1;
}

int tavi_next_event_timed(TaviWindow *w, int32_t *code, int32_t *pressed, int32_t *seconds,
                          int32_t *microseconds)
{
    TaviEvent ev;
    if (!take(w, nullptr, nullptr, &ev)) return 0;
    *code = ev.code;
    *pressed = ev.pressed;
    if (seconds) *seconds = ev.seconds;
    if (microseconds) *microseconds = ev.microseconds;
    return 1;
}

int tavi_next_event(TaviWindow *w, int32_t *code, int32_t *pressed)
{
    return tavi_next_event_timed(w, code, pressed, nullptr, nullptr);
}
