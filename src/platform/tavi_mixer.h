// tavi_mixer: the software mixer behind the SDL and read-back audio drivers. Voices hold
// unsigned 8-bit mono samples and play at a rate, volume and pan, once or looping; each
// output fragment is mixed in fixed point, loudest voices first within a budget of mixed
// channels, into unsigned 8-bit mono or interleaved stereo.
// Owns the loudness lists and the volume tables (global, for the whole run: one device is
// open at a time). Units: rates in Hz, positions in sample bytes, volume 0..0x7FFF, pan
// -0x8000 (left) .. 0x7FFF (right). Not locked: the driver that owns the mixer calls
// every operation under its mixer mutex (the SDL driver) or on the game thread only
// (read-back).
#pragma once
#include <cstdint>

enum {
    TAVI_MIX_LEVELS = 32,            // channel levels 0..31; 0 is never heard
    TAVI_MIX_DEFAULT_CHANNELS = 16,  // default budget of mixed channel records
    TAVI_MIX_VOLUME_MAX = 0x7FFF,
    TAVI_MIX_PAN_LEFT = -0x8000,
    TAVI_MIX_PAN_RIGHT = 0x7FFF,
};

// One open output. `output` holds frames bytes (mono) or frames * 2 (stereo, left then
// right); `left` (or mono) and `right` accumulate one fragment, signed, per frame.
struct TaviMixer {
    uint8_t *output;
    int32_t *left;
    int32_t *right;    // null on mono output
    int32_t channels;  // budget: channel records mixed per fragment
    int32_t stereo;
    int32_t rate;          // output rate in Hz
    int32_t frames;        // fragment length in frames
    int32_t output_16bit;  // always 0: both drivers output 8-bit
};

// Samples shared by the voices duplicated from one another.
struct TaviSoundData {
    int32_t references;
    int32_t length;    // bytes
    uint8_t *samples;  // unsigned 8-bit mono, 128 is silence
};

enum {
    TAVI_MIX_LOOP = 1 << 0,
    TAVI_MIX_LINKED = 1 << 1,    // playing: its channel records are in the loudness lists
    TAVI_MIX_STEREO = 1 << 2,    // made on a stereo mixer: the right record is used too
    TAVI_MIX_RESTART = 1 << 3,   // play was asked; the next fragment starts from sample 0
    TAVI_MIX_FINISHED = 1 << 4,  // a one-shot voice reached its end; unlinked by the fragment
};

struct TaviMixVoice;

// One side of a voice. Both sides read the same samples and are kept in step after
// every fragment; each has its own level because of the pan.
struct TaviMixChannel {
    TaviMixVoice *voice;
    TaviMixChannel *next;  // in the loudness list of `level`
    TaviMixChannel *prev;
    int32_t read;        // index of the next sample to read
    uint32_t fraction;   // 31-bit fraction of the read position
    int32_t level;       // 0..31
    int32_t prev_level;  // level used in the previous fragment
};

struct TaviMixVoice {
    TaviMixChannel left;
    TaviMixChannel right;
    int32_t base_rate;  // the mixer's output rate
    int32_t rate;       // playback rate in Hz; step = rate / base_rate
    int32_t volume;     // 0..0x7FFF
    int32_t pan;        // -0x8000..0x7FFF; always -0x8000 on mono output
    uint32_t flags;     // TAVI_MIX_*
    TaviSoundData *data;
};

// Allocates the accumulators and the output buffer of a mixer in one block. Returns 1,
// or 0 when memory runs out (nothing is then allocated).
int tavi_mix_init(TaviMixer *mixer, int32_t rate, int32_t frames, int stereo, int32_t channels);
void tavi_mix_release(TaviMixer *mixer);

// New stopped voice (volume 0x7FFF, pan 0, not looping) from n samples recorded at
// `rate` Hz, resampled once to the mixer's rate (rate 0: taken as they are). Null when
// memory runs out.
TaviMixVoice *tavi_mix_sound_create(TaviMixer *mixer, int32_t n, const uint8_t *samples, int32_t rate);
// New stopped voice sharing the samples of `voice`, with its rate, volume, pan and loop.
TaviMixVoice *tavi_mix_sound_duplicate(TaviMixVoice *voice);
void tavi_mix_sound_free(TaviMixVoice *voice);
void tavi_mix_play(TaviMixVoice *voice);  // from the beginning
void tavi_mix_stop(TaviMixVoice *voice);  // unlinks it; play starts it again
void tavi_mix_set_rate(TaviMixVoice *voice, int32_t hz);
void tavi_mix_set_volume(TaviMixVoice *voice, int32_t volume);
void tavi_mix_set_pan(TaviMixVoice *voice, int32_t pan);
void tavi_mix_set_loop(TaviMixVoice *voice, int loop);
int32_t tavi_mix_position(const TaviMixVoice *voice);
// Copies n bytes into the samples at offset (modulo the length, wrapping); of more bytes
// than the length only the last length bytes are stored.
void tavi_mix_write(TaviMixVoice *voice, int32_t n, const uint8_t *bytes, int32_t offset);
void tavi_mix_fragment(TaviMixer *mixer);  // one fragment into mixer->output
