// tavi_audio_readback: the mixer pulled one fragment at a time by the game, for writing
// an audio file. Stereo unsigned 8-bit; everything on the game thread, so no mutex.
#include "platform/tavi_audio_local.h"
#include "platform/tavi_log.h"
#include "platform/tavi_option.h"

#include <cstdlib>

// Runs the mixer without an output device: each read_fragment call mixes one more fragment and
// hands back the result, so audio advances only as fast as the game asks for it. The device is
// just a heap block holding the mixer, created by open_readback and released by close. Sound
// handles are mixer voices under another type, and the sound operations cast them and pass them to
// the mixer. The front end tests handles for null before forwarding, and most operations here rely
// on that.
struct TaviAudioDevice {
    TaviMixer mixer;
};

static TaviAudioDevice *readback_open_readback(TaviWindow *, int32_t rate, int32_t frames)
{
    tavi_log("Opening readback audio...\n");
    // Rejected before anything is allocated, so this exit has nothing to free.
    if (rate <= 0 || frames <= 0) {
        tavi_log("Bad readback format (%d Hz, %d frames)\n", rate, frames);
        return nullptr;
    }
    TaviAudioDevice *dev = (TaviAudioDevice *)calloc(1, sizeof *dev);
    int32_t channels = tavi_option_int("sound-channels", TAVI_MIX_DEFAULT_CHANNELS);
    // The order matters: the mixer is initialised only if the allocation succeeded. Either failure
    // ends in the same exit, where free accepts a null dev.
    if (!dev || !tavi_mix_init(&dev->mixer, rate, frames, 1, channels)) {
        tavi_log("Malloc failed\n");
        free(dev);
        return nullptr;
    }
    tavi_log("Audio opened!\n");
    return dev;
}

// This driver needs a rate and a fragment size, which plain open cannot supply, so it becomes
// current only through open_readback.
static TaviAudioDevice *readback_open(TaviWindow *) { return nullptr; }

static void readback_close(TaviAudioDevice *dev)
{
    if (!dev) return;
    // The mixer is embedded in the device block, so it is released before that block is freed.
    tavi_mix_release(&dev->mixer);
    free(dev);
}

// Nothing to do per rendered frame, as mixing happens in readback_read_fragment; 1 reports
// success.
static int readback_update(TaviAudioDevice *) { return 1; }

static const uint8_t *readback_read_fragment(TaviAudioDevice *dev)
{
    if (!dev) return nullptr;
    tavi_mix_fragment(&dev->mixer);
    // Points at the mixer's own output, not a copy, so the caller must not free it or use it after
    // close. With 512 frames it covers 1024 bytes.
    return dev->mixer.output;
}

int32_t tavi_audio_readback_frames(TaviAudioDevice *dev) { return dev ? dev->mixer.frames : 0; }

static TaviSound *readback_sound_create(TaviAudioDevice *dev, int32_t n, const uint8_t *samples, int32_t rate)
{
    // A null voice stays null through the cast, so a failed creation reaches the caller as a null
    // sound.
    return tavi_audio_sound(tavi_mix_sound_create(&dev->mixer, n, samples, rate));
}
static TaviSound *readback_sound_duplicate(TaviSound *s)
{
    return tavi_audio_sound(tavi_mix_sound_duplicate(tavi_audio_voice(s)));
}
static void readback_sound_free(TaviSound *s) { tavi_mix_sound_free(tavi_audio_voice(s)); }
static int readback_sound_play(TaviSound *s)
{
    tavi_mix_play(tavi_audio_voice(s));
    // The mixer call's outcome is not consulted; 1 only separates this from the front end's 0 when
    // no driver or sound exists.
    return 1;
}
static void readback_sound_stop(TaviSound *s) { tavi_mix_stop(tavi_audio_voice(s)); }
static void readback_sound_set_rate(TaviSound *s, int32_t hz) { tavi_mix_set_rate(tavi_audio_voice(s), hz); }
static void readback_sound_set_volume(TaviSound *s, int32_t v)
{
    tavi_mix_set_volume(tavi_audio_voice(s), v);
}
static void readback_sound_set_pan(TaviSound *s, int32_t pan) { tavi_mix_set_pan(tavi_audio_voice(s), pan); }
static void readback_sound_set_loop(TaviSound *s, int loop) { tavi_mix_set_loop(tavi_audio_voice(s), loop); }
static int32_t readback_sound_position(TaviSound *s) { return tavi_mix_position(tavi_audio_voice(s)); }
static int readback_sound_write(TaviSound *s, int32_t n, const uint8_t *bytes, int32_t offset)
{
    tavi_mix_write(tavi_audio_voice(s), n, bytes, offset);
    return 1;
}

// The address of this table also identifies the driver: tavi_audio_fragment_frames compares
// s_current with it.
const TaviAudioDriver tavi_audio_readback_driver = {
    .open = readback_open,
    .open_readback = readback_open_readback,
    .close = readback_close,
    .update = readback_update,
    .read_fragment = readback_read_fragment,
    .sound_create = readback_sound_create,
    .sound_duplicate = readback_sound_duplicate,
    .sound_free = readback_sound_free,
    .sound_play = readback_sound_play,
    .sound_stop = readback_sound_stop,
    .sound_set_rate = readback_sound_set_rate,
    .sound_set_volume = readback_sound_set_volume,
    .sound_set_pan = readback_sound_set_pan,
    .sound_set_loop = readback_sound_set_loop,
    .sound_position = readback_sound_position,
    .sound_write = readback_sound_write,
    .name = "readback",
};
