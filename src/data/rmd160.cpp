/*
 * Computes a RIPEMD-160 digest from data that arrives in pieces of any size. rmd160_update gathers
 * bytes in the context's block and passes each full one to rmd160_compress, which folds it into
 * the five chaining words. rmd160_final pads the rest, compresses once or twice more and writes
 * out the digest. rmd160_init must come before each message, since final does not reset the
 * chaining words or the count.
 */
#include "data/rmd160.h"

#include <cstring>

// Message word order, rotate amounts and constants of the two parallel lines,
// five rounds of 16 steps each.
static const uint8_t s_order_left[80] = {
    0,  1, 2,  3,  4, 5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7, 4,  13, 1, 10, 6, 15, 3,  12, 0,  9,
    5,  2, 14, 11, 8, 3,  10, 14, 4, 9, 15, 8,  1,  2,  7,  0,  6, 13, 11, 5, 12, 1, 9,  11, 10, 0,  8,
    12, 4, 13, 3,  7, 15, 14, 5,  6, 2, 4,  0,  5,  9,  7,  12, 2, 10, 14, 1, 3,  8, 11, 6,  15, 13,
};
static const uint8_t s_order_right[80] = {
    5,  14, 7, 0,  9, 2,  11, 4, 13, 6,  15, 8,  1,  10, 3, 12, 6, 11, 3, 7, 0,  13, 5, 10, 14, 15, 8,
    12, 4,  9, 1,  2, 15, 5,  1, 3,  7,  14, 6,  9,  11, 8, 12, 2, 10, 0, 4, 13, 8,  6, 4,  1,  3,  11,
    15, 0,  5, 12, 2, 13, 9,  7, 10, 14, 12, 15, 10, 4,  1, 5,  8, 7,  6, 2, 13, 14, 0, 3,  9,  11,
};
// Every amount lies between 5 and 15, as rol needs.
static const uint8_t s_rotate_left[80] = {
    11, 14, 15, 12, 5,  8,  7,  9, 11, 13, 14, 15, 6,  7,  9, 8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6, 7,  14, 9,  13, 15, 14, 8, 13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6, 5,  12, 9,  15, 5,  11, 6, 8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6,
};
static const uint8_t s_rotate_right[80] = {
    8, 9,  9,  11, 13, 15, 15, 5,  7,  7, 8, 11, 14, 14, 12, 6, 9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7, 6,  15, 13, 11, 9,  7,  15, 11, 8, 6, 6,  14, 12, 13, 5, 14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6, 14, 6,  9,  12, 9,  12, 5,  15, 8, 8, 5,  12, 9,  12, 5, 14, 6,  8,  13, 6,  5,  15, 13, 11, 11,
};
// Indexed by round, one constant for 16 steps, unlike the per-step tables above.
static const uint32_t s_constant_left[5] = {
    0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xA953FD4Eu,
};
static const uint32_t s_constant_right[5] = {
    0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x7A6D76E9u, 0x00000000u,
};

