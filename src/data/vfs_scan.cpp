// vfs_scan: the formatted scanner over a VFile. Works like the runtime's scanf
// family, but on data-file members and gzip streams alike, with one byte of
// look-ahead kept in the VFile: a byte the scan looked at but did not take is the
// first byte of the next read of any kind.
//
// Rules that differ from the C library and that the text readers rely on:
// - a literal that does not match (or the end of the input at a literal) ends the
//   scan with -1, whatever was assigned before;
// - integer targets are 32 bits ("h": 16), whatever "l" or "ll" say;
// - reals are accumulated in long double and scaled by exact powers of ten;
//   infinity, NaN and hexadecimal reals are not read, and a number whose value is
//   not finite in the target's size (too large, or a mantissa of thousands of digits
//   whose scaling gives NaN) is a matching failure: nothing is stored, so no reader
//   takes a non-finite number from a file.
#include "data/vfs.h"
#include "data/vfs_local.h"

#include <cctype>
#include <cmath>
#include <cstring>

enum { SCAN_NO_WIDTH = 1000000 };

// The scan in progress: the file and the bytes taken so far by this call.
struct Scan {
    VFile *file;
    int32_t taken;
};

static int scan_peek(Scan *s) { return vfs_peek(s->file); }
static void scan_take(Scan *s)
{
    vfs_take(s->file);
    s->taken++;
}

static int is_space(int c) { return c >= 0 && isspace(c); }

// Skips whitespace; the next byte, or -1 at the end of the input.
static int skip_space(Scan *s)
{
    int c;
    while (is_space(c = scan_peek(s))) scan_take(s);
    return c;
}

static int digit_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

static int scan_integer(Scan *s, void *target, int base, int width, int modifiers)
{
    if (width <= 0) width = SCAN_NO_WIDTH;
    int c = scan_peek(s);
    if (c < 0) return -1;
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        scan_take(s);
        width--;
    }
    bool have_digit = false;
    if (base == 0) {
        c = width > 0 ? scan_peek(s) : -1;
        base = 10;
        if (c == '0') {
            scan_take(s);
            width--;
            have_digit = true;
            base = 8;
            c = width > 0 ? scan_peek(s) : -1;
            if (c == 'x' || c == 'X') {
                scan_take(s);
                width--;
                have_digit = false;
                base = 16;
            }
        }
    }
    uint32_t value = 0;
    while (width > 0) {
        c = scan_peek(s);
        if (c < 0) break;
        int d = digit_value(c);
        if (d >= base) break;
        scan_take(s);
        width--;
        value = value * (uint32_t)base + (uint32_t)d;
        have_digit = true;
    }
    if (!have_digit) return 0;
    if (negative) value = 0u - value;
    if (!(modifiers & VFS_SCAN_SUPPRESS) && target) {
        if (modifiers & VFS_SCAN_SHORT)
            *(int16_t *)target = (int16_t)(uint16_t)value;
        else
            *(int32_t *)target = (int32_t)value;
    }
    return 1;
}

int vfs_scan_integer(VFile *f, void *target, int base, int width, int modifiers)
{
    Scan s = { f, 0 };
    return scan_integer(&s, target, base, width, modifiers);
}

// 10^(2^i) for i = 0..12; exponents beyond 8191 take further factors of 10^4096.
static const long double s_powers_of_ten[13] = {
    1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L, 1e64L, 1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L,
};

static long double power_of_ten(int64_t magnitude)
{
    long double p = 1.0L;
    while (magnitude >= 8192) {
        p *= s_powers_of_ten[12];
        magnitude -= 4096;
    }
    for (int i = 0; i < 13; i++)
        if (magnitude & ((int64_t)1 << i)) p *= s_powers_of_ten[i];
    return p;
}

