// sort: in-place ascending heap sort of fixed-size elements, no extra memory, not
// stable. compare(a, b) > 0 when a sorts after b.
#pragma once
#include <cstddef>
#include <cstdint>

typedef int32_t (*SortCompare)(const void *a, const void *b);
void sort_heap(void *base, size_t count, size_t element_size, SortCompare compare);
