// pellanor-batch merge OUT IN... [--check MANIFEST...]: the command line,
// the inputs (each a regular file, given once, and not the output; one of
// them may be standard input), the manifests that --check reads first,
// and the merged file put in place, or sent to standard output once every
// part was good.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <ostream>
#include <utility>

#include "cli/input_file.h"
#include "cli/merge.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "results/standard_streams.h"
#include "sim/quote_text.h"

namespace pellanor::batch {

namespace {

// Reads one input (a merge input, or a manifest of --check) into state.
MergeResult read_input(const std::string& path, MergeState& state, const ByteSink& sink, bool& unreadable) {
    const std::string name = stream_name(path, true);
    std::unique_ptr<std::istream> in;
    if (is_standard_stream(path)) {
        Expected<std::unique_ptr<std::istream>> input = open_standard_input();
        if (!input) {
            unreadable = true;
            return MergeResult(input.error(), MergeFault::malformed);
        }
        in = std::move(*input);
    } else {
        Expected<InputFile> file = open_input(path);
        if (!file) {
            unreadable = file.error().code != 0;
            return MergeResult(file.error(), MergeFault::malformed);
        }
        in = std::move(file->stream);
    }
    try {
        return merge_input(*in, name, state, sink);
    } catch (const std::exception& e) {
        // A read error of the stream (EIO, for one).
        unreadable = true;
        return MergeResult(Error{"cannot read the file", name, e.what()}, MergeFault::malformed);
    }
}

// The identity of what path names for this process: standard output's
// file for "-" as an output, nothing for standard input.
std::optional<FileIdentity> identity_of(const std::string& path, bool output) {
    if (!is_standard_stream(path)) return file_identity(path);
    if (!output) return std::nullopt;
    struct stat st {};
    if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

}  // namespace

int merge_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto fail = [&](const std::string& message, int code) {
        err << "pellanor-batch: merge: " << message << '\n';
        return code;
    };
    std::vector<std::string> files, manifests;  // OUT, then every IN; the manifests of --check
    bool operands_only = false;                 // after "--"
    bool check = false;                         // after "--check"
    for (const std::string& arg : args) {
        if (!operands_only && arg == "--") {
            operands_only = true;
        } else if (!operands_only && (arg == "--help" || arg == "-h")) {
            out << merge_usage();
            return 0;
        } else if (!operands_only && arg == "--check" && !check) {
            check = true;
        } else if (!operands_only && arg.size() > 1 && arg.front() == '-') {
            return fail("unknown option " + quoted_for_message(arg) + " (see merge --help)", 2);
        } else {
            (check ? manifests : files).push_back(arg);
        }
    }
    if (files.size() < 2) {
        err << "pellanor-batch: merge needs OUT and at least one IN (see merge --help)\n";
        return 2;
    }
    if (check && manifests.empty()) return fail("--check needs the manifests of the parts (see merge --help)", 2);
    const std::string& out_path = files[0];
    const std::vector<std::string> inputs(files.begin() + 1, files.end());
    if (std::count_if(inputs.begin(), inputs.end(), is_standard_stream) +
            std::count_if(manifests.begin(), manifests.end(), is_standard_stream) >
        1)
        return fail("- (standard input) is given more than once: it can be read only once", 2);

    // No file is read twice (a part given twice, under any name), and the
    // output is none of them: it would be replaced while it is read.
    std::vector<std::pair<FileIdentity, const std::string*>> seen;
    for (const std::vector<std::string>* names : {&inputs, &std::as_const(manifests)}) {
        for (const std::string& name : *names) {
            const std::optional<FileIdentity> identity = identity_of(name, false);
            if (!identity) continue;  // the open tells why
            for (const auto& [other, other_name] : seen)
                if (other == *identity) return fail(name + ": the same file as " + *other_name, 2);
            seen.emplace_back(*identity, &name);
        }
    }
    if (const std::optional<FileIdentity> identity = identity_of(out_path, true))
        for (const auto& [other, other_name] : seen)
            if (other == *identity)
                return fail(stream_name(out_path, false) + ": the output is also an input (" + *other_name + ")", 2);

    // --check: the records the merged file must hold, from the manifests.
    RecordChecks checks;
    bool unreadable = false;
    if (!manifests.empty()) {
        MergeState manifest_state;
        manifest_state.collect = &checks;
        for (const std::string& name : manifests) {
            checks.manifests.push_back(stream_name(name, true));
            MergeResult read = read_input(name, manifest_state, [](std::string_view) {}, unreadable);
            if (read.ok() && manifest_state.kind != FileKind::manifest)
                read = MergeResult(Error{"--check takes the manifests of the parts", stream_name(name, true), {}},
                                   MergeFault::mismatch);
            if (!read.ok()) return fail(file_message(read.error()), unreadable ? 1 : 2);
        }
        if (const MergeResult end = merge_end(manifest_state); !end.ok()) return fail(file_message(end.error()), 2);
    }

    MergeState state;
    if (!manifests.empty()) state.checks = &checks;
    MergeResult problem;
    const auto merge_all = [&](const ByteSink& sink) {
        for (std::size_t i = 0; i < inputs.size() && problem.ok(); ++i) {
            problem = read_input(inputs[i], state, sink, unreadable);
            if (problem.ok() && state.checks != nullptr && state.kind == FileKind::manifest)
                problem = MergeResult(Error{"--check goes with export files and tidy tables, not manifests", {}, {}},
                                      MergeFault::mismatch);
        }
        if (problem.ok()) problem = merge_end(state);
        if (problem.ok()) merge_finish(state, sink);
    };
    const auto warn = [&] {
        if (state.kind == FileKind::export_file && manifests.empty())
            err << "pellanor-batch: merge: warning: export files hold no record numbers, so the order of the "
                   "parts was not checked; give their manifests with --check to check every record\n";
    };

    if (is_standard_stream(out_path)) {
        // The merged file waits whole before standard output gets it.
        Spool spool;
        if (spool.ok()) merge_all([&](std::string_view bytes) { spool.write(bytes); });
        if (!problem.ok()) return fail(file_message(problem.error()), unreadable ? 1 : 2);
        if (!spool.ok()) return fail(spool.error().message(), 1);
        if (const Expected<void> written = spool.copy_to(out); !written) return fail(written.error().message(), 1);
        warn();
        return 0;
    }
    // What a merge that was killed here left is cleared first.
    const std::string folder = folder_of(out_path);
    if (const std::string line = clear_leftovers_in(folder).line(folder); !line.empty())
        err << "pellanor-batch: " << line << '\n';
    auto file = write_pending_file(out_path, merge_all);
    if (!problem.ok()) {
        if (file) discard_pending_file(*file);
        return fail(file_message(problem.error()), unreadable ? 1 : 2);
    }
    if (!file) return fail(file_message(file.error()), 1);
    if (const Expected<void> committed = commit_pending_file(*file); !committed)
        return fail(file_message(committed.error()), 1);
    warn();
    return 0;
}

}  // namespace pellanor::batch
