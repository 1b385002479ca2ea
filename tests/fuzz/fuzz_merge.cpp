// Fuzz target: the readers of "merge" on a file made by someone else.
// The input is read as the first file of a merge and then again as the
// second, so the checks against the first file run as well. Every file is
// either taken whole or refused with its name (and, when it stops
// matching, the line); a refused first file sends nothing on.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/merge.h"
#include "cli/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    using namespace pellanor::batch;
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    MergeState state;
    std::size_t sent = 0;
    const pellanor::ByteSink sink = [&](std::string_view piece) { sent += piece.size(); };
    for (const char* name : {"first", "second"}) {
        std::istringstream in(data);
        const MergeResult result = merge_input(in, name, state, sink);
        if (result.ok()) continue;
        const std::string message = file_message(result.error());
        const std::string prefix = std::string(name) + ":";
        if (message.compare(0, prefix.size(), prefix) != 0) std::abort();
        // A file that stops matching names its line.
        if (result.fault == MergeFault::malformed &&
            !(message.size() > prefix.size() && message[prefix.size()] >= '1' && message[prefix.size()] <= '9'))
            std::abort();
        break;
    }
    // What went on is never more than the two copies and the closing lines.
    if (sent > 2 * data.size() + 64) std::abort();
    merge_finish(state, sink);
    return 0;
}
