// mem: allocation that ends the program when memory runs out.
#include "util/mem.h"
#include "platform/tavi_core.h"

#include <cstdlib>
#include <cstring>

// Wraps the C allocators so that a null result ends the program through mem_out_of_memory_exit,
// which runs the fatal closers before showing the message box and exiting.
void mem_out_of_memory_exit(void)
{
    tavi_run_fatal_closers();
    tavi_message_box("Error", "Out of virtual memory");
    exit(1);
}

void *mem_alloc_or_die(size_t size)
{
    // A size of 0 becomes 1, since malloc(0) may return null without being out of memory.
    void *p = malloc(size ? size : 1);
    if (!p) mem_out_of_memory_exit();
    return p;
}

void *mem_calloc_or_die(size_t count, size_t size)
{
    void *p = calloc(count ? count : 1, size ? size : 1);
    if (!p) mem_out_of_memory_exit();
    return p;
}

void *mem_realloc_or_die(void *block, size_t size)
{
    void *p = realloc(block, size ? size : 1);
    if (!p) mem_out_of_memory_exit();
    return p;
}

char *mem_strdup_or_die(const char *text)
{
    size_t n = strlen(text) + 1;
    char *p = (char *)mem_alloc_or_die(n);
    memcpy(p, text, n);
    return p;
}
