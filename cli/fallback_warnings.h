// Warnings of a batch before it runs: every field whose text does not
// read, once for each field and text, with the value the runs use.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"

namespace pellanor::batch {

// One line (without "pellanor-batch: ") for each field and text of the
// batch that falls back, in the order of the fields' first use: the base
// texts, then the sweeps' values in order.
std::vector<std::string> fallback_warnings(const Options& options);

}  // namespace pellanor::batch
