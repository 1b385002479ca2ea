// The files a batch writes beside its plots: the export file, the tidy
// table and the manifest, each fed one finished record at a time, in
// record order, so that memory does not grow with the number of records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/export.h"
#include "results/finished_record.h"
#include "results/sha256.h"

namespace pellanor::batch {

// The fields a run reads, by control name: every field but the file row,
// the buffer's fields and the run's outputs.
const std::vector<std::string>& run_field_names();

// A "--unit" letter for a unit and back.
std::string unit_text(TimeUnit unit);
std::optional<TimeUnit> unit_from_text(std::string_view text);

// An anonymous temporary file that collects a file's text while the
// records come, and copies it into the real file at the end.
class Spool {
public:
    Spool();
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    void write(std::string_view bytes);
    // False when any write failed or the copy could not be read back.
    bool copy_to(const ByteSink& sink);
    bool ok() const { return file_ != nullptr && ok_; }

private:
    std::FILE* file_;
    bool ok_ = true;
};

// What the manifest says about the run as a whole.
struct ManifestHead {
    std::string version;                    // the program version
    std::vector<std::string> command_line;  // the arguments after the program name
    TimeUnit unit = TimeUnit::seconds;
    int thickness = 1;                      // plot line thickness
    std::string part;                       // "K/N" for a part of a batch, else empty
    std::string export_file, tidy_file, plot_file;  // as given; empty when not written
};

// The SHA-256 of a record's share of each file: its block of the export
// file, its rows of the tidy table, and its whole plot file.
struct RecordHashes {
    std::string export_sha256, tidy_sha256, plot_sha256;
    std::string plot_file;  // empty without a plot
};

// The manifest's text, written piece by piece: every line ends with LF;
// each record is one line of JSON.
class ManifestWriter {
public:
    ManifestWriter(const ManifestHead& head, ByteSink sink);
    void record(const FinishedRecord& record, const RecordHashes& hashes);
    // The SHA-256 of the whole export file and tidy table (empty: none).
    void finish(const std::string& export_sha256, const std::string& tidy_sha256);

private:
    ByteSink sink_;
    bool first_ = true;
};

// Where the files are kept; an empty path keeps none.
struct KeptFiles {
    std::string export_path, tidy_path, manifest_path;
};

// Feeds the export file, the tidy table (when head names one) and the
// manifest. A file without a path in kept is only hashed.
class BatchOutputs {
public:
    BatchOutputs(const ManifestHead& head, const KeptFiles& kept);
    // False when a temporary file could not be made or written.
    bool ok() const;
    // Writes the record to every file; the record's hashes.
    RecordHashes add(const FinishedRecord& record, const std::string& plot_file = {},
                     const std::string& plot_sha256 = {});
    // The whole-file hashes so far.
    std::string export_sha256() const { return export_hash_.hex_digest(); }
    std::string tidy_sha256() const { return tidy_ ? tidy_hash_.hex_digest() : std::string(); }
    // Writes the kept files as pending files, in the order export, tidy,
    // manifest. On failure the path of the file that failed (the pending
    // files made so far are discarded); else empty.
    std::string finish(std::vector<PendingFile>& pending);

private:
    void write_export(std::string_view bytes);
    void write_tidy(std::string_view bytes);

    ManifestHead head_;
    KeptFiles kept_;
    bool tidy_ = false;
    std::unique_ptr<Spool> export_file_, tidy_file_, manifest_file_;
    Sha256 export_hash_, tidy_hash_;
    std::unique_ptr<ManifestWriter> manifest_;
};

}  // namespace pellanor::batch
