// tavi_audio: driver choice and forwarding to the current driver.
#include "platform/tavi_audio.h"
#include "platform/tavi_audio_local.h"
#include "platform/tavi_core.h"
#include "platform/tavi_option.h"
#include "platform/sdl/sdl_audio.h"

// The driver with one hardware buffer per sound. SDL offers a single mixed stream and
// no per-sound buffers, so this driver never has a device: open reports none, without
// a message, and the choice goes on to the SDL driver. Its other slots are never
// reached, since a driver becomes current only through a successful open.
static TaviAudioDevice *none_open(TaviWindow *) { return nullptr; }
static TaviAudioDevice *none_open_readback(TaviWindow *, int32_t, int32_t) { return nullptr; }
static void none_close(TaviAudioDevice *) {}
static int none_update(TaviAudioDevice *) { return 1; }
static const uint8_t *none_read_fragment(TaviAudioDevice *) { return nullptr; }
static TaviSound *none_sound_create(TaviAudioDevice *, int32_t, const uint8_t *, int32_t) { return nullptr; }
static TaviSound *none_sound_duplicate(TaviSound *) { return nullptr; }
static void none_sound(TaviSound *) {}
static int none_sound_play(TaviSound *) { return 0; }
static void none_sound_value(TaviSound *, int32_t) {}
static void none_sound_loop(TaviSound *, int) {}
static int32_t none_sound_position(TaviSound *) { return 0; }
static int none_sound_write(TaviSound *, int32_t, const uint8_t *, int32_t) { return 0; }

// The four handle-only, value and loop signatures repeat, so none_sound serves both free and stop,
// and none_sound_value serves rate, volume and pan. The initializers follow the member order of
// TaviAudioDriver, which C++ requires of designated initializers.
const TaviAudioDriver tavi_audio_dsound_driver = {
    .open = none_open,
    .open_readback = none_open_readback,
    .close = none_close,
    .update = none_update,
    .read_fragment = none_read_fragment,
    .sound_create = none_sound_create,
    .sound_duplicate = none_sound_duplicate,
    .sound_free = none_sound,
    .sound_play = none_sound_play,
    .sound_stop = none_sound,
    .sound_set_rate = none_sound_value,
    .sound_set_volume = none_sound_value,
    .sound_set_pan = none_sound_value,
    .sound_set_loop = none_sound_loop,
    .sound_position = none_sound_position,
    .sound_write = none_sound_write,
    .name = "dsound",
};

// Set together in make_current and cleared together in tavi_audio_close. The forwarding calls test
// s_current to learn whether audio is open; s_device serves a close that arrives without a handle.
static const TaviAudioDriver *s_current;
static TaviAudioDevice *s_device;

// The out-of-memory exit closes audio through this while a device is open.
static void close_for_fatal_exit(void)
{
    if (s_current) tavi_audio_close(s_device);
}

// A null dev changes no state, so after a failed open s_current is still null and another driver
// can be tried. The fatal closer is registered last, when both statics already describe the open
// device.
static TaviAudioDevice *make_current(const TaviAudioDriver *driver, TaviAudioDevice *dev)
{
    if (!dev) return nullptr;
    s_current = driver;
    s_device = dev;
    tavi_set_fatal_closer(TAVI_CLOSER_AUDIO, close_for_fatal_exit);
    return dev;
}

TaviAudioDevice *tavi_audio_open(TaviWindow *window)
{
    // A second open is refused with null instead of returning the device already open, which stays
    // current.
    if (s_current) return nullptr;
    // With both options at their default of 1, the first open yields null and control falls
    // through to the SDL driver. With waveout at 0 the result is null whatever dsnd says.
    if (tavi_option_bool("dsnd", 1)) {
        if (TaviAudioDevice *dev = tavi_audio_dsound_driver.open(window))
            return make_current(&tavi_audio_dsound_driver, dev);
    }
    if (tavi_option_bool("waveout", 1)) {
        if (TaviAudioDevice *dev = sdl_audio_driver.open(window)) return make_current(&sdl_audio_driver, dev);
    }
    return nullptr;
}

