// tavi_mixer: fixed-point mixing of 8-bit voices, loudest first, with click-free level
// changes at zero crossings.
#include "platform/tavi_mixer.h"
#include "platform/tavi_log.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

static const uint32_t FRACTION_MASK = 0x7FFFFFFFu;  // 31-bit position fraction

// Levels 1..31; level 0 is silence and has no table (entry 0 is never read).
static int8_t s_volume[TAVI_MIX_LEVELS][256];
static bool s_volume_built;

// Per side (0 left, 1 right) and level: the channel records at that level.
static TaviMixChannel *s_head[2][TAVI_MIX_LEVELS];
static TaviMixChannel *s_tail[2][TAVI_MIX_LEVELS];

static void build_volume_tables(void)
{
    for (int level = 1; level < TAVI_MIX_LEVELS; level++) {
        for (int b = 0; b < 256; b++) {
            int s = b - 128;
            int a = s < 0 ? -s : s;
            int v = s == 0 ? 0 : (a - 1) * level / 32;
            s_volume[level][b] = (int8_t)(s < 0 ? -v : v);
        }
    }
    s_volume_built = true;
}

static int side_of(const TaviMixChannel *ch) { return ch == &ch->voice->right ? 1 : 0; }

static void list_append(TaviMixChannel *ch)
{
    int side = side_of(ch), level = ch->level;
    ch->next = nullptr;
    ch->prev = s_tail[side][level];
    if (ch->prev)
        ch->prev->next = ch;
    else
        s_head[side][level] = ch;
    s_tail[side][level] = ch;
}

static void list_remove(TaviMixChannel *ch)
{
    int side = side_of(ch), level = ch->level;
    if (ch->prev)
        ch->prev->next = ch->next;
    else
        s_head[side][level] = ch->next;
    if (ch->next)
        ch->next->prev = ch->prev;
    else
        s_tail[side][level] = ch->prev;
    ch->next = ch->prev = nullptr;
}

static void voice_link(TaviMixVoice *v)
{
    list_append(&v->left);
    if (v->flags & TAVI_MIX_STEREO) list_append(&v->right);
    v->flags |= TAVI_MIX_LINKED;
}

static void voice_unlink(TaviMixVoice *v)
{
    if (!(v->flags & TAVI_MIX_LINKED)) return;
    list_remove(&v->left);
    if (v->flags & TAVI_MIX_STEREO) list_remove(&v->right);
    v->flags &= ~(uint32_t)TAVI_MIX_LINKED;
}

// Levels from volume and pan; a linked voice moves to the lists of its new levels so
// that every record stays in the list of its current level.
static void update_levels(TaviMixVoice *v)
{
    bool linked = v->flags & TAVI_MIX_LINKED;
    if (linked) voice_unlink(v);
    int64_t vol = v->volume, pan = v->pan;
    v->left.level = (int32_t)(((0x7FFF - pan) * vol) >> 26);
    v->right.level = (int32_t)((vol * (pan + 0x8000)) >> 26);
    if (linked) voice_link(v);
}

int tavi_mix_init(TaviMixer *mixer, int32_t rate, int32_t frames, int stereo, int32_t channels)
{
    memset(mixer, 0, sizeof *mixer);
    if (rate <= 0 || frames <= 0) return 0;
    size_t sides = stereo ? 2 : 1;
    size_t acc_bytes = sides * (size_t)frames * sizeof(int32_t);
    char *block = (char *)malloc(acc_bytes + sides * (size_t)frames);
    if (!block) return 0;
    mixer->left = (int32_t *)block;
    mixer->right = stereo ? mixer->left + frames : nullptr;
    mixer->output = (uint8_t *)(block + acc_bytes);
    mixer->channels = channels;
    mixer->stereo = stereo ? 1 : 0;
    mixer->rate = rate;
    mixer->frames = frames;
    mixer->output_16bit = 0;
    return 1;
}

void tavi_mix_release(TaviMixer *mixer)
{
    free(mixer->left);
    memset(mixer, 0, sizeof *mixer);
}

