#include "cli/replay.h"

#include <filesystem>
#include <ios>
#include <functional>
#include <memory>
#include <ostream>

#include "cli/input_file.h"
#include "cli/manifest_reader.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/output_names.h"
#include "results/record_outputs.h"
#include "results/standard_streams.h"
#include "session/record.h"
#include "sim/quote_text.h"

namespace pellanor::batch {

namespace {

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

int replay_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string manifest, out_dir;
    bool operands_only = false;  // after "--"
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool option = !operands_only && args[i].size() > 1 && args[i].front() == '-';
        if (option && args[i] == "--") {
            operands_only = true;
        } else if (option && (args[i] == "--help" || args[i] == "-h")) {
            out << replay_usage();
            return 0;
        } else if (option && args[i] == "--out-dir" && i + 1 < args.size()) {
            out_dir = args[++i];
        } else if (option && args[i].starts_with("--out-dir=")) {
            out_dir = args[i].substr(10);
        } else if (manifest.empty() && !option) {
            manifest = args[i];
        } else {
            err << "pellanor-batch: replay: unexpected argument " << quoted_for_message(args[i])
                << " (see replay --help)\n";
            return 2;
        }
    }
    if (manifest.empty()) {
        err << "pellanor-batch: replay needs MANIFEST.json (see replay --help)\n";
        return 2;
    }
    if (!out_dir.empty())
        if (const std::string line = clear_leftovers_in(out_dir).line(out_dir); !line.empty())
            err << "pellanor-batch: " << line << '\n';
    std::unique_ptr<std::istream> in;
    if (is_standard_stream(manifest)) {
        Expected<std::unique_ptr<std::istream>> input = open_standard_input();
        if (!input) {
            err << "pellanor-batch: replay: " << input.error().message() << '\n';
            return 1;
        }
        in = std::move(*input);
    } else {
        Expected<InputFile> input = open_input(manifest);
        if (!input) {
            err << "pellanor-batch: replay: " << file_message(input.error()) << '\n';
            return input.error().code != 0 ? 1 : 2;
        }
        in = std::move(input->stream);
    }
    const std::string manifest_path = manifest;
    manifest = stream_name(manifest, true);

    ManifestHead head;
    std::unique_ptr<RecordOutputs> outputs;
    std::vector<PendingFile> pending;
    RunSession session;
    std::optional<Error> first_difference;  // the first output that differs
    bool stopped_at_difference = false;     // the reading stopped at it
    bool refused = false;                   // the names of the files to make again are a usage error
    // The files made again go into out_dir under their own file names,
    // checked as the batch checks its outputs' names; they never replace
    // the manifest, nor the outputs it describes (a replay that differs
    // would otherwise replace the very files it was to check).
    OutputNames names;
    if (!is_standard_stream(manifest_path)) names.add_input("the manifest", manifest_path);
    // The path file is made again at (empty when it is not), or why it
    // cannot be.
    const auto kept_path = [&](const std::string& what, const std::string& file) -> Expected<std::string> {
        if (out_dir.empty() || file.empty()) return std::string();
        // An output the batch sent to standard output goes there again.
        if (is_standard_stream(file)) return file;
        const std::string name = base_name(file);
        if (name.empty() || name == "." || name == "..")
            return Error{what + " " + quoted_for_message(file) + " has no file name to write into --out-dir", {}, {}};
        const std::string path = (std::filesystem::path(out_dir) / name).string();
        const std::optional<FileIdentity> identity = file_identity(path);
        if (spelled_path(path) == spelled_path(file) || (identity && identity == file_identity(file)))
            return Error{"--out-dir " + quoted_for_message(out_dir) + " holds " + what + " " +
                             quoted_for_message(file) + " that the manifest describes: replay into another folder",
                         {}, {}};
        if (std::string problem = names.add(what, path); !problem.empty()) return Error{problem, {}, {}};
        return path;
    };
    // A refused name, of the record where (empty for the head).
    const auto refuse = [&](Error error, const std::string& where) {
        refused = true;
        error.subject = where;
        return error;
    };
    const auto discard = [&] {
        for (const PendingFile& file : pending) discard_pending_file(file);
        pending.clear();
    };
    // Whatever ends the replay (an exception included), no file made
    // again stays behind under a temporary name.
    struct DiscardAtExit {
        const std::function<void()> run;
        ~DiscardAtExit() { run(); }
    } discard_at_exit{discard};

