// Opening a file that someone else made, for reading: never waiting on a
// FIFO or a device that has no writer, and taking only a regular file.
#pragma once

#include <sys/types.h>

#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "sim/error.h"

namespace pellanor::batch {

// The identity of the file at path (links followed), when it exists.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::string& path);

struct InputFile {
    std::unique_ptr<std::istream> stream;  // reads the file from its start
    FileIdentity identity;                 // of the file opened
};

// Opens path for reading. The Error's code is the errno of a failed open
// (the file is missing or may not be read), or 0 when path names
// something other than a regular file (a directory, a FIFO, a device),
// which is a usage error.
Expected<InputFile> open_input(const std::string& path);

}  // namespace pellanor::batch
