// The export file, the tidy table and the manifest of a set of records (a
// batch, or the window's export), each fed one finished record at a time,
// in record order, straight into its temporary file, so that memory does
// not grow with the number of records.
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
#include "results/standard_streams.h"
#include "results/tidy_columns.h"

namespace pellanor {

// The fields a run reads, by control name: every field but the file row,
// the buffer's fields and the run's outputs.
const std::vector<std::string>& run_field_names();

// A "--unit" letter for a unit and back.
std::string unit_text(TimeUnit unit);
std::optional<TimeUnit> unit_from_text(std::string_view text);

// What the manifest says about the run as a whole.
// The manifest's format: "format": "pellanor-manifest" and the integer
// "version" of the format, then the program and its version. A manifest
// of version 1.0 of the tool names no format, and its "version" is the
// program's.
constexpr std::string_view manifest_format = "pellanor-manifest";
constexpr int manifest_format_version = 1;

struct ManifestHead {
    int format_version = manifest_format_version;  // 0: a manifest that names no format (tool 1.0)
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
    // A record's line as record() writes it, and that line written.
    static std::string entry(const FinishedRecord& record, const RecordHashes& hashes);
    void record(std::string_view entry);
    // The SHA-256 of the whole export file and tidy table (empty: none).
    void finish(const std::string& export_sha256, const std::string& tidy_sha256);

private:
    ByteSink sink_;
    bool first_ = true;
};

// A record's share of the export file and of the tidy table (empty
// without one), made from the record alone, so that it can be made in the
// thread that ran the record.
struct RecordText {
    std::string export_block, tidy_rows;
};
RecordText record_text(const FinishedRecord& record, bool tidy);
// The record's hashes from its text (the tidy rows' only with tidy) and
// its plot's.
RecordHashes record_hashes(const RecordText& text, bool tidy, const std::string& plot_file,
                           const std::string& plot_sha256);

// Where the files are kept; an empty path keeps none, "-" sends the file
// to standard output (through a spool: see take_standard_output).
struct KeptFiles {
    std::string export_path, tidy_path, manifest_path;
};

// Feeds the export file, the tidy table (when head names one) with its
// Table Schema beside it, and the manifest. A file without a path in kept
// is not written. The files and each record's share of them are hashed
// only when hashed: a kept manifest needs the hashes (and a replay
// compares them); otherwise the hashes are empty. A tidy table kept on
// standard output has no schema.
class RecordOutputs {
public:
    RecordOutputs(const ManifestHead& head, const KeptFiles& kept);
    RecordOutputs(const ManifestHead& head, const KeptFiles& kept, bool hashed);
    // False when a temporary file could not be made or written.
    bool ok() const;
    // The path of the first kept file whose temporary file failed; empty
    // while all are fine.
    std::string failed_path() const;
    bool has_tidy() const { return tidy_; }
    // Writes the record to every file; the record's hashes.
    RecordHashes add(const FinishedRecord& record, const std::string& plot_file = {},
                     const std::string& plot_sha256 = {});
    // The same with the record's text made beforehand (record_text with
    // has_tidy()); record's buffer is not read.
    RecordHashes add(const FinishedRecord& record, const RecordText& text, const std::string& plot_file,
                     const std::string& plot_sha256);
    // The same with the record's manifest line made beforehand too
    // (ManifestWriter::entry; ignored without a manifest): in the thread
    // that ran the record, or kept in a journal.
    void add_made(const FinishedRecord& record, const RecordText& text, std::string_view entry);
    // Whether the outputs are hashed.
    bool hashed() const { return hashed_; }
    // The whole-file hashes so far (empty when not hashed).
    std::string export_sha256() const { return hashed_ ? export_hash_.hex_digest() : std::string(); }
    std::string tidy_sha256() const { return hashed_ && tidy_ ? tidy_hash_.hex_digest() : std::string(); }
    // Writes the kept files as pending files, in the order export, tidy,
    // the tidy table's schema, manifest. On failure the path of the file that failed (the pending
    // files made so far are discarded); else empty.
    std::string finish(std::vector<PendingFile>& pending);
    // The spool of the kept file that goes to standard output, complete
    // once finish() succeeded; null when none does.
    std::unique_ptr<Spool> take_standard_output();
    // What failed, with the path and the system's reason: that of the
    // first file whose temporary file failed, or of the file finish could
    // not write.
    Error error() const;

private:
    void write_export(std::string_view bytes);
    void write_tidy(std::string_view bytes);
    // Marks the field columns whose text in record is not of their type.
    void note_field_types(const FinishedRecord& record);

    ManifestHead head_;
    KeptFiles kept_;
    bool tidy_ = false;
    bool hashed_ = false;
    // Each kept file streams into its temporary file as the records come.
    std::unique_ptr<OutputWriter> export_file_, tidy_file_, manifest_file_;
    std::string schema_path_;  // beside the kept tidy table; empty when none is kept
    std::vector<TidyColumn> columns_;  // of the tidy table, in the batch's time unit
    std::vector<bool> as_text_;  // per tidy column: a field text that is not of the column's type was seen
    Sha256 export_hash_, tidy_hash_;
    std::unique_ptr<ManifestWriter> manifest_;
    Error finish_error_;  // the failure of finish; code 0 and empty while none
};

}  // namespace pellanor
