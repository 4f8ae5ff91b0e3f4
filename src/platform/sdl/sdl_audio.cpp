// sdl_audio: mixer fragments queued to an SDL audio device by an audio thread.
#include "platform/sdl/sdl_audio.h"
#include "platform/tavi_audio_local.h"
#include "platform/tavi_core.h"
#include "platform/tavi_log.h"
#include "platform/tavi_option.h"

#include <SDL.h>
#include <atomic>

static const Uint32 WAIT_STEP_MS = 15;
static const Uint64 STALL_TIMEOUT_MS = 1000;
enum { DEVICE_MIN_FRAMES = 64 };  // the smallest device buffer asked of SDL

struct TaviAudioDevice {
    SDL_AudioDeviceID id;
    TaviMixer mixer;
    TaviMutex *mutex;  // guards the mixer and every voice
    SDL_Thread *thread;
    std::atomic<int> stop;  // set by close, cleared by the thread at its end
    int32_t queued_max;     // fragments kept queued (the mix-ahead)
};

static TaviAudioDevice s_dev;
static bool s_open;

void sdl_audio_fragment_plan(int32_t rate, int32_t mixahead_ms, int32_t *frames, int32_t *queued)
{
    *frames = rate / 64;
    int64_t q = (int64_t)mixahead_ms * 64 / 1000;
    *queued = (int32_t)(q < 1 ? 1 : q > (int64_t)SDL_AUDIO_MAX_QUEUED ? (int64_t)SDL_AUDIO_MAX_QUEUED : q);
}

int32_t sdl_audio_lowest_rate(int32_t queued)
{
    // The queue (queued fragments of 1/64 s) must hold at least the device's smallest
    // buffer of DEVICE_MIN_FRAMES frames, or SDL takes the whole queue at once and the
    // thread waits a whole device buffer for room: the device plays mostly silence and
    // looks stalled.
    if (queued < 1) queued = 1;
    return (DEVICE_MIN_FRAMES * 64 + queued - 1) / queued;
}

// Keeps queued_max fragments queued: mixes one, queues it, and once the queue is full
// waits until the oldest of them has played. A device that stops taking sound is reset
// (its queue dropped) about once a second. The stop flag is checked inside the wait,
// so closing never hangs on a stalled device.
static int audio_thread(void *)
{
    TaviAudioDevice *dev = &s_dev;
    tavi_log("Audio thread begin\n");
    const Uint32 bytes = (Uint32)dev->mixer.frames * (dev->mixer.stereo ? 2 : 1);
    const Uint32 limit = (Uint32)(dev->queued_max - 1) * bytes;
    int32_t count = 0;
    bool write_error = false;
    while (!dev->stop.load()) {
        count++;
        tavi_mutex_lock(dev->mutex);
        tavi_mix_fragment(&dev->mixer);
        tavi_mutex_unlock(dev->mutex);
        if (SDL_QueueAudio(dev->id, dev->mixer.output, bytes) != 0) {
            if (!write_error) tavi_log("Audio thread: Write error\n");
            write_error = true;
            SDL_Delay(WAIT_STEP_MS);  // a failing device must not turn this into a spin
            continue;
        }
        if (count < dev->queued_max) continue;
        Uint64 since = SDL_GetTicks64();
        while (!dev->stop.load() && SDL_GetQueuedAudioSize(dev->id) > limit) {
            SDL_Delay(WAIT_STEP_MS);
            if (SDL_GetTicks64() - since >= STALL_TIMEOUT_MS) {
                SDL_ClearQueuedAudio(dev->id);
                tavi_log("Audio thread: Timeout on fragment %d\n", count);
                since = SDL_GetTicks64();
            }
        }
    }
    tavi_log("Audio thread end\n");
    dev->stop.store(0);
    return 0;
}

