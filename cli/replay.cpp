#include "cli/replay.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>

#include "cli/manifest_reader.h"
#include "cli/options.h"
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
    std::unique_ptr<std::istream> in;
    if (is_standard_stream(manifest)) {
        Expected<std::unique_ptr<std::istream>> input = open_standard_input();
        if (!input) {
            err << "pellanor-batch: replay: " << input.error().message() << '\n';
            return 1;
        }
        in = std::move(*input);
    } else {
        in = std::make_unique<std::ifstream>(manifest, std::ios::binary);
        if (!*in) {
            err << "pellanor-batch: replay: cannot open " << manifest << '\n';
            return 1;
        }
    }
    manifest = stream_name(manifest, true);

    ManifestHead head;
    std::unique_ptr<RecordOutputs> outputs;
    std::vector<PendingFile> pending;
    RunSession session;
    std::string first_difference;  // the first output that differs
    // An output the batch sent to standard output goes there again.
    const auto kept_path = [&](const std::string& file) {
        if (out_dir.empty() || file.empty()) return std::string();
        return is_standard_stream(file) ? file : (std::filesystem::path(out_dir) / base_name(file)).string();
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
    callbacks.head = [&](const ManifestHead& h, const std::vector<std::string>&) -> std::optional<std::string> {
        head = h;
        if (!out_dir.empty() && is_standard_stream(head.export_file) && is_standard_stream(head.tidy_file))
            return "the export file and the tidy table cannot both be made again on standard output (-)";
        if (!tidy_checked() && !head.tidy_file.empty())
            err << "pellanor-batch: replay: " << manifest << " is a manifest of pellanor-batch " << head.version
                << ": its tidy table is not checked (its columns changed in version " PELLANOR_VERSION ")\n";
        outputs = std::make_unique<RecordOutputs>(
            head, KeptFiles{kept_path(head.export_file), kept_path(head.tidy_file), std::string()}, true);
        if (!outputs->ok()) return "cannot make a temporary file";
        return std::nullopt;
    };
    callbacks.record = [&](const ManifestRecord& record) -> std::optional<std::string> {
        FieldTexts texts;
        texts.time_unit = head.unit;
        for (const auto& [name, text] : record.fields) *field_text(texts, name) = text;
        const FieldTexts given = texts;
        const std::string where = "record " + std::to_string(record.number) + ": ";
        RecordPlot plot;
        plot.draw = !record.hashes.plot_file.empty();
        plot.thickness = head.thickness;
        const RecordOutcome outcome = carry_out_record(session, texts, record.seed, plot);
        if (!outcome.error.empty()) return where + outcome.error;
        FinishedRecord finished{record.number, record.seed, head.unit, &given, &session.buffer(), 0, outcome.final_mean};
        const std::string_view png = outcome.png;
        const RecordHashes hashes =
            outputs->add(finished, record.hashes.plot_file, outcome.png.empty() ? std::string() : sha256_hex(png));
        if (!outputs->ok()) return "cannot write a temporary file";
        std::string difference;
        if (hashes.export_sha256 != record.hashes.export_sha256)
            difference = where + "export file " + head.export_file + " differs";
        else if (tidy_checked() && hashes.tidy_sha256 != record.hashes.tidy_sha256)
            difference = where + "tidy table " + (head.tidy_file.empty() ? std::string("(none)") : head.tidy_file) + " differs";
        else if (hashes.plot_sha256 != record.hashes.plot_sha256)
            difference = where + "plot file " + record.hashes.plot_file + " differs";
        if (!difference.empty() && first_difference.empty()) first_difference = difference;
        // Only checking, the first difference ends the replay; writing the
        // files, every record is made again.
        if (!first_difference.empty() && out_dir.empty()) return first_difference;
        if (const std::string path = kept_path(record.hashes.plot_file); !path.empty()) {
            auto file = write_pending_file(path, [&](const ByteSink& sink) { sink(png); });
            if (!file) return "cannot write " + path;
            pending.push_back(std::move(*file));
        }
        return std::nullopt;
    };
    callbacks.tail = [&](const std::string& export_sha, const std::string& tidy_sha) -> std::optional<std::string> {
        if (first_difference.empty()) {
            if (!export_sha.empty() && export_sha != outputs->export_sha256())
                first_difference = "export file " + head.export_file + " differs";
            else if (tidy_checked() && !tidy_sha.empty() && tidy_sha != outputs->tidy_sha256())
                first_difference = "tidy table " + head.tidy_file + " differs";
        }
        return std::nullopt;
    };

    const ManifestRead read = read_manifest(*in, manifest, callbacks);
    if (!read.message.empty() && (read.malformed || read.message != first_difference)) {
        discard();
        err << "pellanor-batch: replay: " << read.message << '\n';
        return read.malformed ? 2 : 1;
    }
    if (!out_dir.empty()) {
        if (const std::string failed = outputs->finish(pending); !failed.empty()) {
            discard();
            err << "pellanor-batch: replay: cannot write " << failed << '\n';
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
        if (const Expected<void> committed = commit_file_set(pending); !committed) {
            err << "pellanor-batch: replay: cannot write " << committed.error().subject << '\n';
            return 1;
        }
    }
    if (!first_difference.empty()) {
        err << "pellanor-batch: replay: " << first_difference << '\n';
        return 1;
    }
    return 0;
}

}  // namespace pellanor::batch
