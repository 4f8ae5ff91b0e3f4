// sdl_audio: the audio device driver on SDL2. The software mixer runs on an audio thread
// of our own that keeps a fixed mix-ahead of 1/64-second fragments queued to an SDL
// audio device (SDL_QueueAudio; no SDL callback). Options from TAVI_OPTIONS:
// sound-channels (mixer budget, 16), sound-rate (Hz, 22050), sound-mixahead (ms, 125).
// Threads: open, close and the sound operations on the game thread; the audio thread
// mixes under the mixer mutex, which every sound operation also takes. Initialises
// SDL's audio subsystem on its own (SDL_InitSubSystem / SDL_QuitSubSystem).
#pragma once
#include "platform/tavi_audio.h"

extern const TaviAudioDriver sdl_audio_driver;

// Fragments kept queued at most, and the highest "sound-rate" taken (higher values are
// lowered to it with a log line: 192 kHz is the most sound devices play).
enum { SDL_AUDIO_MAX_QUEUED = 32, SDL_AUDIO_MAX_RATE = 192000 };

// Fragment length in frames (rate / 64) and fragments kept queued (mixahead * 64 /
// 1000, within 1..32) for an output rate and a mix-ahead time.
void sdl_audio_fragment_plan(int32_t rate, int32_t mixahead_ms, int32_t *frames, int32_t *queued);

// The lowest output rate at which the queued fragments still cover the device's
// smallest buffer; lower "sound-rate" values are raised to it (512 Hz for the default
// 125 ms mix-ahead).
int32_t sdl_audio_lowest_rate(int32_t queued);

// Test seam: pauses (1) or resumes (0) the open device, so a test can stall playback.
void sdl_audio_pause_for_test(int paused);
