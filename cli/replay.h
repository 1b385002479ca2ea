// pellanor-batch replay MANIFEST [--out-dir DIR]: carries out a
// manifest's records again and checks every output byte for byte
// against its hashes. MANIFEST "-" is standard input; a file made again
// for "-" goes to out.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace pellanor::batch {

int replay_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace pellanor::batch
