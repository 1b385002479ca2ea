// pellanor-batch merge OUT IN... [--check MANIFEST...]: the command line,
// the inputs (each a regular file, given once, and not the output), the
// manifests that --check reads first, and the merged file put in place.
#include <exception>
#include <ostream>
#include <utility>

#include "cli/input_file.h"
#include "cli/merge.h"

namespace pellanor::batch {

namespace {

// Reads one input (a merge input, or a manifest of --check) into state.
MergeProblem read_input(const std::string& name, MergeState& state, const ByteSink& sink, bool& unreadable) {
    Expected<InputFile> file = open_input(name);
    if (!file) {
        unreadable = file.error().code != 0;
        return {false, file_message(file.error())};
    }
    try {
        return merge_input(*file->stream, name, state, sink);
    } catch (const std::exception& e) {
        // A read error of the stream (EIO, for one).
        unreadable = true;
        return {false, name + ": cannot read the file: " + e.what()};
    }
}

}  // namespace

int merge_main(const std::vector<std::string>& args, std::ostream& err) {
    std::vector<std::string> files, manifests;
    bool check = false;
    for (const std::string& arg : args) {
        if (arg == "--check" && !check)
            check = true;
        else
            (check ? manifests : files).push_back(arg);
    }
    if (files.size() < 2) {
        err << "pellanor-batch: merge needs OUT and at least one IN (see --help)\n";
        return 2;
    }
    if (check && manifests.empty()) {
        err << "pellanor-batch: merge: --check needs the manifests of the parts (see --help)\n";
        return 2;
    }
    const auto fail = [&](const std::string& message, int code) {
        err << "pellanor-batch: merge: " << message << '\n';
        return code;
    };
    const std::string& out = files[0];
    const std::vector<std::string> inputs(files.begin() + 1, files.end());

    // No file is read twice (a part given twice, under any name), and the
    // output is none of them: it would be replaced while it is read.
    std::vector<std::pair<FileIdentity, const std::string*>> seen;
    for (const std::vector<std::string>* names : {&inputs, &std::as_const(manifests)}) {
        for (const std::string& name : *names) {
            const std::optional<FileIdentity> identity = file_identity(name);
            if (!identity) continue;  // the open tells why
            for (const auto& [other, other_name] : seen)
                if (other == *identity) return fail(name + ": the same file as " + *other_name, 2);
            seen.emplace_back(*identity, &name);
        }
    }
    if (const std::optional<FileIdentity> identity = file_identity(out))
        for (const auto& [other, other_name] : seen)
            if (other == *identity) return fail(out + ": the output is also an input (" + *other_name + ")", 2);

    // --check: the records the merged file must hold, from the manifests.
    RecordChecks checks;
    bool unreadable = false;
    if (!manifests.empty()) {
        MergeState manifest_state;
        manifest_state.collect = &checks;
        for (const std::string& name : manifests) {
            checks.manifests.push_back(name);
            MergeProblem problem = read_input(name, manifest_state, [](std::string_view) {}, unreadable);
            if (problem.message.empty() && manifest_state.kind != FileKind::manifest)
                problem.message = name + ": --check takes the manifests of the parts";
            if (!problem.message.empty()) return fail(problem.message, unreadable ? 1 : 2);
        }
        if (const MergeProblem problem = merge_end(manifest_state); !problem.message.empty())
            return fail(problem.message, 2);
    }

    // What a merge that was killed here left is cleared first.
    const std::string folder = folder_of(out);
    if (const std::string line = clear_leftovers_in(folder).line(folder); !line.empty())
        err << "pellanor-batch: " << line << '\n';
    MergeState state;
    if (!manifests.empty()) state.checks = &checks;
    MergeProblem problem;
    auto file = write_pending_file(out, [&](const ByteSink& sink) {
        for (std::size_t i = 0; i < inputs.size() && problem.message.empty(); ++i) {
            problem = read_input(inputs[i], state, sink, unreadable);
            if (problem.message.empty() && state.checks != nullptr && state.kind == FileKind::manifest)
                problem.message = "--check goes with export files and tidy tables, not manifests";
        }
        if (problem.message.empty()) problem = merge_end(state);
        if (problem.message.empty()) merge_finish(state, sink);
    });
    if (!problem.message.empty()) {
        if (file) discard_pending_file(*file);
        return fail(problem.message, unreadable ? 1 : 2);
    }
    if (!file) return fail(file_message(file.error()), 1);
    if (const Expected<void> committed = commit_pending_file(*file); !committed)
        return fail(file_message(committed.error()), 1);
    if (state.kind == FileKind::export_file && manifests.empty())
        err << "pellanor-batch: merge: warning: export files hold no record numbers, so the order of the parts "
               "was not checked; give their manifests with --check to check every record\n";
    return 0;
}

}  // namespace pellanor::batch
