// Committing a set of pending files as one: every target gets its new
// content, or every target keeps its old one (the rollback), with a test
// hook that makes any step of the commit fail.
#pragma once

#include <vector>

#include "results/leftovers.h"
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
//
// The commit holds the lock of the folder of files[primary] (the export
// file of a batch) throughout, so that two writers' sets never mix (the
// second waits), and keeps its journal there (results/leftovers.h), from
// which a later run rolls it back should the process die in it. Against
// the cleanup signals (results/signal_cleanup.h) it has a point of no
// return once every target is renamed: a signal before it rolls the
// commit back and ends the process with every target as it was; one after
// it is let go, the commit completes and the tool ends as it would have.
Expected<void> commit_file_set(std::vector<PendingFile>& files, std::size_t primary = 0);

// Under the lock of folder, clears what dead processes of this host left
// there (results/leftovers.h): the front ends call it for the folder of
// their primary target before they start, and tell the user its line.
LeftoverReport clear_leftovers_in(const std::string& folder);

// Test hook: the step-th step of later file-set commits (counted from 1
// over the backups and renames that move files into place) fails as if
// the file system refused it. 0 turns the failure off.
void fail_file_set_step_for_testing(int step);

// Test hook: at the point_number-th point of later file-set commits
// (counted from 1: after the journal is written, before each backup and
// each rename, before the journal is marked done and each backup is
// removed, before and after the journal is removed) the process raises
// sig. 0 turns it off.
void raise_at_file_set_point_for_testing(int point_number, int sig);

}  // namespace pellanor
