// str: string interning and file-name suffix replacement. Interned strings are
// stored once for the whole run, so equal names compare equal by pointer; callers
// never free them. Game thread only.
#pragma once

const char *str_intern(const char *text);
// The text with its suffix swapped for the replacement, as a new heap string that
// the caller frees; null when the text does not end with the suffix.
char *str_replace_suffix(const char *text, const char *suffix, const char *replacement);