static TaviMixVoice *voice_new(TaviSoundData *data, int32_t base_rate, int stereo)
{
    TaviMixVoice *v = (TaviMixVoice *)calloc(1, sizeof *v);
    if (!v) return nullptr;
    v->left.voice = v;
    v->right.voice = v;
    v->base_rate = base_rate;
    v->rate = base_rate;
    v->volume = TAVI_MIX_VOLUME_MAX;
    v->pan = stereo ? 0 : TAVI_MIX_PAN_LEFT;
    v->flags = stereo ? TAVI_MIX_STEREO : 0;
    v->data = data;
    update_levels(v);
    return v;
}

TaviMixVoice *tavi_mix_sound_create(TaviMixer *mixer, int32_t n, const uint8_t *samples, int32_t rate)
{
    if (!s_volume_built) build_volume_tables();
    if (n < 0 || (n > 0 && !samples)) return nullptr;
    // n * output rate overflows 32 bits for a few seconds of sound.
    int64_t length = rate > 0 ? (int64_t)n * mixer->rate / rate : n;
    if (length > INT32_MAX) {
        tavi_log("Sound too long (%d bytes at %d Hz)\n", n, rate);
        return nullptr;
    }
    TaviSoundData *data = (TaviSoundData *)malloc(sizeof(TaviSoundData) + (size_t)length);
    if (!data) {
        tavi_log("Can't allocate a sound of %d bytes\n", (int)length);
        return nullptr;
    }
    data->references = 1;
    data->length = (int32_t)length;
    data->samples = (uint8_t *)(data + 1);
    // Nearest stepping: sample k is input floor(k * n / length), stepped exactly with an
    // integer quotient and remainder.
    int64_t step = length ? n / length : 0, rem = length ? n % length : 0;
    int64_t in = 0, acc = 0;
    for (int64_t k = 0; k < length; k++) {
        data->samples[k] = samples[in];
        in += step;
        acc += rem;
        if (acc >= length) {
            acc -= length;
            in++;
        }
    }
    TaviMixVoice *v = voice_new(data, mixer->rate, mixer->stereo);
    if (!v) free(data);
    return v;
}

TaviMixVoice *tavi_mix_sound_duplicate(TaviMixVoice *voice)
{
    TaviMixVoice *v = voice_new(voice->data, voice->base_rate, (voice->flags & TAVI_MIX_STEREO) != 0);
    if (!v) return nullptr;
    voice->data->references++;
    v->rate = voice->rate;
    v->volume = voice->volume;
    v->pan = voice->pan;
    v->flags |= voice->flags & TAVI_MIX_LOOP;
    update_levels(v);
    return v;
}

void tavi_mix_sound_free(TaviMixVoice *voice)
{
    if (!voice) return;
    voice_unlink(voice);
    if (--voice->data->references == 0) free(voice->data);
    free(voice);
}

void tavi_mix_play(TaviMixVoice *voice)
{
    voice->flags &= ~(uint32_t)TAVI_MIX_FINISHED;
    voice->flags |= TAVI_MIX_RESTART;
    if (!(voice->flags & TAVI_MIX_LINKED)) voice_link(voice);
}

void tavi_mix_stop(TaviMixVoice *voice)
{
    voice_unlink(voice);
    voice->flags &= ~(uint32_t)(TAVI_MIX_RESTART | TAVI_MIX_FINISHED);
}

void tavi_mix_set_rate(TaviMixVoice *voice, int32_t hz)
{
    voice->rate = hz > 0 ? hz : 0;  // a negative step would read before the samples
}

void tavi_mix_set_volume(TaviMixVoice *voice, int32_t volume)
{
    voice->volume = volume < 0 ? 0 : volume > TAVI_MIX_VOLUME_MAX ? TAVI_MIX_VOLUME_MAX : volume;
    update_levels(voice);
}

void tavi_mix_set_pan(TaviMixVoice *voice, int32_t pan)
{
    if (!(voice->flags & TAVI_MIX_STEREO)) pan = TAVI_MIX_PAN_LEFT;  // mono: one full channel
    voice->pan = pan < TAVI_MIX_PAN_LEFT    ? TAVI_MIX_PAN_LEFT
                 : pan > TAVI_MIX_PAN_RIGHT ? TAVI_MIX_PAN_RIGHT
                                            : pan;
    update_levels(voice);
}

