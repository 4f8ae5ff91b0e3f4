// tavi_audio_record: raw audio file writing for --record-audio.
#include "platform/tavi_audio_record.h"
#include "platform/tavi_audio.h"
#include "platform/tavi_log.h"

#include <cerrno>
#include <cstring>

// Writes the sound of a read-back device to a raw file, one fragment per call, while the caller
// holds the FILE between open and close. Opening clears the flag below and the first failed write
// sets it, so later failures return 0 silently.
static bool s_write_failed;  // one log line per recording, not one per step

FILE *tavi_audio_record_open(const char *path)
{
    FILE *f = fopen(path, "wb");
    if (!f) {
        tavi_log("Can't create audio recording '%.900s' (%s)\n", path, strerror(errno));
        return nullptr;
    }
    s_write_failed = false;
    return f;
}

int tavi_audio_record_write(FILE *file, TaviAudioDevice *device)
{
    if (!file) return 0;
    int32_t frames = tavi_audio_fragment_frames(device);
    const uint8_t *fragment = tavi_audio_read_fragment(device);
    if (!fragment || frames <= 0) return 0;
    size_t bytes = (size_t)frames * 2;
    if (fwrite(fragment, 1, bytes, file) != bytes) {
        if (!s_write_failed) tavi_log("Can't write audio recording (%s)\n", strerror(errno));
        s_write_failed = true;
        return 0;
    }
    return 1;
}

void tavi_audio_record_close(FILE *file)
{
    // fwrite buffers, so a full disk may first show when fclose flushes the rest.
    if (file && fclose(file) != 0) tavi_log("Can't write audio recording (%s)\n", strerror(errno));
}
