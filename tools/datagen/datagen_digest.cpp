// The generator writes the game data rather than checking it, so it carries no
// digest of it: this stands in for the one the programs are built with.
#include "data/vfs.h"

const char *vfs_data_archive_digest(void) { return "0000000000000000000000000000000000000000"; }