// 1 on success, 0 on a matching failure, -1 when the input ended after the sign.
static int scan_real(Scan *s, long double *out, int width)
{
    if (width <= 0) width = SCAN_NO_WIDTH;
    bool negative = false;
    int c = scan_peek(s);
    if (c == '-' || c == '+') {
        negative = c == '-';
        scan_take(s);
        width--;
        if (scan_peek(s) < 0) return -1;
    }
    long double mantissa = 0.0L;
    int64_t exponent = 0;
    bool have_mantissa = false, have_point = false;
    while (width > 0) {
        c = scan_peek(s);
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10.0L + (long double)(c - '0');
            if (have_point) exponent--;
        } else if (c == '.' && !have_point) {
            have_point = true;
        } else {
            break;
        }
        scan_take(s);
        width--;
        have_mantissa = true;
    }
    if (width > 0 && ((c = scan_peek(s)) == 'e' || c == 'E')) {
        scan_take(s);
        width--;
        bool exp_negative = false;
        c = width > 0 ? scan_peek(s) : -1;
        if (c == '-' || c == '+') {
            exp_negative = c == '-';
            scan_take(s);
            width--;
        }
        int64_t e = 0;
        while (width > 0 && (c = scan_peek(s)) >= '0' && c <= '9') {
            scan_take(s);
            width--;
            if (e < 100000000) e = e * 10 + (c - '0');  // far past any finite value
        }
        exponent += exp_negative ? -e : e;
    }
    if (!have_mantissa) return 0;
    long double value = mantissa;
    if (value != 0.0L && exponent != 0) {
        long double p = power_of_ten(exponent < 0 ? -exponent : exponent);
        value = exponent > 0 ? value * p : value / p;
    }
    *out = negative ? -value : value;
    return 1;
}

int vfs_vscanf(VFile *f, const char *fmt, va_list args)
{
    Scan scan = { f, 0 };
    Scan *s = &scan;
    int assigned = 0;
    // An input failure returns the assignments so far, or -1 when there are none.
    auto input_failure = [&assigned]() { return assigned ? assigned : -1; };

    const unsigned char *p = (const unsigned char *)fmt;
    while (*p) {
        if (isspace(*p)) {
            skip_space(s);
            p++;
            continue;
        }
        if (*p != '%') {
            if (scan_peek(s) != *p) return -1;
            scan_take(s);
            p++;
            continue;
        }
        p++;
        if (*p == '%') {
            if (scan_peek(s) != '%') return -1;
            scan_take(s);
            p++;
            continue;
        }

        // Modifiers in any order, then the conversion letter.
        int width = 0, modifiers = 0;
        for (;; p++) {
            if (*p >= '0' && *p <= '9') {
                if (width < SCAN_NO_WIDTH) width = width * 10 + (*p - '0');
            } else if (*p == '*') {
                modifiers |= VFS_SCAN_SUPPRESS;
            } else if (*p == 'h') {
                modifiers |= VFS_SCAN_SHORT;
            } else if (*p == 'l') {
                modifiers |= (modifiers & VFS_SCAN_LONG) ? VFS_SCAN_LONGLONG : VFS_SCAN_LONG;
            } else if (*p == 'L' || *p == 'q') {
                modifiers |= VFS_SCAN_LONGLONG;
            } else {
                break;
            }
        }
        if (width == 0 || width > SCAN_NO_WIDTH) width = SCAN_NO_WIDTH;
        bool suppress = modifiers & VFS_SCAN_SUPPRESS;
        int letter = *p++;

        switch (letter) {
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            if (skip_space(s) < 0) return input_failure();
            int base = letter == 'd' ? 10 : letter == 'i' ? 0 : letter == 'o' ? 8 : 16;
            void *target = suppress ? nullptr : va_arg(args, void *);
            int r = scan_integer(s, target, base, width, modifiers);
            if (r < 0) return input_failure();
            if (r == 0) return assigned;
            if (!suppress) assigned++;
            break;
        }
        case 'f': {
            if (skip_space(s) < 0) return input_failure();
            long double value = 0;
            int r = scan_real(s, &value, width);
            void *target = suppress ? nullptr : va_arg(args, void *);
            if (r < 0) return input_failure();
            if (r == 0) return assigned;
            // Rounded to the stored size first: 1e39 is a finite long double but an
            // infinite float.
            const bool finite = (modifiers & VFS_SCAN_LONGLONG) ? std::isfinite(value)
                                : (modifiers & VFS_SCAN_LONG)   ? std::isfinite((double)value)
                                                                : std::isfinite((float)value);
            if (!finite) return assigned;
            if (!suppress) {
                if (modifiers & VFS_SCAN_LONGLONG)
                    *(long double *)target = value;
                else if (modifiers & VFS_SCAN_LONG)
                    *(double *)target = (double)value;
                else
                    *(float *)target = (float)value;
                assigned++;
            }
            break;
        }
        case 's': {
            if (skip_space(s) < 0) return input_failure();
            char *out = suppress ? nullptr : va_arg(args, char *);
            int n = 0, c;
            while (n < width && (c = scan_peek(s)) >= 0 && !is_space(c)) {
                scan_take(s);
                if (out) out[n] = (char)c;
                n++;
            }
            if (out) {
                out[n] = 0;
                assigned++;
            }
            break;
        }
        case 'c': {
            int count = width == SCAN_NO_WIDTH ? 1 : width;
            char *out = suppress ? nullptr : va_arg(args, char *);
            for (int n = 0; n < count; n++) {
                int c = scan_peek(s);
                if (c < 0) return input_failure();
                scan_take(s);
                if (out) out[n] = (char)c;
            }
            if (out) assigned++;
            break;
        }
        case '[': {
            bool member[256] = {};
            bool invert = false;
            if (*p == '^') {
                invert = true;
                p++;
            }
            if (*p == ']') {
                member[(unsigned char)']'] = true;
                p++;
            }
            while (*p && *p != ']') {
                if (p[1] == '-' && p[2] && p[2] != ']') {
                    for (int c = p[0]; c <= p[2]; c++) member[c] = true;
                    p += 3;
                } else {
                    member[*p++] = true;
                }
            }
            if (!*p) return assigned;  // the set has no end
            p++;
            char *out = suppress ? nullptr : va_arg(args, char *);
            int n = 0, c;
            while (n < width && (c = scan_peek(s)) >= 0 && member[c] != invert) {
                scan_take(s);
                if (out) out[n] = (char)c;
                n++;
            }
            if (n == 0) return scan_peek(s) < 0 ? input_failure() : assigned;
            if (out) {
                out[n] = 0;
                assigned++;
            }
            break;
        }
        case 'n': {
            if (suppress) break;
            void *target = va_arg(args, void *);
            if (modifiers & VFS_SCAN_SHORT)
                *(int16_t *)target = (int16_t)s->taken;
            else
                *(int32_t *)target = s->taken;
            break;
        }
        default: return assigned;
        }
    }
    return assigned;
}

