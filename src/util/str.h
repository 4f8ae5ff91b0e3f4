// str: string interning and file-name suffix replacement. Interned strings are
// stored once for the whole run, so equal names compare equal by pointer; callers
// never free them. The table is a hash table: a look-up takes the same time however
// many names it holds. Only names the program compares by pointer belong in it (the
// loaded data's names), never texts that arrive without end from outside. Game
// thread only.
#pragma once
#include <cstdint>

const char *str_intern(const char *text);
// How many texts the intern table holds.
int32_t str_intern_count(void);
// The text with its suffix swapped for the replacement, as a new heap string that
// the caller frees; null when the text does not end with the suffix.
char *str_replace_suffix(const char *text, const char *suffix, const char *replacement);
// "%d" without its undefined overflow, for the config file and the command line alike:
// leading white space, a sign, decimal digits; what follows the digits is ignored. 1
// with *out set; 0 (*out kept) without digits or outside int32.
int str_parse_int32(const char *text, int32_t *out);
