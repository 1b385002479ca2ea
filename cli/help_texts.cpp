// The --help texts of the subcommands merge and replay, and the --version
// text (the batch's own --help is usage() beside its option table).
#include "cli/options.h"

namespace pellanor::batch {

std::string merge_usage() {
    return "Usage: pellanor-batch merge OUT IN...\n"
           "\n"
           "Joins the export files (or tidy tables, or manifests) of the parts of a batch,\n"
           "given in part order, into OUT: the merged export file and tidy table are byte\n"
           "for byte those of the batch carried out whole, and the merged manifest holds\n"
           "every record of it. OUT may be - (standard output) and one IN may be -\n"
           "(standard input). Nothing is written unless every part is good: standard\n"
           "output too gets the merged file only then.\n"
           "\n"
           "Options:\n"
           "  --help                 this text\n"
           "An argument -- ends the options, so that a file name may begin with -.\n"
           "\n"
           "Exit status: 0 merged, 1 a file could not be read or written, 2 a part that\n"
           "is not a file of this tool or unlike the first, or a usage error (nothing\n"
           "written).\n";
}

std::string replay_usage() {
    return "Usage: pellanor-batch replay MANIFEST.json [--out-dir DIR]\n"
           "\n"
           "Carries out the records of the manifest again and checks every output byte\n"
           "for byte against its hashes. MANIFEST may be - (standard input).\n"
           "\n"
           "Options:\n"
           "  --out-dir DIR          also write the files made again into DIR, under their\n"
           "                         own names; an output the batch wrote to standard\n"
           "                         output goes to standard output again\n"
           "  --help                 this text\n"
           "An argument -- ends the options, so that a file name may begin with -.\n"
           "\n"
           "Exit status: 0 every output agrees, 1 an output differs (the first record and\n"
           "file are named) or a file could not be read or written, 2 not a manifest of\n"
           "this tool, or a usage error.\n";
}

std::string version_text() {
    return "pellanor-batch " PELLANOR_VERSION "\n"
           "Copyright (C) 2026 The Pellanor developers\n"
           "License MIT: the MIT (Expat) License <https://spdx.org/licenses/MIT.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace pellanor::batch
