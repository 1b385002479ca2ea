// What a batch run in memory takes from the batch tool: its option
// checks and record enumeration (record k's texts and seed), its default
// number of jobs, its way of carrying out one record, and its writers of
// a record's export block, tidy rows and manifest. Kept in this one file
// so that the in-memory batch and pellanor-batch cannot drift apart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "session/run_session.h"
#include "sim/error.h"
#include "sim/field_texts.h"
#include "sim/fields.h"

namespace pellanor {

namespace batch {
struct Options;
}

// The records of a batch as pellanor-batch would carry them out.
class BatchPlan {
public:
    // Checks the arguments (after the program name) as the tool does; the
    // error's what is the tool's message.
    static Expected<BatchPlan> make(const std::vector<std::string>& arguments);

    std::int64_t count() const;               // records
    FieldTexts texts(std::int64_t k) const;   // record k's texts
    std::uint32_t seed(std::int64_t k) const; // record k's seed
    TimeUnit unit() const;
    int thickness() const;                    // plot line thickness, pixels
    // The jobs the tool would choose for these records (CPUs and memory).
    int default_jobs(bool plot) const;
    // The plot file of record k for the name --plot gives.
    std::string plot_name(const std::string& plot, std::int64_t k) const;

private:
    std::shared_ptr<const batch::Options> options_;
};

// A record carried out as the tool does: on success the session's buffer
// holds it as record 0 and png its plot (when drawn into image).
struct CarriedOutRecord {
    std::string error;       // for the user; empty when the record was made
    double final_mean = 0;   // J, at full precision
    std::string png;         // the plot file, when drawn
    std::vector<FieldFallback> fallbacks;  // the texts that did not read
};
CarriedOutRecord carry_out_batch_record(RunSession& session, FieldTexts& texts, std::uint32_t seed, bool plot,
                                        int thickness, cv::Mat& image, const std::function<bool()>& keep_going);

// The record's block of the export file and rows of the tidy table.
struct RecordBytes {
    std::string export_block, tidy_rows;
};
RecordBytes record_bytes(std::int64_t number, std::uint32_t seed, TimeUnit unit, const FieldTexts& texts,
                         const RunSession& session, double final_mean);

// The export file's first lines and the tidy table's header row.
std::string export_note();
std::string tidy_header();
// The control names of the fields the tidy table and manifest give.
const std::vector<std::string>& batch_field_names();

// The manifest of records already carried out.
struct ManifestRecordEntry {
    std::int64_t number = 0;
    std::uint32_t seed = 0;
    const FieldTexts* texts = nullptr;
    std::string export_sha256, tidy_sha256, plot_sha256, plot_file;  // tidy, plot: empty for none
};
struct ManifestHeadEntry {
    std::vector<std::string> command_line;
    TimeUnit unit = TimeUnit::seconds;
    int thickness = 1;
    std::string export_file, tidy_file, plot_file;  // tidy, plot: empty for none
};
std::string manifest_text(const ManifestHeadEntry& head, const std::vector<ManifestRecordEntry>& records,
                          const std::string& export_sha256, const std::string& tidy_sha256);

}  // namespace pellanor
