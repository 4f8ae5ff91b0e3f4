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
// The same rule from *text on, for a line of several numbers: 1 with *out set and *text
// moved past the digits; 0 without digits and -1 outside int32, both with *out and
// *text kept.
int str_parse_int32_next(const char **text, int32_t *out);
