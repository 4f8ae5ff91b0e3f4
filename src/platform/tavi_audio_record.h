// tavi_audio_record: the raw audio file of --record-audio. One fragment of the read-back
// driver is written per simulation step, so 1/128 s of sound per step: 690 stereo
// frames at 88320 Hz, unsigned 8-bit, left then right (1380 bytes, no header).
// Game thread only. Use from start-up, the main loop and shutdown:
//   FILE *rec = tavi_audio_record_open(path);            // before opening audio
//   device = tavi_audio_open_readback(window, TAVI_RECORD_RATE, TAVI_RECORD_FRAMES);
//   each step, after the race step, when rec and device: tavi_audio_record_write(rec, device);
//   shutdown: tavi_audio_close(device); tavi_audio_record_close(rec);
#pragma once
#include <cstdio>

struct TaviAudioDevice;

enum {
    TAVI_RECORD_RATE = 88320,  // Hz: 690 frames per 1/128 s step
    TAVI_RECORD_FRAMES = 690,
};

// Creates (empties) the file at a plain path. Null after a log line when it cannot.
FILE *tavi_audio_record_open(const char *path);
// Mixes one fragment of a read-back device and appends it: 1, or 0 when the device
// gives no fragment or the write fails (logged once per recording).
int tavi_audio_record_write(FILE *file, TaviAudioDevice *device);
void tavi_audio_record_close(FILE *file);
