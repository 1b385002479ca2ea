// The batch tool's entry: the subcommands (merge, replay), --help,
// --version and --list-fields, or the batch; and the last word on any
// failure that escapes them.
#include "cli/batch.h"

#include <exception>
#include <new>
#include <ostream>

#include "cli/merge.h"
#include "cli/messages.h"
#include "cli/replay.h"
#include "sim/fields.h"

namespace pellanor::batch {

namespace {

// A subcommand counts only as the very first argument, and it is cut off before merge_main or
// replay_main gets the rest; everything else goes through read_options. Help is tested before
// version and version before the field list, so "--version --help" prints the usage alone, and
// none of the three reaches run.
int tool_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal) {
    if (!args.empty() && args.front() == "merge")
        return merge_main(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    if (!args.empty() && args.front() == "replay")
        return replay_main(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    const Expected<Options> parsed = read_options(args);
    if (!parsed) {
        tell(err, parsed.error().message() + " (see --help)");
        return exit_usage;
    }
    if (parsed->help) {
        out << usage();
        return exit_ok;
    }
    if (parsed->version) {
        out << version_text();
        return exit_ok;
    }
    if (parsed->list_fields) {
        out << list_fields(field_table(), parsed->format.value_or(ListFormat::markdown));
        return exit_ok;
    }
    // The parsed options are const, so a copy takes the terminal flag, which the caller supplies.
    Options options = *parsed;
    options.terminal = err_is_terminal;
    return run(options, out, err);
}

}  // namespace

// bad_alloc must be caught before std::exception, its base class. Whatever is thrown ends as
// exit_run_failed, while a bad option is returned as exit_usage without an exception.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool err_is_terminal) {
    try {
        return tool_main(args, out, err, err_is_terminal);
    } catch (const std::bad_alloc&) {
        tell(err, "out of memory");
    } catch (const std::exception& e) {
        tell(err, one_line(e.what()));
    } catch (...) {
        tell(err, "an unexpected failure");
    }
    return exit_run_failed;
}

}  // namespace pellanor::batch
