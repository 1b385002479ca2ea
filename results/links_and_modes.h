// The rules for which file a write goes to and what mode its new content
// gets: a link is followed only where the kernel follows it for this
// process, what is written must be a regular file, and the new content
// keeps the old file's rwx bits (a new file: 0666 less the umask).
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>

#include "results/pending_file.h"
#include "sim/error.h"

namespace pellanor {

// How a target is opened for writing: never truncated here, and without
// waiting on a pipe or taking a terminal.
constexpr int open_for_writing = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Opens path for writing exactly as the kernel lets this process open it
// and fills file.target (the file a link at path leads to, or path itself
// when nothing is there yet), file.device and file.inode (the opened
// file's identity) and file.created_through_link (a dangling link made
// the open create the empty file it names; that file is then registered
// for the cleanup). mode is the permission bits the new content gets,
// exists whether the target held a file before. An Error naming path
// when it cannot be written (a folder, a pipe, a device, no permission);
// nothing is then left behind.
Expected<void> open_write_target(const std::string& path, PendingFile& file, mode_t& mode, bool& exists);

}  // namespace pellanor
