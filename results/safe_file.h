// Safe file writing, all of it: a failed or interrupted write never
// leaves a half-written file under the target's name, and a set of files
// goes in as one or not at all. The pieces:
//   pending_file.h      one file: temporary file, sync, rename into place
//   links_and_modes.h   which file a write goes to, and its mode
//   rewrite_file.h      in-place rewrites where the folder is read-only
//   file_set.h          the commit of a set, its rollback and fault hook
//   folder_lock.h       the lock that keeps two writers' sets apart
//   leftovers.h         hidden files named by process; a dead one's cleared
//   cleanup_registry.h  the temporary files a signal handler removes
//   signal_cleanup.h    the handlers, and the sections they wait for
//   signal_report.h     the files the handlers sync and the line they write
//   file_paths.h        path helpers
#pragma once

#include "results/cleanup_registry.h"
#include "results/file_paths.h"
#include "results/file_set.h"
#include "results/folder_lock.h"
#include "results/leftovers.h"
#include "results/pending_file.h"
#include "results/signal_cleanup.h"
#include "results/signal_report.h"