// The comment loop as one pass: at a line start white space is taken and a "#" starts
// a comment, whose bytes are taken up to its "\n" (left for the white space) or for at
// most SCAN_NO_WIDTH bytes, after which the loop would look for a "#" again. What a
// gzip stream has inflated is walked in place, a comment's bytes with memchr; other
// bytes go one at a time through the look-ahead.
void vfs_skip_comments(VFile *f)
{
    bool in_comment = false;
    int32_t comment = 0;  // bytes of the comment taken so far
    for (;;) {
        size_t n;
        if (const uint8_t *p = vfs_buffered(f, &n)) {
            size_t i = 0;
            while (i < n) {
                if (in_comment) {
                    const size_t room = (size_t)(SCAN_NO_WIDTH - comment);
                    const size_t span = n - i < room ? n - i : room;
                    const uint8_t *nl = (const uint8_t *)memchr(p + i, '\n', span);
                    const size_t k = nl ? (size_t)(nl - (p + i)) : span;
                    i += k;
                    comment += (int32_t)k;
                    if (nl || comment == SCAN_NO_WIDTH) in_comment = false;
                } else if (is_space(p[i])) {
                    i++;
                } else if (p[i] == '#') {
                    i++;
                    in_comment = true;
                    comment = 0;
                } else {
                    vfs_consume(f, i);
                    return;
                }
            }
            vfs_consume(f, i);
            continue;
        }
        const int c = vfs_peek(f);
        if (c < 0) return;
        if (in_comment) {
            if (c == '\n') {
                in_comment = false;
                continue;
            }
            if (++comment == SCAN_NO_WIDTH) in_comment = false;
        } else if (c == '#') {
            in_comment = true;
            comment = 0;
        } else if (!is_space(c)) {
            return;
        }
        vfs_take(f);
    }
}

int vfs_scanf(VFile *f, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = vfs_vscanf(f, fmt, ap);
    va_end(ap);
    return n;
}
