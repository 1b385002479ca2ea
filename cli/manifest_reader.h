// Reads a manifest line by line, checking every line, and hands its
// parts to the caller as they come, so that a manifest of any size is
// read in constant memory.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "results/record_outputs.h"

namespace pellanor::batch {

struct ManifestRecord {
    std::int64_t number = 0;
    std::uint32_t seed = 0;
    std::vector<std::pair<std::string, std::string>> fields;  // control name, text
    RecordHashes hashes;
    std::string json;  // the record's line without its separator
};

struct ManifestRead {
    bool malformed = false;  // the file stops matching: message names the line
    std::string message;     // empty when the whole file was read
};

// Callbacks return an error message to stop the reading, or nullopt.
struct ManifestCallbacks {
    // The head, and its lines as read (each with its LF).
    std::function<std::optional<std::string>(const ManifestHead&, const std::vector<std::string>&)> head;
    std::function<std::optional<std::string>(const ManifestRecord&)> record;
    // The whole-file hashes; empty when the manifest gives none.
    std::function<std::optional<std::string>(const std::string& export_sha256, const std::string& tidy_sha256)>
        tail;
};

ManifestRead read_manifest(std::istream& in, const std::string& name, const ManifestCallbacks& callbacks);

}  // namespace pellanor::batch
