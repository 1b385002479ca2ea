// Fuzz target: the manifest reader of "replay" (and of "merge") on a file
// made by someone else. It either reads the manifest to its end or refuses
// it naming the file and the line where it stops matching; the records it
// hands on before that carry numbers that increase.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/manifest_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace pellanor;
    using namespace pellanor::batch;
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes), size));
    std::int64_t last = -1;
    bool head = false, tail = false;
    ManifestCallbacks callbacks;
    callbacks.head = [&](const ManifestHead& h, const std::vector<std::string>& lines) -> Expected<void> {
        if (head || h.export_file.empty() || lines.empty()) std::abort();
        head = true;
        return {};
    };
    callbacks.record = [&](const ManifestRecord& record) -> Expected<void> {
        if (!head || record.number <= last || record.hashes.export_sha256.size() != 64) std::abort();
        last = record.number;
        for (const auto& field : record.fields)
            if (pellanor::field_text(pellanor::FieldTexts{}, field.first) == nullptr) std::abort();
        return {};
    };
    callbacks.tail = [&](const std::string&, const std::string&) -> Expected<void> {
        tail = true;
        return {};
    };
    const ManifestRead read = read_manifest(in, "input", callbacks);
    if (read.status.ok() != tail) std::abort();
    if (!read.status.ok()) {
        const std::string& where = read.status.error().subject;
        if (!read.malformed || where.compare(0, 6, "input:") != 0 || where.size() < 7 || where[6] < '1' ||
            where[6] > '9')
            std::abort();
    }
    return 0;
}
