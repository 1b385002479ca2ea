// The batch's journal: its head (the program version, the command line
// and the first seed, as one line of JSON), the check that a journal
// belongs to the command, and the lines about it.
#include "cli/resume.h"

#include <nlohmann/json.hpp>

#include "results/sha256.h"
#include "sim/quote_text.h"
#include "sim/time_unit.h"

namespace pellanor::batch {

namespace {

using Json = nlohmann::ordered_json;

// The SHA-256 of the texts every record starts from: the command line
// names a parameter file, not what it holds, which may have changed.
std::string texts_sha256(const FieldTexts& texts) {
    // The hashed text is the unit letter, then a line "name=text" for each field in the order of
    // field_names(). A change to this form or order makes existing journals fail the comparison in
    // open_batch_journal.
    std::string all(1, unit_letter(texts.time_unit));
    for (const std::string& name : field_names()) all.append("\n").append(name).append("=").append(*field_text(texts, name));
    return sha256_hex(all);
}

std::string head_text(const Options& options, std::uint32_t first_seed) {
    Json head = Json::object();
    head["program_version"] = PELLANOR_VERSION;
    head["command_line"] = options.arguments;
    head["texts_sha256"] = texts_sha256(options.texts);
    head["seed"] = first_seed;
    // Indent -1 keeps the head on one line, and the replace handler turns bytes that are not UTF-8
    // into U+FFFD where the default would throw.
    return head.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// The arguments as the head gives them back (texts that are not UTF-8
// were written as U+FFFD, so they are compared in that form).
std::vector<std::string> as_written(const std::vector<std::string>& arguments) {
    // The error handler must stay the one head_text uses, or an argument that is not UTF-8 would
    // no longer equal its saved form.
    return Json::parse(Json(arguments).dump(-1, ' ', true, Json::error_handler_t::replace))
        .get<std::vector<std::string>>();
}

// Why the journal's command line is not this one: the first argument
// that differs.
std::string command_difference(const std::vector<std::string>& journal, const std::vector<std::string>& ours) {
    // i ends as the length of the common start. With the journal's line {a, b} and ours {a}, i is
    // 1 and the message says that at argument 2 the journal's line has b and this one ends. The
    // two lines must differ, or both would be said to end.
    std::size_t i = 0;
    while (i < journal.size() && i < ours.size() && journal[i] == ours[i]) ++i;
    const auto shown = [&](const std::vector<std::string>& line) {
        if (i >= line.size()) return std::string("ends");
        return "has " + quoted_for_message(line[i]);
    };
    return "it belongs to another command: at argument " + std::to_string(i + 1) + " its command line " +
           shown(journal) + ", this one " + shown(ours);
}

Error refused(const std::string& folder, const std::string& why) {
    return Error{"cannot carry on from the journal", folder, why, 0};
}

}  // namespace

std::string journal_folder(const Options& options) { return Journal::folder_for(options.out); }

// A null journal in the result means there is nothing to carry on, either because no folder exists
// or because its head was empty. Otherwise the version, the arguments and the field texts must all
// match before the journal is handed over.
Expected<BatchJournal> open_batch_journal(const Options& options) {
    const std::string folder = journal_folder(options);
    BatchJournal opened;
    if (!Journal::exists(folder)) return opened;
    Expected<std::unique_ptr<Journal>> journal = Journal::open(folder);
    if (!journal) return refused(folder, journal.error().what + (journal.error().reason.empty() ? "" : ": " + journal.error().reason));
    if ((*journal)->head().empty()) {
        // Made by a run that died before its first record: nothing to keep.
        (*journal)->remove();
        return opened;
    }
    Json head;
    try {
        head = Json::parse((*journal)->head());
        const std::string version = head.at("program_version").get<std::string>();
        // Compared before the other entries are read, so a head from another version is refused
        // for its version even if the rest of it has another form.
        if (version != PELLANOR_VERSION)
            return refused(folder, "it was made by version " + version + " of the program, this is " PELLANOR_VERSION);
        const auto command_line = head.at("command_line").get<std::vector<std::string>>();
        const std::vector<std::string> ours = as_written(options.arguments);
        if (command_line != ours) return refused(folder, command_difference(command_line, ours));
        if (head.at("texts_sha256").get<std::string>() != texts_sha256(options.texts))
            return refused(folder, "the field texts differ from its own (has the parameter file changed?)");
        opened.seed = head.at("seed").get<std::uint32_t>();
    } catch (const Json::exception&) {
        // Broken JSON, a missing entry and an entry of the wrong type all end up here, since
        // parse, at and get throw types derived from Json::exception.
        return refused(folder, "its head is not one this program writes");
    }
    opened.journal = std::move(*journal);
    return opened;
}

// The first seed goes into the head because the seeds of all later records are derived from it; a
// resumed run has to start from the same one.
Expected<std::unique_ptr<Journal>> create_batch_journal(const Options& options, std::uint32_t first_seed) {
    return Journal::create(journal_folder(options), head_text(options, first_seed));
}

// k is the one record number accepted next, so a gap, a repeat or a number from end_record on is
// an error. From first_record 5 with end_record 8, a journal holding 5 and 6 gives back 7. On an
// error the earlier records are already in outputs and their plots already belong to keep_plot's
// owner.
Expected<std::int64_t> feed_saved_records(const Options& options, const Journal& journal, std::int64_t first_record,
                                          std::int64_t end_record, std::uint32_t first_seed, RecordOutputs& outputs,
                                          const std::function<void(PendingFile&&)>& keep_plot) {
    const std::int64_t count = record_count(options);
    std::int64_t k = first_record;
    const Expected<void> read = journal.read_saved([&](JournalRecord&& record) -> Expected<void> {
        if (record.number != k || k >= end_record || record.plot.empty() != options.plot.empty())
            return Error{"its record " + std::to_string(record.number) + " is not record " + std::to_string(k) +
                             " of this batch",
                         journal.folder(), {}};
        const FieldTexts texts = record_texts(options, k);
        // Nothing is run again, so there is no results buffer and the mean is 0; the export block,
        // tidy rows and manifest entry come from the journal. The texts are a local of this
        // callback, so the pointer to them is good only until it returns.
        const FinishedRecord finished{k, record_seed(first_seed, k), options.texts.time_unit, &texts, nullptr, 0, 0};
        outputs.add_made(finished, {std::move(record.export_block), std::move(record.tidy_rows)},
                         record.manifest_entry);
        if (!options.plot.empty()) {
            Expected<PendingFile> plot = write_pending_file(plot_path(options.plot, k, count),
                                                            [&](const ByteSink& sink) { sink(record.plot); });
            if (!plot) return plot.error();
            keep_plot(std::move(*plot));
        }
        // Reached only once the record's plot, if it has one, is written and handed over.
        ++k;
        return {};
    });
    if (!read) return read.error();
    return k;
}

std::string resumed_line(std::int64_t record, std::int64_t count) {
    return "resumed at record " + std::to_string(record) + " of " + std::to_string(count);
}

SavedLine saved_line(const std::string& folder, std::int64_t records) {
    // The part before the count is empty because the sentence opens with it.
    return {"", " of " + std::to_string(records) + " records are saved in " + quoted_for_message(folder) +
                    "; the same command with --resume carries on from there"};
}

std::string journal_there_line(const std::string& folder) {
    return quoted_for_message(folder) +
           " holds the journal of a stopped run: the same command with --resume carries on from it";
}

}  // namespace pellanor::batch
