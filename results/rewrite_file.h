// In-place rewrites: when a target's folder cannot be written but the
// target itself can, its new content waits in memory and is written over
// the file itself. Not atomic: a rewrite that fails midway may leave the
// target partly written.
#pragma once

#include "results/pending_file.h"
#include "sim/error.h"

namespace pellanor {

// Truncates the target of file and writes file.content into it, once the
// target is still the file that was opened (file.device, file.inode) and
// a regular file; syncs it. On any failure the Error names the target.
Expected<void> write_in_place(const PendingFile& file);

}  // namespace pellanor
