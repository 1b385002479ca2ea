// The hidden files a process leaves in a folder while it works (its
// temporary files, the backups and the journal of a commit) carry its host
// and process number, so that a later run in the folder can tell those of
// a process that died (killed by SIGKILL, which nothing catches) and
// clear them: a commit the dead process left half-done is rolled back
// from its journal and backups, and the rest is removed.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sim/error.h"

namespace pellanor {

// "FOLDER/.pellanor-HOST-PID-": the start of every hidden name this
// process makes in FOLDER.
std::string process_hidden_prefix(const std::string& folder);

// The journal of one commit of a set of files, in the folder of its first
// target: before anything moves it names every target with its temporary
// file and whether it existed; each backup is named before it is made;
// once every file is in place it is marked done. Every piece is written
// straight to the file (no buffer), so that it is there whenever the
// process dies.
class CommitJournal {
public:
    struct Entry {
        std::string target, temporary;  // absolute paths
        bool existed = false;           // the target existed before the commit
    };
    CommitJournal() = default;
    ~CommitJournal();
    CommitJournal(const CommitJournal&) = delete;
    CommitJournal& operator=(const CommitJournal&) = delete;

    // Writes the entries to a new journal in folder and syncs it.
    Expected<void> begin(const std::string& folder, const std::vector<Entry>& entries);
    // The backup of entry index is about to be made under name (absolute).
    Expected<void> backup(std::size_t index, const std::string& name);
    // Every file is in place: what is left is removing the backups.
    Expected<void> done();
    // The commit is over (in place, or rolled back): the journal goes.
    void remove();

private:
    Expected<void> append(const std::string& bytes);
    std::string path_;
    int fd_ = -1;
};

// What clearing a folder found.
struct LeftoverReport {
    int rolled_back = 0;       // unfinished commits of dead processes put back as they were
    int finished = 0;          // done commits of dead processes whose backups were left
    int removed = 0;           // hidden files of dead processes removed
    std::vector<int> processes;  // the dead processes whose commits were found
    // One line for the user ("" when nothing was found), naming folder.
    std::string line(const std::string& folder) const;
};

// Clears what dead processes of this host left in folder: rolls back
// their unfinished commits, removes the backups of their done ones and
// every other hidden file they made. Call it holding the folder's lock
// (results/folder_lock.h), so that no live commit runs there meanwhile.
LeftoverReport clear_dead_leftovers(const std::string& folder);

}  // namespace pellanor
