// tavi_option: the platform options read from the environment variable TAVI_OPTIONS,
// entries "[name:value]" anywhere in the text. The text is fetched on first use and
// kept for the run.
//   dsnd yes, waveout yes, fullscreen no, threaded no, dinput yes, dinputsticksonly yes,
//   sound-channels 16, sound-rate 22050, sound-mixahead 125.
#pragma once

int tavi_option_bool(const char *name, int default_value);  // yes/on 1, no/off 0
int tavi_option_int(const char *name, int default_value);   // base-10, sign allowed

// Test seam: drops the cached options text so the next query reads the variable again.
void tavi_option_reset_for_test(void);
