// rmd160: the RIPEMD-160 digest (the published algorithm, unchanged) with a small
// streaming interface. A context is used once: rmd160_init, any number of
// rmd160_update calls, rmd160_final; the 20-byte digest is then read from
// ctx.digest. The caller keeps the context (normally on its stack). Any thread, one
// context per thread.
#pragma once
#include <cstddef>
#include <cstdint>

enum { RMD160_DIGEST_SIZE = 20, RMD160_BLOCK_SIZE = 64 };

struct Rmd160Ctx {
    uint32_t state[5];                   // chaining words
    uint8_t digest[RMD160_DIGEST_SIZE];  // filled by rmd160_final
    uint32_t count[2];                   // bytes fed so far: low, high word
    uint8_t block[RMD160_BLOCK_SIZE];    // block being filled
    uint32_t block_fill;                 // bytes in block
};

void rmd160_init(Rmd160Ctx *ctx);
void rmd160_update(Rmd160Ctx *ctx, const void *bytes, size_t length);
void rmd160_final(Rmd160Ctx *ctx);
// One 64-byte block into the chaining words (used by update and final).
void rmd160_compress(uint32_t state[5], const uint8_t block[RMD160_BLOCK_SIZE]);

// 1 when the text of 40 hexadecimal digits (either case) spells the digest, else 0
// (also for a text that is shorter or holds a non-hex character).
int rmd160_hex_equals(const char *hex, const uint8_t digest[RMD160_DIGEST_SIZE]);
