// Span routines of the software ground composition: decal texels blended into a row
// of the picture (nearest or bilinear) and the shading multiplied into a row. The
// vectorised forms (SSE2, two texels per step) compute exactly the fixed-point steps
// of the plain forms, so both paths give the same pictures.
#include "terrain/ground_tex.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>
#include "util/vec3.h"

namespace {

// (d (255 - a) + s a) / 255 in integer division: alpha 0 keeps d, 255 gives s.
inline uint8_t blend(int d, int s, int a) { return (uint8_t)((d * (255 - a) + s * a) / 255); }

// Bilinear RGBA sample at (u - 0.5, v - 0.5) with 8-bit weights (8.8 positions).
inline void bilinear_rgba(const uint8_t *pic, int32_t w, int32_t h, int32_t u, int32_t v, int out[4])
{
    // Shifting a 16.16 position right by 8 leaves 8.8, where 128 is the half texel up to a texel's
    // centre. The bound w * 256 - 257 keeps the right-hand neighbour inside the row: for w = 4 it
    // is 767, so x stops at 2 with fx = 255. A side of one texel would make the bound negative, so
    // 0 replaces it.
    const int32_t pu = clampi((u >> 8) - 128, 0, w * 256 - 257 > 0 ? w * 256 - 257 : 0);
    const int32_t pv = clampi((v >> 8) - 128, 0, h * 256 - 257 > 0 ? h * 256 - 257 : 0);
    const int32_t x = pu >> 8, z = pv >> 8, fx = pu & 255, fz = pv & 255;
    // For sides of two texels or more the clamp already keeps x + 1 and z + 1 inside; the tests
    // serve a side of one texel, where both corners become the same texel.
    const int32_t x1 = x + 1 < w ? x + 1 : x, z1 = z + 1 < h ? z + 1 : z;
    const uint8_t *p00 = pic + ((size_t)z * w + x) * 4, *p10 = pic + ((size_t)z * w + x1) * 4;
    const uint8_t *p01 = pic + ((size_t)z1 * w + x) * 4, *p11 = pic + ((size_t)z1 * w + x1) * 4;
    for (int c = 0; c < 4; c++) {
        const int32_t a = p00[c] * (256 - fx) + p10[c] * fx;
        const int32_t b = p01[c] * (256 - fx) + p11[c] * fx;
        // Each weight pair sums to 256, so the largest sum is 255 * 65536 and shifts back to
        // exactly 255: an opaque area keeps alpha 255. The fraction is cut off, not rounded.
        out[c] = (a * (256 - fz) + b * fz) >> 16;
    }
}

// Shading sample at a 16.16 grid position, 8.8 positions and weights; sum scaled 2^16.
inline void shade_sample(const uint8_t *shading, int32_t grid, int32_t u, int32_t v, uint32_t out[3])
{
    // No half texel is taken off here, unlike in bilinear_rgba. With a grid of at least 2 this
    // bound holds x and z to grid - 2, so the neighbours 3 bytes and one row further on need no
    // test of their own.
    const int32_t hi = grid * 256 - 257;
    const int32_t pu = clampi(u >> 8, 0, hi), pv = clampi(v >> 8, 0, hi);
    const int32_t x = pu >> 8, z = pv >> 8, fx = pu & 255, fz = pv & 255;
    const uint8_t *p00 = shading + ((size_t)z * grid + x) * 3, *p10 = p00 + 3;
    const uint8_t *p01 = p00 + (size_t)grid * 3, *p11 = p01 + 3;
    for (int c = 0; c < 3; c++) {
        const uint32_t a = p00[c] * (256 - fx) + p10[c] * fx;
        const uint32_t b = p01[c] * (256 - fx) + p11[c] * fx;
        // The 16 fraction bits stay in for the caller's product with the texel. The largest sum,
        // 255 * 65536 = 16711680, stays below 2^24.
        out[c] = a * (256 - fz) + b * fz;
    }
}

}  // namespace

// Steps a 16.16 position by (du, dv) per pixel and takes the texel it falls in. Positions outside
// the picture are clamped, so the border texels repeat. Both w and h must be at least 1.
void ground_span_blend_nearest_plain(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h,
                                     int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int32_t i = 0; i < len; i++, dst += 3, u += du, v += dv) {
        const uint8_t *s = pic + ((size_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1)) * 4;
        const int a = s[3];
        if (a == 0) continue;
        // Alpha 255 copies the texel, which is what blend would return, without the division.
        for (int c = 0; c < 3; c++) dst[c] = a == 255 ? s[c] : blend(dst[c], s[c], a);
    }
}

