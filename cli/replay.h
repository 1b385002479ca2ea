// pellanor-batch replay MANIFEST [--out-dir DIR]: carries out a
// manifest's records again and checks every output byte for byte
// against its hashes.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pellanor::batch {

int replay_main(const std::vector<std::string>& args, std::ostream& err);

}  // namespace pellanor::batch
