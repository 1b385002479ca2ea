// pellanor-batch merge OUT IN...: the command line, the inputs (one of
// them may be standard input), and the merged file put in place, or sent
// to standard output once every part was good.
#include <algorithm>
#include <fstream>
#include <memory>
#include <ostream>

#include "cli/merge.h"
#include "cli/options.h"
#include "results/standard_streams.h"
#include "sim/quote_text.h"

namespace pellanor::batch {

int merge_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const auto fail = [&](const std::string& message, int code) {
        err << "pellanor-batch: merge: " << message << '\n';
        return code;
    };
    std::vector<std::string> files;  // OUT, then every IN
    bool operands_only = false;      // after "--"
    for (const std::string& arg : args) {
        if (!operands_only && arg == "--") {
            operands_only = true;
        } else if (!operands_only && (arg == "--help" || arg == "-h")) {
            out << merge_usage();
            return 0;
        } else if (!operands_only && arg.size() > 1 && arg.front() == '-') {
            return fail("unknown option " + quoted_for_message(arg) + " (see merge --help)", 2);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() < 2) {
        err << "pellanor-batch: merge needs OUT and at least one IN (see merge --help)\n";
        return 2;
    }
    const std::string& out_path = files[0];
    const std::vector<std::string> inputs(files.begin() + 1, files.end());
    if (std::count_if(inputs.begin(), inputs.end(), [](const std::string& in) { return is_standard_stream(in); }) > 1)
        return fail("- (standard input) is given more than once: it can be read only once", 2);

    MergeState state;
    MergeProblem problem;
    bool unreadable = false;
    const auto merge_all = [&](const ByteSink& sink) {
        for (std::size_t i = 0; i < inputs.size() && problem.message.empty() && !unreadable; ++i) {
            const std::string name = stream_name(inputs[i], true);
            std::unique_ptr<std::istream> in;
            if (is_standard_stream(inputs[i])) {
                Expected<std::unique_ptr<std::istream>> input = open_standard_input();
                if (!input) {
                    problem.message = input.error().message();
                    unreadable = true;
                    break;
                }
                in = std::move(*input);
            } else {
                in = std::make_unique<std::ifstream>(inputs[i], std::ios::binary);
                if (!*in) {
                    problem.message = name + ": cannot open the file";
                    unreadable = true;
                    break;
                }
            }
            problem = merge_input(*in, name, state, sink);
        }
        if (problem.message.empty()) merge_finish(state, sink);
    };

    if (is_standard_stream(out_path)) {
        // The merged file waits whole before standard output gets it.
        Spool spool;
        if (spool.ok()) merge_all([&](std::string_view bytes) { spool.write(bytes); });
        if (!problem.message.empty()) return fail(problem.message, unreadable ? 1 : 2);
        if (const Expected<void> written = spool.copy_to(out); !written) return fail(written.error().message(), 1);
        return 0;
    }
    auto file = write_pending_file(out_path, merge_all);
    if (!problem.message.empty()) {
        if (file) discard_pending_file(*file);
        return fail(problem.message, unreadable ? 1 : 2);
    }
    if (!file || !commit_pending_file(*file)) return fail("cannot write " + out_path, 1);
    return 0;
}

}  // namespace pellanor::batch