void ground_span_blend_bilinear_plain(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h,
                                      int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int32_t i = 0; i < len; i++, dst += 3, u += du, v += dv) {
        int s[4];
        bilinear_rgba(pic, w, h, u, v, s);
        if (s[3] == 0) continue;
        // The colour is interpolated separately from alpha and not weighted by it, so the colour
        // bytes of transparent texels next to a decal's edge do show in the blend.
        for (int c = 0; c < 3; c++) dst[c] = s[3] == 255 ? (uint8_t)s[c] : blend(dst[c], s[c], s[3]);
    }
}

void ground_span_shade_plain(uint8_t *dst, int32_t len, const uint8_t *shading, int32_t grid, int32_t u,
                             int32_t v, int32_t du)
{
    for (int32_t i = 0; i < len; i++, dst += 3, u += du) {
        uint32_t s[3];
        shade_sample(shading, grid, u, v, s);
        for (int c = 0; c < 3; c++) {
            // texel x shading / 128: the shading is stored at half intensity.
            const uint32_t r = (dst[c] * s[c]) >> 23;
            // Shading 128 gives a sum of 2^23 and leaves the texel as it is. A texel of 200 under
            // shading 255 gives 398 and is capped. The largest product, 255 * 16711680, still fits
            // in 32 unsigned bits.
            dst[c] = (uint8_t)(r > 255 ? 255 : r);
        }
    }
}

#if defined(__SSE2__)

namespace {

// 16-bit lanes a * b as two registers of 32-bit products (lanes 0-3, lanes 4-7).
inline void mul_wide(__m128i a, __m128i b, __m128i *lo, __m128i *hi)
{
    // The high half must be the unsigned one: the row sums passed in reach 65280 and would count
    // as negative in a signed multiply.
    const __m128i l = _mm_mullo_epi16(a, b), hgh = _mm_mulhi_epu16(a, b);
    *lo = _mm_unpacklo_epi16(l, hgh);
    *hi = _mm_unpackhi_epi16(l, hgh);
}

// Two texels' RGBA bytes (lanes 0-3 and 4-7) as 16-bit lanes.
inline __m128i load2(const uint8_t *a, const uint8_t *b)
{
    // memcpy reads the four bytes at any alignment.
    uint32_t x, y;
    memcpy(&x, a, 4);
    memcpy(&y, b, 4);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)x), _mm_cvtsi32_si128((int)y)),
                             _mm_setzero_si128());
}

inline __m128i load2rgb(const uint8_t *a, const uint8_t *b)
{
    // Pixels and shading are three bytes wide, so a plain four-byte load could read past the end
    // of the row or grid. The fourth lane is set to 0 and store2rgb leaves it out.
    const uint8_t qa[4] = { a[0], a[1], a[2], 0 }, qb[4] = { b[0], b[1], b[2], 0 };
    return load2(qa, qb);
}

// Two 16-bit values, each spread over its texel's four lanes.
inline __m128i spread2(int a, int b)
{
    // _mm_set_epi16 takes the highest lane first, so b, listed first, lands in lanes 4-7 and a in
    // lanes 0-3, matching load2.
    return _mm_set_epi16((short)b, (short)b, (short)b, (short)b, (short)a, (short)a, (short)a, (short)a);
}

// (d (255 - a) + s a) / 255 on 16-bit lanes, exact: x / 255 = (x + 1 + (x >> 8)) >> 8.
inline __m128i blend16(__m128i d, __m128i s, __m128i a)
{
    // The sum is at most 255 * 255 = 65025 and fits an unsigned lane. For that value the next step
    // gives 65025 + 1 + 254 = 65280, and the shift by 8 gives 255. The shifts have to be logical,
    // since such lanes have their top bit set.
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(d, _mm_sub_epi16(_mm_set1_epi16(255), a)),
                                    _mm_mullo_epi16(s, a));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

inline void store2rgb(uint8_t *dst, __m128i v, int both)
{
    alignas(16) uint16_t lanes[8];
    _mm_store_si128((__m128i *)lanes, v);
    dst[0] = (uint8_t)lanes[0];
    dst[1] = (uint8_t)lanes[1];
    dst[2] = (uint8_t)lanes[2];
    // For the last pixel of an odd length the second half is dropped, because dst + 3 lies beyond
    // the span.
    if (both) {
        dst[3] = (uint8_t)lanes[4];
        dst[4] = (uint8_t)lanes[5];
        dst[5] = (uint8_t)lanes[6];
    }
}

