/*
 * Turns finished records into the export text, the tidy table and the JSON manifest, and hashes
 * the first two as they stream out. Constructing RecordOutputs opens the kept files and writes
 * their opening text; after that each record's text passes through add() or add_made(), and
 * finish() closes everything into pending files that are not yet in place. The text and manifest
 * line of a record come from free or static functions that use no writer state, so they can be
 * made ahead of time. The writing itself depends on order, because the running hashes and the
 * manifest's commas follow the sequence of calls.
 */
#include "results/record_outputs.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "results/tidy.h"
#include "sim/fields.h"
#include "sim/run_parameters.h"

namespace pellanor {

namespace {

using Json = nlohmann::ordered_json;

// Fields no run reads: the file row, the buffer's and the run's outputs.
constexpr FieldMember not_run_fields[] = {
    &FieldTexts::textBox1,
    &FieldTexts::textBox3,
    &FieldTexts::split_suffix_tb,
    &FieldTexts::foraging_buffer_columns_tb,
    &FieldTexts::foraging_store_counter_tb,
    &FieldTexts::foraging_final_mean_tb,
    &FieldTexts::foraging_mean_time_to_equilibrate_energy_tb,
    &FieldTexts::foraging_mean_time_to_feed_chics_tb,
};

// JSON text in ASCII; bytes that are not UTF-8 become U+FFFD.
std::string json_text(const Json& value) {
    // The indent of -1 puts the whole value on one line, which the one-line-per-record layout of
    // the manifest relies on. The replace handler matters too: the library's default is to throw
    // on invalid UTF-8.
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

// Built on the first call and shared from then on; initialisation of a local static is
// thread-safe. The names keep the order of field_table(), and that order becomes both the key
// order of "fields" in the manifest and the field order handed to the tidy table functions.
const std::vector<std::string>& run_field_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> names;
        for (const FieldInfo& info : field_table()) {
            const auto* end = std::end(not_run_fields);
            if (std::find(std::begin(not_run_fields), end, info.member) == end) names.emplace_back(info.control);
        }
        return names;
    }();
    return names;
}

std::string unit_text(TimeUnit unit) { return std::string(1, unit_letter(unit)); }

std::optional<TimeUnit> unit_from_text(std::string_view text) {
    // Comparing against unit_text() keeps the two directions in step. The match is exact, so an
    // empty or longer text gives nullopt.
    for (TimeUnit unit : {TimeUnit::seconds, TimeUnit::minutes, TimeUnit::hours})
        if (text == unit_text(unit)) return unit;
    return std::nullopt;
}

// Sends the head to the sink at once and leaves the "records" array open, so the sink must already
// work here and finish() must be called to make the text valid JSON. The "export" name is written
// even when empty, while "tidy" and "plot" are left out.
ManifestWriter::ManifestWriter(const ManifestHead& head, ByteSink sink) : sink_(std::move(sink)) {
    Json outputs = Json::object();
    outputs["export"] = head.export_file;
    if (!head.tidy_file.empty()) outputs["tidy"] = head.tidy_file;
    if (!head.plot_file.empty()) outputs["plot"] = head.plot_file;
    std::string text = "{\n";
    // The key "version" changes meaning between the branches: with format version 0 it is the
    // program's version as a JSON string, otherwise the format's as a bare integer, with the
    // program's moved to "program_version".
    if (head.format_version == 0) {
        text += "\"program\": \"pellanor-batch\",\n";
        text += "\"version\": " + json_text(head.version) + ",\n";
    } else {
        text += "\"format\": " + json_text(manifest_format) + ",\n";
        text += "\"version\": " + std::to_string(head.format_version) + ",\n";
        text += "\"program\": \"pellanor-batch\",\n";
        text += "\"program_version\": " + json_text(head.version) + ",\n";
    }
    text += "\"command_line\": " + json_text(head.command_line) + ",\n";
    text += "\"time_unit\": " + json_text(unit_text(head.unit)) + ",\n";
    text += "\"thickness\": " + std::to_string(head.thickness) + ",\n";
    if (!head.part.empty()) text += "\"part\": " + json_text(head.part) + ",\n";
    text += "\"outputs\": " + json_text(outputs) + ",\n";
    text += "\"records\": [\n";
    sink_(text);
}

void ManifestWriter::record(const FinishedRecord& record, const RecordHashes& hashes) {
    this->record(entry(record, hashes));
}

void ManifestWriter::record(std::string_view entry) {
    // The separator goes before an entry, not after it, since the writer cannot know which record
    // is the last. Entries A and B are sent as "A" and then ",\nB".
    sink_(std::string(first_ ? "" : ",\n").append(entry));
    first_ = false;
}

// Key order is the order of insertion, because Json is the ordered variant. Optional hashes, the
// plot file and the fallbacks get no key when empty, so a missing key means there was none.
std::string ManifestWriter::entry(const FinishedRecord& record, const RecordHashes& hashes) {
    Json fields = Json::object();
    for (const std::string& name : run_field_names()) fields[name] = *field_text(*record.texts, name);
    Json sha = Json::object();
    sha["export"] = hashes.export_sha256;
    if (!hashes.tidy_sha256.empty()) sha["tidy"] = hashes.tidy_sha256;
    if (!hashes.plot_sha256.empty()) sha["plot"] = hashes.plot_sha256;
    Json line = Json::object();
    line["record"] = record.number;
    line["seed"] = record.seed;
    line["fields"] = std::move(fields);
    line["sha256"] = std::move(sha);
    if (!hashes.plot_file.empty()) line["plot_file"] = hashes.plot_file;
    // The fields whose text did not read, with the value the run used.
    // The record's own reading when it came with one; the window's records
    // are read here, in the notation their texts were given in.
    const std::vector<FieldFallback> fallbacks =
        record.reading != nullptr ? record.reading->fallbacks : run_fallbacks(*record.texts, invariant_culture());
    if (!fallbacks.empty()) {
        Json used = Json::object();
        for (const FieldFallback& fallback : fallbacks) used[std::string(fallback.control)] = fallback.value;
        line["fallbacks"] = std::move(used);
    }
    return json_text(line);
}

void ManifestWriter::finish(const std::string& export_sha256, const std::string& tidy_sha256) {
    Json files = Json::object();
    files["export"] = export_sha256;
    if (!tidy_sha256.empty()) files["tidy"] = tidy_sha256;
    // Ends the last record's line, which record() leaves open. Without records the head's "[\n" is
    // followed directly by "],", which is still a valid empty array.
    std::string text = first_ ? "" : "\n";
    text.append("],\n\"files\": ").append(json_text(files)).append("\n}\n");
    sink_(text);
}

RecordOutputs::RecordOutputs(const ManifestHead& head, const KeptFiles& kept)
    : RecordOutputs(head, kept, !kept.manifest_path.empty()) {}

// Opens the writers before any text is produced, as the last steps already write through them.
// Tidy rows are produced whenever head names a table, even if kept has no path for it; they then
// only feed the hash.
RecordOutputs::RecordOutputs(const ManifestHead& head, const KeptFiles& kept, bool hashed)
    : head_(head), kept_(kept), tidy_(!head.tidy_file.empty()), hashed_(hashed) {
    if (!kept_.export_path.empty()) export_file_ = std::make_unique<OutputWriter>(kept_.export_path);
    if (tidy_ && !kept_.tidy_path.empty()) {
        tidy_file_ = std::make_unique<OutputWriter>(kept_.tidy_path);
        if (!is_standard_stream(kept_.tidy_path)) schema_path_ = tidy_schema_path(kept_.tidy_path);
        columns_ = tidy_columns(run_field_names(), head_.unit);
        as_text_.assign(columns_.size(), false);
    }
    // The writer must exist before ManifestWriter, whose constructor writes through it
    // immediately. The sink captures this, so the object has to stay at its address for as long as
    // the manifest is in use.
    if (!kept_.manifest_path.empty()) {
        manifest_file_ = std::make_unique<OutputWriter>(kept_.manifest_path);
        manifest_ = std::make_unique<ManifestWriter>(
            head_, [this](std::string_view bytes) { manifest_file_->write(bytes); });
    }
    // The note and the table header pass through the hashing functions, so they count in the
    // whole-file hashes but in no record's own hash.
    write_export_note([this](std::string_view bytes) { write_export(bytes); });
    if (tidy_) write_tidy_header(run_field_names(), [this](std::string_view bytes) { write_tidy(bytes); });
}

bool RecordOutputs::ok() const { return failed_path().empty(); }

Error RecordOutputs::error() const {
    // Asks the writers in the same order as failed_path(). The stored failure of finish() is given
    // only when no writer reports one of its own.
    for (const OutputWriter* writer : {export_file_.get(), tidy_file_.get(), manifest_file_.get()})
        if (writer != nullptr && !writer->ok()) return writer->error();
    return finish_error_;
}

std::string RecordOutputs::failed_path() const {
    if (export_file_ && !export_file_->ok()) return kept_.export_path;
    if (tidy_file_ && !tidy_file_->ok()) return kept_.tidy_path;
    if (manifest_file_ && !manifest_file_->ok()) return kept_.manifest_path;
    return {};
}

RecordText record_text(const FinishedRecord& record, bool tidy) {
    RecordText text;
    write_export_record(*record.buffer, record.slot, record.unit,
                        [&](std::string_view bytes) { text.export_block += bytes; });
    if (tidy)
        write_tidy_record(run_field_names(), record, [&](std::string_view bytes) { text.tidy_rows += bytes; });
    return text;
}

// Hashing does not depend on a file being kept, so the digest can be had without writing anything.
void RecordOutputs::write_export(std::string_view bytes) {
    if (hashed_) export_hash_.update(bytes);
    if (export_file_) export_file_->write(bytes);
}

void RecordOutputs::write_tidy(std::string_view bytes) {
    if (hashed_) tidy_hash_.update(bytes);
    if (tidy_file_) tidy_file_->write(bytes);
}

RecordHashes RecordOutputs::add(const FinishedRecord& record, const std::string& plot_file,
                               const std::string& plot_sha256) {
    return add(record, record_text(record, tidy_), plot_file, plot_sha256);
}

RecordHashes record_hashes(const RecordText& text, bool tidy, const std::string& plot_file,
                           const std::string& plot_sha256) {
    RecordHashes hashes;
    hashes.export_sha256 = sha256_hex(text.export_block);
    if (tidy) hashes.tidy_sha256 = sha256_hex(text.tidy_rows);
    hashes.plot_file = plot_file;
    hashes.plot_sha256 = plot_sha256;
    return hashes;
}

RecordHashes RecordOutputs::add(const FinishedRecord& record, const RecordText& text, const std::string& plot_file,
                               const std::string& plot_sha256) {
    RecordHashes hashes;
    if (hashed_) {
        hashes = record_hashes(text, tidy_, plot_file, plot_sha256);
    } else {
        hashes.plot_file = plot_file;
        hashes.plot_sha256 = plot_sha256;
    }
    // The manifest line is built only when there is a manifest to take it, which spares the JSON
    // work and the reading of fallbacks otherwise.
    add_made(record, text, manifest_ ? ManifestWriter::entry(record, hashes) : std::string());
    return hashes;
}

void RecordOutputs::add_made(const FinishedRecord& record, const RecordText& text, std::string_view entry) {
    write_export(text.export_block);
    if (tidy_) {
        write_tidy(text.tidy_rows);
        // The field types serve the schema alone, so the check is skipped when none will be
        // written.
        if (!schema_path_.empty()) note_field_types(record);
    }
    if (manifest_) manifest_->record(entry);
}

// A mark is never taken back: one text that does not fit its column's type settles that column for
// the whole table, and later records skip it. Columns without a field behind them are passed over.
void RecordOutputs::note_field_types(const FinishedRecord& record) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].field == nullptr || as_text_[i]) continue;
        as_text_[i] = !cell_fits(columns_[i].type, text_of(*record.texts, *columns_[i].field));
    }
}