TaviAudioDevice *tavi_audio_open_readback(TaviWindow *window, int32_t rate, int32_t frames)
{
    if (s_current) return nullptr;  // one device at a time: the lists are shared
    // The driver's open runs first as an argument; if it gives null, make_current passes that on
    // and no driver becomes current.
    return make_current(&tavi_audio_readback_driver,
                        tavi_audio_readback_driver.open_readback(window, rate, frames));
}

void tavi_audio_close(TaviAudioDevice *device)
{
    if (!s_current) return;
    const TaviAudioDriver *driver = s_current;
    // Unregistered before the driver tears the device down: s_current is still set during
    // driver->close, so a fatal exit in that span would otherwise close the same device again.
    tavi_set_fatal_closer(TAVI_CLOSER_AUDIO, nullptr);
    // A null handle means the device recorded at open, which is what close_for_fatal_exit relies
    // on if it has no other handle to give.
    driver->close(device ? device : s_device);
    // From here the forwarding calls do nothing, a repeated close returns at its first test, and a
    // new open is accepted.
    s_current = nullptr;
    s_device = nullptr;
}

int tavi_audio_update(TaviAudioDevice *device) { return s_current && device ? s_current->update(device) : 0; }

const uint8_t *tavi_audio_read_fragment(TaviAudioDevice *device)
{
    return s_current && device ? s_current->read_fragment(device) : nullptr;
}

int32_t tavi_audio_fragment_frames(TaviAudioDevice *device)
{
    // TaviAudioDevice has a different layout in each driver, so the table address is compared
    // before the handle is read as a read-back device.
    return s_current == &tavi_audio_readback_driver && device ? tavi_audio_readback_frames(device) : 0;
}

const TaviAudioDriver *tavi_audio_current_driver(void) { return s_current; }

TaviSound *tavi_sound_create(TaviAudioDevice *device, int32_t n, const uint8_t *samples, int32_t rate)
{
    return s_current && device ? s_current->sound_create(device, n, samples, rate) : nullptr;
}

TaviSound *tavi_sound_duplicate(TaviSound *sound)
{
    return s_current && sound ? s_current->sound_duplicate(sound) : nullptr;
}

void tavi_sound_free(TaviSound *sound)
{
    // Once the device is closed this call is skipped and the voice never reaches its driver, hence
    // sounds are freed first.
    if (s_current && sound) s_current->sound_free(sound);
}

int tavi_sound_play(TaviSound *sound) { return s_current && sound ? s_current->sound_play(sound) : 0; }

void tavi_sound_stop(TaviSound *sound)
{
    if (s_current && sound) s_current->sound_stop(sound);
}

void tavi_sound_set_rate(TaviSound *sound, int32_t hz)
{
    if (s_current && sound) s_current->sound_set_rate(sound, hz);
}

void tavi_sound_set_volume(TaviSound *sound, int32_t volume)
{
    if (s_current && sound) s_current->sound_set_volume(sound, volume);
}

void tavi_sound_set_pan(TaviSound *sound, int32_t pan)
{
    if (s_current && sound) s_current->sound_set_pan(sound, pan);
}

void tavi_sound_set_loop(TaviSound *sound, int loop)
{
    if (s_current && sound) s_current->sound_set_loop(sound, loop);
}

int32_t tavi_sound_position(TaviSound *sound)
{
    // 0 is also the position at the very start of a sound, so it does not tell a caller that audio
    // is missing.
    return s_current && sound ? s_current->sound_position(sound) : 0;
}

int tavi_sound_write(TaviSound *sound, int32_t n, const uint8_t *bytes, int32_t offset)
{
    return s_current && sound ? s_current->sound_write(sound, n, bytes, offset) : 0;
}