// Bilinear RGBA of two texels as 16-bit lanes.
inline __m128i bilinear2(const uint8_t *pic, int32_t w, int32_t h, const int32_t u[2], const int32_t v[2])
{
    const uint8_t *p[2][4];
    int fx[2], fz[2];
    for (int k = 0; k < 2; k++) {
        // Positions, bounds and corners must stay the same as in bilinear_rgba, or the two paths
        // would give different pictures.
        const int32_t pu = clampi((u[k] >> 8) - 128, 0, w * 256 - 257 > 0 ? w * 256 - 257 : 0);
        const int32_t pv = clampi((v[k] >> 8) - 128, 0, h * 256 - 257 > 0 ? h * 256 - 257 : 0);
        const int32_t x = pu >> 8, z = pv >> 8;
        const int32_t x1 = x + 1 < w ? x + 1 : x, z1 = z + 1 < h ? z + 1 : z;
        fx[k] = pu & 255;
        fz[k] = pv & 255;
        p[k][0] = pic + ((size_t)z * w + x) * 4;
        p[k][1] = pic + ((size_t)z * w + x1) * 4;
        p[k][2] = pic + ((size_t)z1 * w + x) * 4;
        p[k][3] = pic + ((size_t)z1 * w + x1) * 4;
    }
    const __m128i wx1 = spread2(fx[0], fx[1]), wx0 = _mm_sub_epi16(_mm_set1_epi16(256), wx1);
    const __m128i wz1 = spread2(fz[0], fz[1]), wz0 = _mm_sub_epi16(_mm_set1_epi16(256), wz1);
    // The horizontal step fits 16 bits, at most 255 * 256 = 65280. The vertical step multiplies by
    // up to 256 again, so it goes through mul_wide into 32-bit lanes.
    const __m128i a = _mm_add_epi16(_mm_mullo_epi16(load2(p[0][0], p[1][0]), wx0),
                                    _mm_mullo_epi16(load2(p[0][1], p[1][1]), wx1));
    const __m128i b = _mm_add_epi16(_mm_mullo_epi16(load2(p[0][2], p[1][2]), wx0),
                                    _mm_mullo_epi16(load2(p[0][3], p[1][3]), wx1));
    __m128i a0, a1, b0, b1;
    mul_wide(a, wz0, &a0, &a1);
    mul_wide(b, wz1, &b0, &b1);
    const __m128i s0 = _mm_srli_epi32(_mm_add_epi32(a0, b0), 16);
    const __m128i s1 = _mm_srli_epi32(_mm_add_epi32(a1, b1), 16);
    // The values are at most 255 here, so the signed saturation of the pack does not change them.
    return _mm_packs_epi32(s0, s1);
}

inline int lane(__m128i v, int i)
{
    alignas(16) uint16_t lanes[8];
    _mm_store_si128((__m128i *)lanes, v);
    // The lane number is a run-time value, while the SSE2 extract instruction needs a constant,
    // hence the way through memory.
    return lanes[i];
}

}  // namespace

void ground_span_blend_nearest(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h, int32_t u,
                               int32_t v, int32_t du, int32_t dv)
{
    for (int32_t i = 0; i < len; i += 2, dst += 6, u += 2 * du, v += 2 * dv) {
        const int both = i + 1 < len;
        const uint8_t *s0 = pic + ((size_t)clampi(v >> 16, 0, h - 1) * w + clampi(u >> 16, 0, w - 1)) * 4;
        const int32_t u1 = u + du, v1 = v + dv;
        // Without a second pixel the first texel stands in for it, so the test below depends on
        // the real pixel alone.
        const uint8_t *s1 = both ? pic +
                                       ((size_t)clampi(v1 >> 16, 0, h - 1) * w + clampi(u1 >> 16, 0, w - 1)) *
                                           4
                                 : s0;
        // The pair is skipped when both alphas are 0. If just one is 0, the blend writes that
        // pixel back unchanged, since d * 255 / 255 is d.
        if (s0[3] == 0 && s1[3] == 0) continue;
        const __m128i d = load2rgb(dst, both ? dst + 3 : dst);
        store2rgb(dst, blend16(d, load2(s0, s1), spread2(s0[3], s1[3])), both);
    }
}

void ground_span_blend_bilinear(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h,
                                int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int32_t i = 0; i < len; i += 2, dst += 6, u += 2 * du, v += 2 * dv) {
        const int both = i + 1 < len;
        // For an odd length the last step samples the first position twice and the second result
        // is not stored.
        const int32_t us[2] = { u, both ? u + du : u }, vs[2] = { v, both ? v + dv : v };
        const __m128i s = bilinear2(pic, w, h, us, vs);
        const int a0 = lane(s, 3), a1 = lane(s, 7);
        if (a0 == 0 && a1 == 0) continue;
        const __m128i d = load2rgb(dst, both ? dst + 3 : dst);
        store2rgb(dst, blend16(d, s, spread2(a0, a1)), both);
    }
}