// n must be from 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
static inline uint32_t rol(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

// The five boolean functions; the right line takes them in reverse round order.
static inline uint32_t round_function(int round, uint32_t x, uint32_t y, uint32_t z)
{
    switch (round) {
    case 0: return x ^ y ^ z;
    // Each bit of x picks the bit of y when set, or of z when clear; in case 3 z does the picking
    // between x and y.
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// Runs two independent 80-step lines over the same block and the same starting words, then adds
// both into the state.
void rmd160_compress(uint32_t state[5], const uint8_t block[RMD160_BLOCK_SIZE])
{
    uint32_t x[16];
    // Assembling words byte by byte makes the result independent of host byte order and alignment:
    // bytes 01 02 03 04 become 0x04030201.
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 | (uint32_t)block[4 * i + 2] << 16 |
               (uint32_t)block[4 * i + 3] << 24;

    uint32_t al = state[0], bl = state[1], cl = state[2], dl = state[3], el = state[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; j++) {
        int round = j / 16;
        // The new word needs all five old values, so it is held in t until the others have moved
        // along by one place.
        uint32_t t = rol(al + round_function(round, bl, cl, dl) + x[s_order_left[j]] + s_constant_left[round],
                         s_rotate_left[j]) +
                     el;
        al = el;
        el = dl;
        dl = rol(cl, 10);
        cl = bl;
        bl = t;
        // The function index runs backwards here: at step 0 the left line uses function 0 and the
        // right line function 4.
        t = rol(ar + round_function(4 - round, br, cr, dr) + x[s_order_right[j]] + s_constant_right[round],
                s_rotate_right[j]) +
            er;
        ar = er;
        er = dr;
        dr = rol(cr, 10);
        cr = br;
        br = t;
    }
    // Each sum takes the next state word along and one word from each line. The new first word
    // waits in t because the old state[0] is still needed for state[4].
    uint32_t t = state[1] + cl + dr;
    state[1] = state[2] + dl + er;
    state[2] = state[3] + el + ar;
    state[3] = state[4] + al + br;
    state[4] = state[0] + bl + cr;
    state[0] = t;
}

void rmd160_init(Rmd160Ctx *ctx)
{
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    ctx->state[4] = 0xC3D2E1F0u;
    memset(ctx->digest, 0, sizeof ctx->digest);
    ctx->count[0] = ctx->count[1] = 0;
    // The block itself needs no clearing, since only its first block_fill bytes are ever taken as
    // message data.
    ctx->block_fill = 0;
}

void rmd160_update(Rmd160Ctx *ctx, const void *bytes, size_t length)
{
    const uint8_t *p = (const uint8_t *)bytes;
    // The count is joined to 64 bits for the addition so that a carry out of the low word reaches
    // the high one.
    uint64_t total = ((uint64_t)ctx->count[1] << 32 | ctx->count[0]) + (uint64_t)length;
    ctx->count[0] = (uint32_t)total;
    ctx->count[1] = (uint32_t)(total >> 32);
    while (length > 0) {
        // With 60 bytes waiting and 10 arriving, 4 complete the block and are compressed, and the
        // other 6 start the next. A length of zero skips the loop.
        size_t take = RMD160_BLOCK_SIZE - ctx->block_fill;
        if (take > length) take = length;
        memcpy(ctx->block + ctx->block_fill, p, take);
        ctx->block_fill += (uint32_t)take;
        p += take;
        length -= take;
        // Compressing as soon as the block is full keeps block_fill below 64 between calls, which
        // is why rmd160_final has room for its 0x80 byte.
        if (ctx->block_fill == RMD160_BLOCK_SIZE) {
            rmd160_compress(ctx->state, ctx->block);
            ctx->block_fill = 0;
        }
    }
}

void rmd160_final(Rmd160Ctx *ctx)
{
    // The message is completed by 0x80, zeros and its length in bits as a 64-bit
    // little-endian number; when fewer than 8 bytes are left after the 0x80 the
    // length goes into a second block.
    uint64_t bits = ((uint64_t)ctx->count[1] << 32 | ctx->count[0]) << 3;
    ctx->block[ctx->block_fill++] = 0x80;
    // A tail of 55 bytes becomes 56 with the 0x80 and still fits with the length; a tail of 56
    // becomes 57 and needs the extra block.
    if (ctx->block_fill > RMD160_BLOCK_SIZE - 8) {
        memset(ctx->block + ctx->block_fill, 0, RMD160_BLOCK_SIZE - ctx->block_fill);
        rmd160_compress(ctx->state, ctx->block);
        ctx->block_fill = 0;
    }
    memset(ctx->block + ctx->block_fill, 0, RMD160_BLOCK_SIZE - 8 - ctx->block_fill);
    // A 3-byte message has 24 bits, so the first of these bytes is 0x18 and the other seven are
    // zero.
    for (int i = 0; i < 8; i++) ctx->block[RMD160_BLOCK_SIZE - 8 + i] = (uint8_t)(bits >> (8 * i));
    rmd160_compress(ctx->state, ctx->block);
    ctx->block_fill = 0;
    // Words are written low byte first, matching the way rmd160_compress reads them.
    for (int i = 0; i < 5; i++)
        for (int b = 0; b < 4; b++) ctx->digest[4 * i + b] = (uint8_t)(ctx->state[i] >> (8 * b));
}

// Returns 0 to 15, or -1 for anything else, so callers must test the sign before combining digits.
static int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int rmd160_hex_equals(const char *hex, const uint8_t digest[RMD160_DIGEST_SIZE])
{
    if (!hex) return 0;
    for (int i = 0; i < RMD160_DIGEST_SIZE; i++) {
        // A short text ends at its terminator, which is not a hex digit.
        int hi = hex_value(hex[2 * i]);
        // Leaving here keeps the next line from reading past the terminator of a short text.
        if (hi < 0) return 0;
        int lo = hex_value(hex[2 * i + 1]);
        // The first digit is the high half: 'A' and '5' give 10 << 4 | 5, which is 0xA5.
        if (lo < 0 || (uint8_t)(hi << 4 | lo) != digest[i]) return 0;
    }
    return 1;
}
