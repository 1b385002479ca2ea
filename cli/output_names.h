// The names of the files one run writes, checked before anything is
// written: no two name the same file, none is a directory, none holds a
// NUL, and none replaces one of the run's inputs.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace pellanor::batch {

class OutputNames {
public:
    // A file the run reads, which no output may replace; what names it in
    // a message ("the manifest").
    void add_input(const std::string& what, const std::string& path);
    // An output known by its identity alone (a file standard output is
    // redirected to); what names it in a message ("standard output").
    void add_identity(const std::string& what, dev_t device, ino_t inode);
    // An output; empty when it is good, else the usage error naming it
    // and the name it meets. Names are compared as absolute paths and, for
    // files that exist, by identity, so that "./x.csv", "x.csv" and a link
    // to it meet. remembered false: the name is compared with the
    // remembered ones but not kept itself (the plots of a batch, which
    // differ from one another by their numbers), so that checking a
    // million plots keeps no million names.
    std::string add(const std::string& what, const std::string& path, bool remembered = true);

private:
    struct Name {
        std::string what, path;
        bool input = false;
    };
    std::string meet(const Name& first, const Name& second) const;

    std::unordered_map<std::string, Name> spelled_;        // by absolute, normal path
    std::map<std::pair<dev_t, ino_t>, Name> existing_;     // by identity
};

// The absolute, lexically normal form of path (path itself when the
// working folder is unknown).
std::string spelled_path(const std::string& path);

}  // namespace pellanor::batch