void tavi_mix_set_loop(TaviMixVoice *voice, int loop)
{
    if (loop)
        voice->flags |= TAVI_MIX_LOOP;
    else
        voice->flags &= ~(uint32_t)TAVI_MIX_LOOP;
}

int32_t tavi_mix_position(const TaviMixVoice *voice)
{
    if ((voice->flags & (TAVI_MIX_LINKED | TAVI_MIX_RESTART)) != TAVI_MIX_LINKED) return 0;
    return voice->left.read;
}

void tavi_mix_write(TaviMixVoice *voice, int32_t n, const uint8_t *bytes, int32_t offset)
{
    int64_t length = voice->data->length;
    if (n <= 0 || length == 0) return;
    int64_t at = offset;
    if (n > length) {
        bytes += n - length;
        at += n - length;
        n = (int32_t)length;
    }
    at %= length;
    if (at < 0) at += length;
    uint8_t *s = voice->data->samples;
    int64_t first = length - at < n ? length - at : n;
    memcpy(s + at, bytes, (size_t)first);
    memcpy(s, bytes + first, (size_t)(n - first));
}

// Fixed-point playback step, integer part and 31-bit fraction. rate << 31 needs 64 bits.
static void playback_step(const TaviMixVoice *v, int64_t *whole, uint32_t *fraction)
{
    int64_t fixed = v->base_rate > 0 ? ((int64_t)v->rate << 31) / v->base_rate : 0;
    *whole = fixed >> 31;
    *fraction = (uint32_t)(fixed & FRACTION_MASK);
}

// One channel's walk through its voice's samples within a fragment: the read position
// with its 31-bit fraction, the next frame f, and whether the samples have ended.
struct MixCursor {
    const uint8_t *s;
    int64_t length;
    bool loop;
    int64_t whole;           // the playback step's integer part
    uint32_t step_fraction;  // and its fraction
    int64_t read;
    uint32_t fraction;
    bool ended;
    int32_t f;
};

// One playback step forward; true when it reached the data end.
static bool cursor_step(MixCursor *c)
{
    c->fraction += c->step_fraction;
    c->read += c->whole + (c->fraction >> 31);
    c->fraction &= FRACTION_MASK;
    return c->read >= c->length;
}

// Keeps the previous level until the waveform crosses its midpoint, so that level
// changes and restarts do not click. The wait never runs past this fragment.
static void mix_until_midpoint(MixCursor *c, int32_t *acc, int32_t frames, int32_t prev_level, bool restart)
{
    const int8_t *table = prev_level > 0 ? s_volume[prev_level] : nullptr;
    const uint8_t top = c->s[c->read] & 0x80;
    while (c->f < frames && (c->s[c->read] & 0x80) == top) {
        if (table) acc[c->f] += table[c->s[c->read]];
        c->f++;
        if (cursor_step(c)) {
            if (c->loop)
                c->read %= c->length;
            else {
                c->read = 0;
                c->fraction = 0;
                c->ended = !restart;  // a pending restart plays it again at once
            }
            break;
        }
    }
}

// The rest of the fragment at the original rate: whole runs up to the data end.
static void mix_unit_rate(MixCursor *c, int32_t *acc, int32_t frames, const int8_t *table)
{
    while (c->f < frames) {
        int64_t run = c->length - c->read < frames - c->f ? c->length - c->read : frames - c->f;
        const uint8_t *p = c->s + c->read;
        for (int64_t i = 0; i < run; i++) acc[c->f + i] += table[p[i]];
        c->f += (int32_t)run;
        c->read += run;
        if (c->read == c->length) {
            if (!c->loop) {
                c->ended = true;
                break;
            }
            c->read = 0;
        }
    }
}

// The rest of the fragment at any other rate, one step a frame.
static void mix_stepped(MixCursor *c, int32_t *acc, int32_t frames, const int8_t *table)
{
    for (; c->f < frames; c->f++) {
        acc[c->f] += table[c->s[c->read]];
        if (cursor_step(c)) {
            if (!c->loop) {
                c->ended = true;
                break;
            }
            c->read %= c->length;
        }
    }
}

