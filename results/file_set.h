// Committing a set of pending files as one: every target gets its new
// content, or every target keeps its old one (the rollback), with a test
// hook that makes any step of the commit fail.
#pragma once

#include <vector>

#include "results/pending_file.h"
#include "sim/error.h"

namespace pellanor {

// Commits every file of the set as one: nothing is replaced before the
// call (each file was complete and synced by write_pending_file); each
// existing target is kept under a hidden name while its new file is
// renamed into place; when a replacement fails, the targets already
// replaced get their old contents back and targets that did not exist
// before are removed. The backups are removed once the whole set is in
// place, and every folder touched is synced. A cleanup signal waits
// until the commit has completed or rolled back. In-place rewrites come
// last and cannot be rolled back once begun. On return, whatever the
// outcome, no temporary file of the set is left and the set is emptied.
// On failure the Error names the target whose replacement failed (the
// first target when the process is ending).
Expected<void> commit_file_set(std::vector<PendingFile>& files);

// Test hook: the step-th step of later file-set commits (counted from 1
// over the backups and renames that move files into place) fails as if
// the file system refused it. 0 turns the failure off.
void fail_file_set_step_for_testing(int step);

}  // namespace pellanor
