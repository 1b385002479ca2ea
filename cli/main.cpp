#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "results/safe_file.h"

int main(int argc, char** argv) {
    // An interrupt leaves no temporary file behind; a file-size limit is a
    // write error.
    pellanor::install_cleanup_signal_handlers();
    return pellanor::batch::main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                                 isatty(STDERR_FILENO) == 1);
}