// Not heard: only the position moves, by the remaining frames * step, in 64 bits.
static void advance_unheard(MixCursor *c, int32_t frames)
{
    int64_t n = frames - c->f;
    int64_t fsum = (int64_t)c->fraction + n * (int64_t)c->step_fraction;
    c->read += n * c->whole + (fsum >> 31);
    c->fraction = (uint32_t)(fsum & FRACTION_MASK);
    if (c->read >= c->length) {
        if (c->loop)
            c->read %= c->length;
        else
            c->ended = true;
    }
}

// Mixes one channel record into acc for `frames` frames; `mix` is false when it is not
// heard this fragment (over the budget, or level 0), and it is then only advanced.
static void tavi_mix_channel(TaviMixChannel *ch, int32_t *acc, int32_t frames, bool mix)
{
    TaviMixVoice *v = ch->voice;
    const bool restart = (v->flags & TAVI_MIX_RESTART) != 0;
    // Linked voices never enter a fragment finished (play clears the flag and the
    // fragment unlinks finished voices), so each side plays up to the data end itself
    // even when the other side of the voice got there first in this fragment.
    const int32_t level = mix ? ch->level : 0;
    MixCursor c;
    c.s = v->data->samples;
    c.length = v->data->length;
    c.loop = (v->flags & TAVI_MIX_LOOP) != 0;
    playback_step(v, &c.whole, &c.step_fraction);
    c.read = ch->read;
    c.fraction = ch->fraction;
    c.ended = c.length == 0;
    c.f = 0;

    if (!c.ended && ((ch->prev_level > 0 && ch->prev_level != level) || restart))
        mix_until_midpoint(&c, acc, frames, ch->prev_level, restart);
    ch->prev_level = level;
    if (restart) {
        c.read = 0;
        c.fraction = 0;
    }

    if (!c.ended && c.f < frames) {
        if (level <= 0)
            advance_unheard(&c, frames);
        else if (c.whole == 1 && c.step_fraction == 0)
            mix_unit_rate(&c, acc, frames, s_volume[level]);
        else
            mix_stepped(&c, acc, frames, s_volume[level]);
    }
    if (c.ended) {
        v->flags |= TAVI_MIX_FINISHED;
        c.read = 0;
        c.fraction = 0;
    }
    ch->read = (int32_t)c.read;
    ch->fraction = c.fraction;
}

void tavi_mix_fragment(TaviMixer *mixer)
{
    const int32_t frames = mixer->frames;
    memset(mixer->left, 0, (size_t)frames * sizeof(int32_t));
    if (mixer->right) memset(mixer->right, 0, (size_t)frames * sizeof(int32_t));
    int32_t *acc[2] = { mixer->left, mixer->right ? mixer->right : mixer->left };

    // Loudest first; left and right records of one level alternate.
    int32_t budget = mixer->channels;
    for (int level = TAVI_MIX_LEVELS - 1; level >= 0; level--) {
        TaviMixChannel *ch[2] = { s_head[0][level], mixer->stereo ? s_head[1][level] : nullptr };
        while (ch[0] || ch[1]) {
            for (int side = 0; side < 2; side++) {
                if (!ch[side]) continue;
                bool mix = budget > 0 && level > 0;
                if (mix) budget--;
                tavi_mix_channel(ch[side], acc[side], frames, mix);
                ch[side] = ch[side]->next;
            }
        }
    }

    for (int level = 0; level < TAVI_MIX_LEVELS; level++) {
        TaviMixChannel *ch = s_head[0][level];
        while (ch) {
            TaviMixChannel *next = ch->next;
            TaviMixVoice *v = ch->voice;
            v->flags &= ~(uint32_t)TAVI_MIX_RESTART;
            v->right.read = v->left.read;
            v->right.fraction = v->left.fraction;
            if (v->flags & TAVI_MIX_FINISHED) {
                voice_unlink(v);
                v->flags &= ~(uint32_t)TAVI_MIX_FINISHED;
            }
            ch = next;
        }
    }

    uint8_t *out = mixer->output;
    for (int32_t i = 0; i < frames; i++) {
        for (int side = 0; side <= mixer->stereo; side++) {
            int32_t a = acc[side][i];
            a = a < -128 ? -128 : a > 127 ? 127 : a;
            *out++ = (uint8_t)(a + 128);
        }
    }
}
