// sort: heap sort that swaps byte by byte, so any element size works.
#include "util/sort.h"

static void swap_bytes(unsigned char *a, unsigned char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        unsigned char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Sinks element p until no child sorts after it; both subtrees of p must already be max-heaps of
// the first n elements.
static void sift_down(unsigned char *base, size_t p, size_t n, size_t size, SortCompare cmp)
{
    size_t k = 2 * p + 1;
    while (k < n) {
        // The bound test comes first, so a lone left child is never compared with an element past
        // the heap.
        if (k + 1 < n && cmp(base + (k + 1) * size, base + k * size) > 0) k++;
        if (cmp(base + k * size, base + p * size) <= 0) return;
        swap_bytes(base + k * size, base + p * size, size);
        p = k;
        k = 2 * k + 1;
    }
}

void sort_heap(void *base_ptr, size_t count, size_t size, SortCompare cmp)
{
    unsigned char *base = (unsigned char *)base_ptr;
    if (count < 2) return;
    // Leaves are heaps already: for count 5, p runs 1, 0.
    for (size_t p = count / 2; p-- > 0;) sift_down(base, p, count, size, cmp);
    for (size_t n = count; n > 1;) {
        // The largest element moves to slot n, outside the shrunken heap.
        n--;
        swap_bytes(base, base + n * size, size);
        sift_down(base, 0, n, size, cmp);
    }
}
