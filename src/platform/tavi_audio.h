// tavi_audio: the audio front end and its driver table. At start-up the game opens one
// driver (the SDL device driver, or the read-back driver for --record-audio); every
// later call goes to that current driver. Sounds are unsigned 8-bit mono samples.
// Without a device (open gave null) the game keeps a null device and every sound call
// is skipped; the front end also skips them itself when no driver is current. Free
// every sound before closing the device.
// Game thread only. The SDL driver mixes on an audio thread of its own and takes its
// mixer mutex around every sound operation; the read-back driver adds no thread.
// Units: rates in Hz, positions and offsets in sample bytes, volume 0..0x7FFF,
// pan -0x8000 (left) .. 0x7FFF (right).
#pragma once
#include <cstdint>

struct TaviWindow;       // the window of tavi_window (unused by these drivers)
struct TaviAudioDevice;  // opaque per driver; null means no audio
struct TaviSound;        // opaque per driver; a mixer voice here

// One output back end: 16 operations in this order, then its name.
struct TaviAudioDriver {
    TaviAudioDevice *(*open)(TaviWindow *window);
    TaviAudioDevice *(*open_readback)(TaviWindow *window, int32_t rate, int32_t frames);
    void (*close)(TaviAudioDevice *device);
    int (*update)(TaviAudioDevice *device);
    const uint8_t *(*read_fragment)(TaviAudioDevice *device);
    TaviSound *(*sound_create)(TaviAudioDevice *device, int32_t n, const uint8_t *samples, int32_t rate);
    TaviSound *(*sound_duplicate)(TaviSound *sound);
    void (*sound_free)(TaviSound *sound);
    int (*sound_play)(TaviSound *sound);
    void (*sound_stop)(TaviSound *sound);
    void (*sound_set_rate)(TaviSound *sound, int32_t hz);
    void (*sound_set_volume)(TaviSound *sound, int32_t volume);
    void (*sound_set_pan)(TaviSound *sound, int32_t pan);
    void (*sound_set_loop)(TaviSound *sound, int loop);
    int32_t (*sound_position)(TaviSound *sound);
    int (*sound_write)(TaviSound *sound, int32_t n, const uint8_t *bytes, int32_t offset);
    const char *name;
};

// The driver with one hardware buffer per sound (option dsnd). SDL offers one mixed
// stream and no per-sound buffers, so its open always reports no device and the choice
// falls through to the SDL driver.
extern const TaviAudioDriver tavi_audio_dsound_driver;
// The mixer pulled one fragment at a time by the game (stereo unsigned 8-bit).
extern const TaviAudioDriver tavi_audio_readback_driver;

// Picks a driver: the "dsnd" stand-in when the option dsnd is on (default), then the
// SDL device driver when the option waveout is on (default). Null when a driver is
// already current or none opens.
TaviAudioDevice *tavi_audio_open(TaviWindow *window);
// The read-back driver at `rate` Hz with fragments of `frames` stereo frames. Null when
// a driver is already current or it cannot open.
TaviAudioDevice *tavi_audio_open_readback(TaviWindow *window, int32_t rate, int32_t frames);
void tavi_audio_close(TaviAudioDevice *device);  // leaves no driver current
int tavi_audio_update(TaviAudioDevice *device);  // once per rendered frame
// Read-back: mixes one fragment; frames * 2 bytes, left then right. Null otherwise.
const uint8_t *tavi_audio_read_fragment(TaviAudioDevice *device);
// Frames per fragment of a read-back device, else 0.
int32_t tavi_audio_fragment_frames(TaviAudioDevice *device);
const TaviAudioDriver *tavi_audio_current_driver(void);

// rate 0: the samples play as they are at the device's output rate.
TaviSound *tavi_sound_create(TaviAudioDevice *device, int32_t n, const uint8_t *samples, int32_t rate);
TaviSound *tavi_sound_duplicate(TaviSound *sound);
void tavi_sound_free(TaviSound *sound);
int tavi_sound_play(TaviSound *sound);  // from the beginning; 1/0
void tavi_sound_stop(TaviSound *sound);
void tavi_sound_set_rate(TaviSound *sound, int32_t hz);
void tavi_sound_set_volume(TaviSound *sound, int32_t volume);
void tavi_sound_set_pan(TaviSound *sound, int32_t pan);
void tavi_sound_set_loop(TaviSound *sound, int loop);
int32_t tavi_sound_position(TaviSound *sound);  // play position in bytes
int tavi_sound_write(TaviSound *sound, int32_t n, const uint8_t *bytes, int32_t offset);