// Closes the manifest first, while its writer still accepts bytes and after the last record has
// been hashed. The schema is written next, since only now are all the field texts known; if it
// fails, no writer is finished. The caller's list is touched only on full success.
std::string RecordOutputs::finish(std::vector<PendingFile>& pending) {
    if (manifest_) manifest_->finish(export_sha256(), tidy_sha256());
    std::vector<PendingFile> made;
    std::string failed;
    std::optional<PendingFile> schema;
    if (!schema_path_.empty()) {
        const std::string text = tidy_schema(columns_, as_text_);
        Expected<PendingFile> file = write_pending_file(schema_path_, [&](const ByteSink& sink) { sink(text); });
        if (file) {
            schema = std::move(*file);
        } else {
            failed = schema_path_;
            finish_error_ = file.error();
        }
    }
    const std::pair<OutputWriter*, const std::string*> kept[] = {
        {export_file_.get(), &kept_.export_path},
        {tidy_file_.get(), &kept_.tidy_path},
        {manifest_file_.get(), &kept_.manifest_path},
    };
    for (const auto& [writer, path] : kept) {
        // Output bound for standard output makes no pending file; its spool is handed over by
        // take_standard_output().
        if (writer == nullptr || writer->spooled()) continue;
        if (!failed.empty()) continue;  // a writer left unfinished removes its file
        Expected<PendingFile> file = writer->finish();
        if (file) {
            made.push_back(std::move(*file));
        } else {
            failed = *path;
            finish_error_ = file.error();
        }
        // The schema goes in beside its table.
        if (writer == tidy_file_.get() && schema) {
            // Also reached when finishing the table has just failed; the schema then joins the
            // made files and is discarded with them below.
            made.push_back(std::move(*schema));
            schema.reset();
        }
    }
    // Still held only if the loop never reached the table's turn, for example because the export
    // file failed first.
    if (schema) discard_pending_file(*schema);
    if (!failed.empty()) {
        for (const PendingFile& file : made) discard_pending_file(file);
        return failed;
    }
    pending.insert(pending.end(), made.begin(), made.end());
    return {};
}

// Call after finish(), which adds the manifest's closing lines. Only the first spooled writer, in
// the order export, tidy, manifest, gives up its spool.
std::unique_ptr<Spool> RecordOutputs::take_standard_output() {
    for (OutputWriter* writer : {export_file_.get(), tidy_file_.get(), manifest_file_.get()})
        if (writer != nullptr && writer->spooled()) return writer->take_spool();
    return nullptr;
}

}  // namespace pellanor
