#include <iostream>
#include <string>
#include <vector>

#include "cli/batch.h"

int main(int argc, char** argv) {
    return pellanor::batch::main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
