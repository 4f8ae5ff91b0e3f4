// grow: the GrowArray convention in one place. Capacity starts at 16 and doubles;
// a failed growth abandons the append (returns 0) and leaves the array as it was.
// Index access returns null out of range. The owner frees the storage. An element
// size of 0 or less (a record never initialised) is refused with a log line: init
// and append return 0 and the array stays empty.
#pragma once
#include <cstdint>

struct GrowArray {
    void *items;
    int32_t capacity;
    int32_t count;
    int32_t element_size;
};

int grow_init(GrowArray *a, int32_t element_size);  // 1, or 0 without memory
int grow_append(GrowArray *a, const void *elem);    // 1, or 0 when it cannot grow
void *grow_at(const GrowArray *a, int32_t i);       // null when out of range
void grow_free(GrowArray *a);                       // storage freed, record emptied
// Capacity for at least n elements, doubling as the appends would: 1, or 0 when it
// cannot grow (the array is then as it was). The count is not changed.
int grow_reserve(GrowArray *a, int32_t n);

template <typename T> inline T *grow_item(const GrowArray *a, int32_t i) { return (T *)grow_at(a, i); }
