// The game data digest that the start-up check expects, from the header that
// saf_digest writes at build time from the built zzzz.saf.
#include "data/vfs.h"
#include "data_archive_digest.h"

const char *vfs_data_archive_digest(void) { return DATA_ARCHIVE_DIGEST; }
