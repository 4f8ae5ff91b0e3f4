// tavi_audio_local: what the audio front end and its drivers share, nothing else.
#pragma once
#include "platform/tavi_audio.h"
#include "platform/tavi_mixer.h"

// Fragment frames of an open read-back device (0 for another device).
int32_t tavi_audio_readback_frames(TaviAudioDevice *device);

// For the mixer drivers a TaviSound is a mixer voice.
inline TaviMixVoice *tavi_audio_voice(TaviSound *sound) { return reinterpret_cast<TaviMixVoice *>(sound); }
inline TaviSound *tavi_audio_sound(TaviMixVoice *voice) { return reinterpret_cast<TaviSound *>(voice); }