    // The tidy table's columns changed after the manifests that name no
    // format (version 1.0): their export files and plots are checked, their
    // tidy tables cannot be.
    const auto tidy_checked = [&] { return head.format_version > 0; };
    ManifestCallbacks callbacks;
    callbacks.head = [&](const ManifestHead& h, const std::vector<std::string>&) -> Expected<void> {
        head = h;
        if (!tidy_checked() && !head.tidy_file.empty())
            err << "pellanor-batch: replay: " << manifest << " is a manifest of pellanor-batch " << head.version
                << ": its tidy table is not checked (its columns changed in version " PELLANOR_VERSION ")\n";
        const Expected<std::string> export_path = kept_path("the export file", head.export_file);
        if (!export_path) return refuse(export_path.error(), {});
        const Expected<std::string> tidy_path = kept_path("the tidy table", head.tidy_file);
        if (!tidy_path) return refuse(tidy_path.error(), {});
        outputs = std::make_unique<RecordOutputs>(head, KeptFiles{*export_path, *tidy_path, std::string()}, true);
        if (!outputs->ok()) return outputs->error();
        return {};
    };
    callbacks.record = [&](const ManifestRecord& record) -> Expected<void> {
        FieldTexts texts;
        texts.time_unit = head.unit;
        for (const auto& [name, text] : record.fields) *field_text(texts, name) = text;
        const FieldTexts given = texts;
        const std::string where = "record " + std::to_string(record.number);
        const Expected<std::string> plot_path = kept_path("the plot file", record.hashes.plot_file);
        if (!plot_path) return refuse(plot_path.error(), where);
        RecordPlot plot;
        plot.draw = !record.hashes.plot_file.empty();
        plot.thickness = head.thickness;
        const RecordOutcome outcome = carry_out_record(session, texts, record.seed, plot);
        if (!outcome.error.empty()) return Error{outcome.error, where, {}};
        FinishedRecord finished{record.number, record.seed, head.unit, &given, &session.buffer(), 0, outcome.final_mean};
        const std::string_view png = outcome.png;
        const RecordHashes hashes =
            outputs->add(finished, record.hashes.plot_file, outcome.png.empty() ? std::string() : sha256_hex(png));
        if (!outputs->ok()) return outputs->error();
        std::string difference;
        if (hashes.export_sha256 != record.hashes.export_sha256)
            difference = "export file " + head.export_file + " differs";
        else if (tidy_checked() && hashes.tidy_sha256 != record.hashes.tidy_sha256)
            difference = "tidy table " + (head.tidy_file.empty() ? std::string("(none)") : head.tidy_file) + " differs";
        else if (hashes.plot_sha256 != record.hashes.plot_sha256)
            difference = "plot file " + record.hashes.plot_file + " differs";
        if (!difference.empty() && !first_difference) first_difference = Error{difference, where, {}};
        // Only checking, the first difference ends the replay; writing the
        // files, every record is made again.
        if (first_difference && out_dir.empty()) {
            stopped_at_difference = true;
            return *first_difference;
        }
        if (!plot_path->empty()) {
            auto file = write_pending_file(*plot_path, [&](const ByteSink& sink) { sink(png); });
            if (!file) return file.error();
            pending.push_back(std::move(*file));
        }
        return {};
    };
    callbacks.tail = [&](const std::string& export_sha, const std::string& tidy_sha) -> Expected<void> {
        if (!first_difference) {
            if (!export_sha.empty() && export_sha != outputs->export_sha256())
                first_difference = Error{"export file " + head.export_file + " differs", {}, {}};
            else if (tidy_checked() && !tidy_sha.empty() && tidy_sha != outputs->tidy_sha256())
                first_difference = Error{"tidy table " + head.tidy_file + " differs", {}, {}};
        }
        return {};
    };

    ManifestRead read;
    try {
        read = read_manifest(*in, manifest, callbacks);
    } catch (const std::ios_base::failure& e) {
        // A read error of the manifest itself (EIO, for one).
        err << "pellanor-batch: replay: " << file_message(Error{"cannot read the file", manifest, e.what()}) << '\n';
        return 1;
    }
    // A malformed manifest and a refused name are usage errors; the
    // replay's own stops (a file it cannot make) are failures.
    if (!read.status && (read.malformed || !stopped_at_difference)) {
        discard();
        err << "pellanor-batch: replay: " << file_message(read.status.error()) << '\n';
        return read.malformed || refused ? 2 : 1;
    }
    if (!out_dir.empty()) {
        const std::size_t export_index = pending.size();  // after the plots
        if (const std::string failed = outputs->finish(pending); !failed.empty()) {
            discard();
            err << "pellanor-batch: replay: " << file_message(outputs->error()) << '\n';
            return 1;
        }
        // Standard output gets its file first, as in the batch; then the
        // files made again go in as one set.
        if (const std::unique_ptr<Spool> spool = outputs->take_standard_output())
            if (const Expected<void> written = spool->copy_to(out); !written) {
                discard();
                err << "pellanor-batch: replay: " << written.error().message() << '\n';
                return 1;
            }
        const std::size_t primary = export_index < pending.size() ? export_index : 0;
        if (const Expected<void> committed = commit_file_set(pending, primary); !committed) {
            err << "pellanor-batch: replay: " << file_message(committed.error()) << '\n';
            return 1;
        }
    }
    if (first_difference) {
        err << "pellanor-batch: replay: " << file_message(*first_difference) << '\n';
        return 1;
    }
    return 0;
}

}  // namespace pellanor::batch