void ground_span_shade(uint8_t *dst, int32_t len, const uint8_t *shading, int32_t grid, int32_t u, int32_t v,
                       int32_t du)
{
    const int32_t hi = grid * 256 - 257;
    // There is no dv: v is constant along the span, so its grid row and vertical weights are
    // worked out once.
    const int32_t pv = clampi(v >> 8, 0, hi), z = pv >> 8, fz = pv & 255;
    const __m128i wz1 = _mm_set1_epi16((short)fz), wz0 = _mm_set1_epi16((short)(256 - fz));
    for (int32_t i = 0; i < len; i += 2, dst += 6, u += 2 * du) {
        const int both = i + 1 < len;
        const uint8_t *p[2];
        int fx[2];
        for (int k = 0; k < 2; k++) {
            // For an odd length the second position lies past the span, but the clamp keeps its
            // reads inside the grid, and store2rgb drops the result.
            const int32_t pu = clampi((u + k * du) >> 8, 0, hi);
            fx[k] = pu & 255;
            p[k] = shading + ((size_t)z * grid + (pu >> 8)) * 3;
        }
        const size_t row = (size_t)grid * 3;
        const __m128i wx1 = spread2(fx[0], fx[1]), wx0 = _mm_sub_epi16(_mm_set1_epi16(256), wx1);
        const __m128i a = _mm_add_epi16(_mm_mullo_epi16(load2rgb(p[0], p[1]), wx0),
                                        _mm_mullo_epi16(load2rgb(p[0] + 3, p[1] + 3), wx1));
        const __m128i b = _mm_add_epi16(_mm_mullo_epi16(load2rgb(p[0] + row, p[1] + row), wx0),
                                        _mm_mullo_epi16(load2rgb(p[0] + row + 3, p[1] + row + 3), wx1));
        __m128i a0, a1, b0, b1;
        mul_wide(a, wz0, &a0, &a1);
        mul_wide(b, wz1, &b0, &b1);
        const __m128i s0 = _mm_add_epi32(a0, b0), s1 = _mm_add_epi32(a1, b1);  // < 2^24
        // texel x S >> 23 with S = 256 Sh + Sl: (texel Sh + (texel Sl >> 8)) >> 15.
        const __m128i t = load2rgb(dst, both ? dst + 3 : dst);
        // A texel times S needs a 32-bit multiply that SSE2 does not have, so S is split into its
        // upper 16 and lower 8 bits. S is at most 16711680, so S >> 8 is at most 65280 and fits an
        // unsigned lane.
        alignas(16) uint32_t S[8];
        _mm_store_si128((__m128i *)S, s0);
        _mm_store_si128((__m128i *)(S + 4), s1);
        const __m128i shi = _mm_set_epi16((short)(S[7] >> 8), (short)(S[6] >> 8), (short)(S[5] >> 8),
                                          (short)(S[4] >> 8), (short)(S[3] >> 8), (short)(S[2] >> 8),
                                          (short)(S[1] >> 8), (short)(S[0] >> 8));
        const __m128i slo = _mm_set_epi16((short)(S[7] & 255), (short)(S[6] & 255), (short)(S[5] & 255),
                                          (short)(S[4] & 255), (short)(S[3] & 255), (short)(S[2] & 255),
                                          (short)(S[1] & 255), (short)(S[0] & 255));
        __m128i m0, m1;
        mul_wide(t, shi, &m0, &m1);
        // The product is at most 255 * 255 and fits 16 bits. The 8 bits cut off here lie below the
        // final shift and cannot carry into the result: for texel 200 and S = 2^23, Sh is 32768,
        // Sl is 0 and the result is 200.
        const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(t, slo), 8);
        const __m128i r0 = _mm_srli_epi32(_mm_add_epi32(m0, _mm_unpacklo_epi16(low, _mm_setzero_si128())),
                                          15);
        const __m128i r1 = _mm_srli_epi32(_mm_add_epi32(m1, _mm_unpackhi_epi16(low, _mm_setzero_si128())),
                                          15);
        const __m128i r = _mm_packs_epi32(r0, r1);
        // The largest value is 508, which the signed pack keeps, so the cap at 255 has to come
        // before store2rgb cuts the lanes down to bytes.
        const __m128i capped = _mm_min_epi16(r, _mm_set1_epi16(255));
        store2rgb(dst, capped, both);
    }
}

#else

// Without SSE2 the public names forward to the plain forms, so callers use the same functions on
// either build.
void ground_span_blend_nearest(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h, int32_t u,
                               int32_t v, int32_t du, int32_t dv)
{
    ground_span_blend_nearest_plain(dst, len, pic, w, h, u, v, du, dv);
}
void ground_span_blend_bilinear(uint8_t *dst, int32_t len, const uint8_t *pic, int32_t w, int32_t h,
                                int32_t u, int32_t v, int32_t du, int32_t dv)
{
    ground_span_blend_bilinear_plain(dst, len, pic, w, h, u, v, du, dv);
}
void ground_span_shade(uint8_t *dst, int32_t len, const uint8_t *shading, int32_t grid, int32_t u, int32_t v,
                       int32_t du)
{
    ground_span_shade_plain(dst, len, shading, grid, u, v, du);
}

#endif