static void undo_open(void)
{
    TaviAudioDevice *dev = &s_dev;
    if (dev->mutex) tavi_mutex_destroy(dev->mutex);
    dev->mutex = nullptr;
    tavi_mix_release(&dev->mixer);
    if (dev->id) SDL_CloseAudioDevice(dev->id);
    dev->id = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// The device's own buffer: the largest power of two not above a fragment, so the
// device adds little latency to the mix-ahead.
static Uint16 device_buffer_frames(int32_t frames)
{
    Uint16 n = DEVICE_MIN_FRAMES;
    while (n < 4096 && n * 2 <= frames) n = (Uint16)(n * 2);
    return n;
}

static TaviAudioDevice *sdl_open(TaviWindow *)
{
    if (s_open) {
        tavi_log("Audio already open\n");
        return nullptr;
    }
    tavi_log("Opening waveOut audio...\n");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        tavi_log("No audio device\n");
        return nullptr;
    }
    TaviAudioDevice *dev = &s_dev;
    char *name = nullptr;
    SDL_AudioSpec spec;
    SDL_zero(spec);
    int device_channels = 2;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
        device_channels = spec.channels;
    } else if (SDL_GetNumAudioDevices(0) > 0 && SDL_GetAudioDeviceSpec(0, 0, &spec) == 0) {
        device_channels = spec.channels;
    }
    const char *shown = name ? name : SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    if (!shown) shown = SDL_GetCurrentAudioDriver();
    tavi_log("Found a %s\n", shown ? shown : "audio device");
    SDL_free(name);

    int32_t channels = tavi_option_int("sound-channels", TAVI_MIX_DEFAULT_CHANNELS);
    int32_t rate = tavi_option_int("sound-rate", 22050);
    int32_t mixahead = tavi_option_int("sound-mixahead", 125);
    int32_t frames, queued;
    sdl_audio_fragment_plan(rate, mixahead, &frames, &queued);
    int32_t lowest = sdl_audio_lowest_rate(queued);
    if (rate > SDL_AUDIO_MAX_RATE) {
        // Beyond what any sound device plays: the mixer's buffers grow with the rate.
        tavi_log("Waveout rate %d is too high for the device: using %d\n", rate, (int)SDL_AUDIO_MAX_RATE);
        rate = SDL_AUDIO_MAX_RATE;
        sdl_audio_fragment_plan(rate, mixahead, &frames, &queued);
    }
    if (rate < lowest) {
        tavi_log("Waveout rate %d is too low for the device: using %d\n", rate, lowest);
        rate = lowest;
        sdl_audio_fragment_plan(rate, mixahead, &frames, &queued);
    }
    int stereo = device_channels != 1;
    tavi_log("Waveout rate: %d\n", rate);
    tavi_log("Waveout channels: %d\n", channels);
    tavi_log("Waveout mixahead: %d\n", queued * 1000 / 64);

    SDL_AudioSpec want, have;
    SDL_zero(want);
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)(stereo ? 2 : 1);
    want.samples = device_buffer_frames(frames);
    want.callback = nullptr;  // fragments are pushed with SDL_QueueAudio
    // No allowed changes: SDL converts our unsigned 8-bit stream to whatever the
    // hardware takes, so the mixer's format is fixed.
    if (frames < 1 || (dev->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0)) == 0) {
        tavi_log("Can't open waveOut\n");
        undo_open();
        return nullptr;
    }
    if (!tavi_mix_init(&dev->mixer, rate, frames, stereo, channels)) {
        tavi_log("malloc() failed\n");
        undo_open();
        return nullptr;
    }
    if (!(dev->mutex = tavi_mutex_create())) {
        tavi_log("Can't create mutex\n");
        undo_open();
        return nullptr;
    }
    dev->queued_max = queued;
    dev->stop.store(0);
    if (!(dev->thread = SDL_CreateThread(audio_thread, "tavi-audio", nullptr))) {
        tavi_log("Can't create thread\n");
        undo_open();
        return nullptr;
    }
    SDL_PauseAudioDevice(dev->id, 0);
    s_open = true;
    tavi_log("Audio opened!\n");
    return dev;
}

