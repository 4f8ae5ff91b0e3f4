// mem: guarded allocation. mem_alloc_or_die never returns null: when memory runs
// out it closes audio and the window, shows "Error" / "Out of virtual memory" and
// ends the program with exit status 1. Any thread may call it, but the exit runs
// the platform closers, so in practice it is called from the game thread.
#pragma once
#include <cstddef>

void *mem_alloc_or_die(size_t size);
void *mem_calloc_or_die(size_t count, size_t size);  // zero-filled
void *mem_realloc_or_die(void *block, size_t size);
char *mem_strdup_or_die(const char *text);
[[noreturn]] void mem_out_of_memory_exit(void);
