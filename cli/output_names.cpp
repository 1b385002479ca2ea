/*
 * Collects a run's file names in two maps, one by spelled path and one by device and inode, and
 * reports the first clash. Only add compares; add_input and add_identity just store, so they have
 * to be called before the outputs they should be checked against.
 */
#include "cli/output_names.h"

#include <sys/stat.h>

#include <filesystem>

#include "sim/quote_text.h"

namespace pellanor::batch {

std::string spelled_path(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    // Purely textual: "a/../x.csv" becomes "x.csv" without a look at the disk, so links are left
    // to the comparison by inode.
    return (error ? fs::path(path) : absolute).lexically_normal().string();
}

std::string OutputNames::meet(const Name& first, const Name& second) const {
    const auto describe = [](const Name& name) {
        return name.path.empty() ? name.what : name.what + " " + quoted_for_message(name.path);
    };
    if (first.input || second.input) {
        const Name& input = first.input ? first : second;
        const Name& output = first.input ? second : first;
        return describe(output) + " would replace " + describe(input);
    }
    return describe(first) + " and " + describe(second) + " name the same file";
}

void OutputNames::add_input(const std::string& what, const std::string& path) {
    const Name name{what, path, true};
    spelled_.emplace(spelled_path(path), name);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) existing_.emplace(std::make_pair(st.st_dev, st.st_ino), name);
}

void OutputNames::add_identity(const std::string& what, dev_t device, ino_t inode) {
    existing_.emplace(std::make_pair(device, inode), Name{what, {}, false});
}

std::string OutputNames::add(const std::string& what, const std::string& path, bool remembered) {
    const Name name{what, path, false};
    // Tested before stat, whose C string would end at the NUL and so look up a shorter name.
    if (path.find('\0') != std::string::npos) return what + " " + quoted_for_message(path) + " holds a NUL";
    const std::string spelled = spelled_path(path);
    if (const auto found = spelled_.find(spelled); found != spelled_.end()) return meet(found->second, name);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return what + " " + quoted_for_message(path) + " is a directory";
        // A file already there is recorded by identity even when remembered is false, so two plot
        // names linked to one file still clash. emplace keeps the older entry, which is the one
        // the message names.
        const auto [place, added] = existing_.emplace(std::make_pair(st.st_dev, st.st_ino), name);
        if (!added) return meet(place->second, name);
    }
    if (remembered) spelled_.emplace(spelled, name);
    return {};
}

}  // namespace pellanor::batch