static void sdl_close(TaviAudioDevice *)
{
    if (!s_open) {
        tavi_log("Can't close audio, not open\n");
        return;
    }
    tavi_log("Closing audio\n");
    TaviAudioDevice *dev = &s_dev;
    dev->stop.store(1);
    SDL_WaitThread(dev->thread, nullptr);
    dev->thread = nullptr;
    SDL_ClearQueuedAudio(dev->id);
    undo_open();
    s_open = false;
}

static int sdl_update(TaviAudioDevice *) { return 1; }
static TaviAudioDevice *sdl_open_readback(TaviWindow *, int32_t, int32_t) { return nullptr; }
static const uint8_t *sdl_read_fragment(TaviAudioDevice *) { return nullptr; }

void sdl_audio_pause_for_test(int paused)
{
    if (s_open) SDL_PauseAudioDevice(s_dev.id, paused);
}

// Every sound operation holds the mixer mutex, so voices never change mid-fragment.
struct MixerLock {
    MixerLock() { tavi_mutex_lock(s_dev.mutex); }
    ~MixerLock() { tavi_mutex_unlock(s_dev.mutex); }
};

static TaviSound *sdl_sound_create(TaviAudioDevice *dev, int32_t n, const uint8_t *samples, int32_t rate)
{
    MixerLock lock;
    return tavi_audio_sound(tavi_mix_sound_create(&dev->mixer, n, samples, rate));
}

static TaviSound *sdl_sound_duplicate(TaviSound *s)
{
    MixerLock lock;
    return tavi_audio_sound(tavi_mix_sound_duplicate(tavi_audio_voice(s)));
}

static void sdl_sound_free(TaviSound *s)
{
    MixerLock lock;
    tavi_mix_sound_free(tavi_audio_voice(s));
}
static int sdl_sound_play(TaviSound *s)
{
    MixerLock lock;
    tavi_mix_play(tavi_audio_voice(s));
    return 1;
}
static void sdl_sound_stop(TaviSound *s)
{
    MixerLock lock;
    tavi_mix_stop(tavi_audio_voice(s));
}
static void sdl_sound_set_rate(TaviSound *s, int32_t hz)
{
    MixerLock lock;
    tavi_mix_set_rate(tavi_audio_voice(s), hz);
}
static void sdl_sound_set_volume(TaviSound *s, int32_t v)
{
    MixerLock lock;
    tavi_mix_set_volume(tavi_audio_voice(s), v);
}
static void sdl_sound_set_pan(TaviSound *s, int32_t pan)
{
    MixerLock lock;
    tavi_mix_set_pan(tavi_audio_voice(s), pan);
}
static void sdl_sound_set_loop(TaviSound *s, int loop)
{
    MixerLock lock;
    tavi_mix_set_loop(tavi_audio_voice(s), loop);
}
static int32_t sdl_sound_position(TaviSound *s)
{
    MixerLock lock;
    return tavi_mix_position(tavi_audio_voice(s));
}

static int sdl_sound_write(TaviSound *s, int32_t n, const uint8_t *bytes, int32_t offset)
{
    MixerLock lock;
    tavi_mix_write(tavi_audio_voice(s), n, bytes, offset);
    return 1;
}

const TaviAudioDriver sdl_audio_driver = {
    .open = sdl_open,
    .open_readback = sdl_open_readback,
    .close = sdl_close,
    .update = sdl_update,
    .read_fragment = sdl_read_fragment,
    .sound_create = sdl_sound_create,
    .sound_duplicate = sdl_sound_duplicate,
    .sound_free = sdl_sound_free,
    .sound_play = sdl_sound_play,
    .sound_stop = sdl_sound_stop,
    .sound_set_rate = sdl_sound_set_rate,
    .sound_set_volume = sdl_sound_set_volume,
    .sound_set_pan = sdl_sound_set_pan,
    .sound_set_loop = sdl_sound_set_loop,
    .sound_position = sdl_sound_position,
    .sound_write = sdl_sound_write,
    .name = "sdl",
};
