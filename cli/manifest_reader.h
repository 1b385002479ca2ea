// Reads a manifest line by line, checking every line, and hands its
// parts to the caller as they come, so that a manifest of any size is
// read in constant memory.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "results/record_outputs.h"
#include "sim/error.h"

namespace pellanor::batch {

struct ManifestRecord {
    std::int64_t number = 0;
    std::uint32_t seed = 0;
    std::vector<std::pair<std::string, std::string>> fields;  // control name, text
    RecordHashes hashes;
    std::string json;  // the record's line without its separator
};

// The end of a reading: success when the whole file was read, or the
// Error that stopped it. malformed: the file stops matching (the Error's
// subject is "NAME:LINE"); else a callback stopped it with its own Error.
struct ManifestRead {
    Expected<void> status;
    bool malformed = false;
};

// Callbacks return an Error to stop the reading, or success.
struct ManifestCallbacks {
    // The head, and its lines as read (each with its LF).
    std::function<Expected<void>(const ManifestHead&, const std::vector<std::string>&)> head;
    std::function<Expected<void>(const ManifestRecord&)> record;
    // The whole-file hashes; empty when the manifest gives none.
    std::function<Expected<void>(const std::string& export_sha256, const std::string& tidy_sha256)> tail;
};

// K and N of a manifest's "part": "K/N" (1 <= K <= N <= 2147483647), or
// the Error saying what a part must be when the text is not one.
Expected<std::pair<std::int64_t, std::int64_t>> manifest_part(std::string_view text);

ManifestRead read_manifest(std::istream& in, const std::string& name, const ManifestCallbacks& callbacks);

}  // namespace pellanor::batch
