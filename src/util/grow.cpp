// grow: growable arrays of fixed-size elements.
#include "util/grow.h"
#include "platform/tavi_log.h"

#include <cstdlib>
#include <cstring>

// An element size of 0 or less holds nothing: malloc(0) and realloc(p, 0) would hand
// back storage of no size (or free it), and the next growth would free it again.
static int element_size_refused(int32_t element_size)
{
    if (element_size > 0) return 0;
    tavi_log("grow: element size %d refused, nothing appended\n", element_size);
    return 1;
}

int grow_init(GrowArray *a, int32_t element_size)
{
    if (element_size_refused(element_size)) {
        // Leaves no items and a count of 0, so grow_at returns null and grow_free has nothing to
        // release.
        memset(a, 0, sizeof *a);
        a->element_size = element_size;
        return 0;
    }
    a->items = malloc((size_t)16 * (size_t)element_size);
    a->capacity = a->items ? 16 : 0;
    a->count = 0;
    a->element_size = element_size;
    return a->items != nullptr;
}

int grow_reserve(GrowArray *a, int32_t n)
{
    if (element_size_refused(a->element_size)) return 0;
    // grow_free keeps the element size, so a freed array can start again here.
    if (!a->items && !grow_init(a, a->element_size)) return 0;
    if (n <= a->capacity) return 1;
    int32_t capacity = a->capacity > 0 ? a->capacity : 16;
    while (capacity < n) {
        // Stops before the doubling would overflow int32_t; the record is still untouched.
        // Otherwise a request for 50 goes from 16 through 32 to 64.
        if (capacity > INT32_MAX / 2) return 0;
        capacity *= 2;
    }
    // The result goes into a separate pointer because a failed realloc leaves the old block valid
    // and still owned by the array.
    void *grown = realloc(a->items, (size_t)capacity * (size_t)a->element_size);
    if (!grown) return 0;
    a->items = grown;
    a->capacity = capacity;
    return 1;
}

int grow_append(GrowArray *a, const void *elem)
{
    if (element_size_refused(a->element_size)) return 0;
    if (!a->items && !grow_init(a, a->element_size)) return 0;
    // Growth may move the storage before the copy below, so elem must lie outside it, and pointers
    // from grow_at hold only until the next growth.
    if (a->count == a->capacity) {
        if (a->capacity > INT32_MAX / 2) return 0;
        void *grown = realloc(a->items, (size_t)a->capacity * 2 * (size_t)a->element_size);
        if (!grown) return 0;
        a->items = grown;
        a->capacity *= 2;
    }
    memcpy((char *)a->items + (size_t)a->count * (size_t)a->element_size, elem, (size_t)a->element_size);
    a->count++;
    return 1;
}

void *grow_at(const GrowArray *a, int32_t i)
{
    if (i < 0 || i >= a->count) return nullptr;
    return (char *)a->items + (size_t)i * (size_t)a->element_size;
}

void grow_free(GrowArray *a)
{
    free(a->items);
    int32_t size = a->element_size;
    memset(a, 0, sizeof *a);
    a->element_size = size;
}
