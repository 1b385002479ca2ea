/*
 * Keeps a record of a commit of several files on disk and uses it to undo or finish that commit
 * after its process has died. CommitJournal writes NUL-ended fields in a fixed order: the magic
 * line and one E record per target in begin(), a B record per backup, and a D record in done().
 * clear_dead_leftovers picks the hidden names whose process is gone and reads their journals back.
 * Without a D record roll_back restores the targets; with one, only the backups are deleted. B
 * records refer to E records by position, so the order of the entries matters.
 */
#include "results/leftovers.h"

#include "results/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <optional>

namespace pellanor {

namespace {

constexpr std::string_view hidden_start = ".pellanor-";
constexpr std::string_view journal_end = "-commit.journal";
constexpr std::string_view journal_magic = "pellanor commit journal 1";

// This host's name as it goes into a file name: letters, digits, '.' and
// '-' only, at most 64 bytes.
const std::string& host_part() {
    // Worked out once per process. Any other character becomes '_', so "pc 1" gives "pc_1";
    // without a usable name the part is "host".
    static const std::string host = [] {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::string("host");
        std::string part;
        for (const char* c = name; *c != '\0' && part.size() < 64; ++c) {
            const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                               *c == '.' || *c == '-';
            part += plain ? *c : '_';
        }
        return part;
    }();
    return host;
}

// The process number of a hidden name of this host, "PID-REST" after
// ".pellanor-HOST-"; nullopt for another host's or another kind of file.
std::optional<int> process_of(std::string_view name) {
    const std::string start = std::string(hidden_start) + host_part() + "-";
    if (!name.starts_with(start)) return std::nullopt;
    name.remove_prefix(start.size());
    int pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc{} || end == name.data() || end == name.data() + name.size() || *end != '-' || pid <= 0)
        return std::nullopt;
    return pid;
}

// Signal 0 delivers nothing and only checks. Only ESRCH means dead: EPERM comes from a live
// process of another user. A number reused by a new process counts as alive, so its files stay for
// a later run.
bool process_alive(int pid) { return kill(pid, 0) == 0 || errno != ESRCH; }

// Looks at the name itself, so a symbolic link counts even when it leads nowhere; st is filled for
// comparing inodes.
bool exists(const std::string& path, struct stat& st) { return lstat(path.c_str(), &st) == 0; }

// A journal's records: fields each ended by a NUL, which no path holds.
std::string journal_record(std::initializer_list<std::string> fields) {
    std::string text;
    for (const std::string& field : fields) {
        text += field;
        text.push_back('\0');
    }
    return text;
}

// A journal as read back.
struct JournalEntry {
    std::string target, temporary, backup;
    bool existed = false;
};
struct Journal {
    std::vector<JournalEntry> entries;
    bool done = false;
};

// Gives nullopt when the file cannot be read or does not start with the magic line. Otherwise the
// records up to the first unknown or incomplete one are used, so a journal cut off while being
// written still tells what had been done.
std::optional<Journal> read_journal(const std::string& path) {
    const std::optional<std::string> read = read_whole_file(path);
    if (!read) return std::nullopt;
    const std::string& text = *read;
    std::vector<std::string_view> fields;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) break;  // a record cut short is no record
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (fields.empty() || fields[0] != journal_magic) return std::nullopt;
    Journal journal;
    for (std::size_t i = 1; i < fields.size();) {
        // An E record takes four fields, so the last of them, at i + 3, must exist. "E", "/d/a",
        // "/d/t", "1" is target /d/a with temporary /d/t, which existed before.
        if (fields[i] == "E" && i + 3 < fields.size()) {
            journal.entries.push_back({std::string(fields[i + 1]), std::string(fields[i + 2]), {}, fields[i + 3] == "1"});
            i += 4;
        } else if (fields[i] == "B" && i + 2 < fields.size()) {
            // The index counts E records from 0. One that does not parse or is out of range is
            // ignored, but its three fields are still skipped to keep the reading in step.
            std::size_t index = 0;
            const auto [end, error] = std::from_chars(fields[i + 1].data(), fields[i + 1].data() + fields[i + 1].size(), index);
            if (error == std::errc{} && index < journal.entries.size()) journal.entries[index].backup = fields[i + 2];
            i += 3;
        } else if (fields[i] == "D") {
            journal.done = true;
            ++i;
        } else {
            break;
        }
    }
    return journal;
}

// Puts the targets of a dead process's unfinished commit back as they
// were; the number of hidden files it removed.
int roll_back(const Journal& journal) {
    int removed = 0;
    const auto remove = [&](const std::string& path) { removed += unlink(path.c_str()) == 0 ? 1 : 0; };
    for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry) {
        struct stat backup {}, target {}, temporary {};
        // Looked up before anything is changed: a temporary that is still there means the target
        // was not yet replaced, so a file at a new target's name is not this commit's and is left
        // alone.
        const bool has_temporary = exists(entry->temporary, temporary);
        // When both names lead to one inode, rename() would do nothing and leave the backup
        // behind, so the backup is unlinked instead. Otherwise the rename puts the old content
        // over whatever the target now holds.
        if (!entry->backup.empty() && exists(entry->backup, backup)) {
            // The backup holds the old content: a second link of the
            // target (which it may still be) or the target moved aside.
            if (exists(entry->target, target) && target.st_dev == backup.st_dev && target.st_ino == backup.st_ino)
                remove(entry->backup);
            else
                std::rename(entry->backup.c_str(), entry->target.c_str());
        } else if (!entry->existed && !has_temporary && exists(entry->target, target)) {
            // A new target already renamed into place.
            unlink(entry->target.c_str());
        }
        if (has_temporary) remove(entry->temporary);
    }
    return removed;
}

}  // namespace

// The process number is asked for on each call, so a forked child gets names of its own.
std::string process_hidden_prefix(const std::string& folder) {
    return folder + "/" + std::string(hidden_start) + host_part() + "-" + std::to_string(getpid()) + "-";
}

// Closes the file but does not unlink it: unless remove() ran, the journal stays in the folder for
// a later clear_dead_leftovers.
CommitJournal::~CommitJournal() {
    if (fd_ >= 0) close(fd_);
}

Expected<void> CommitJournal::append(const std::string& bytes) {
    if (write_all(fd_, bytes)) return {};
    return Error::from_errno("cannot write the commit journal", path_, errno != 0 ? errno : EIO);
}

Expected<void> CommitJournal::begin(const std::string& folder, const std::vector<Entry>& entries) {
    // Numbers the journals so that several commits of one process in a folder get different names;
    // O_EXCL makes an existing name an error instead of reusing the file.
    static std::atomic<int> journals{0};  // of this process
    path_ = process_hidden_prefix(folder) + std::to_string(journals.fetch_add(1)) + std::string(journal_end);
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return Error::from_errno("cannot make the commit journal", path_, errno);
    std::string text = journal_record({std::string(journal_magic)});
    for (const Entry& entry : entries)
        text += journal_record({"E", entry.target, entry.temporary, entry.existed ? "1" : "0"});
    if (Expected<void> written = append(text); !written) return written;
    // The names of all targets and temporaries must be on disk before the caller moves the first
    // file.
    if (fsync(fd_) != 0) return Error::from_errno("cannot write the commit journal", path_, errno);
    return {};
}

// index is the entry's position in the vector given to begin(): backup(1, "/d/b") writes the
// fields "B", "1" and "/d/b".
Expected<void> CommitJournal::backup(std::size_t index, const std::string& name) {
    return append(journal_record({"B", std::to_string(index), name}));
}

Expected<void> CommitJournal::done() { return append(journal_record({"D"})); }

// Setting fd_ to -1 makes a second call and the destructor do nothing.
void CommitJournal::remove() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    unlink(path_.c_str());
}

// One rollback for process 4312 with two files removed in /d gives "/d: rolled back the commit of
// process 4312, which ended in it; removed 2 hidden files that ended processes left".
std::string LeftoverReport::line(const std::string& folder) const {
    if (rolled_back == 0 && finished == 0 && removed == 0) return {};
    std::string text = folder + ": ";
    if (rolled_back > 0 || finished > 0) {
        // This counts commits, while the "es" below counts processes: two commits of one process
        // read "the commits of process 4312".
        const bool several = rolled_back + finished > 1;
        text += rolled_back == 0 ? "finished" : finished == 0 ? "rolled back" : "rolled back or finished";
        text += several ? " the commits of process" : " the commit of process";
        text += processes.size() > 1 ? "es " : " ";
        for (std::size_t i = 0; i < processes.size(); ++i) text += (i > 0 ? ", " : "") + std::to_string(processes[i]);
        text += several ? ", which ended in them; " : ", which ended in it; ";
    }
    text += "removed " + std::to_string(removed) + (removed == 1 ? " hidden file" : " hidden files") +
            " that ended processes left";
    return text;
}

LeftoverReport clear_dead_leftovers(const std::string& folder) {
    LeftoverReport report;
    std::vector<std::string> journals, others;
    if (DIR* dir = opendir(folder.c_str())) {
        // The names are only collected here and the files removed after closedir, since changing a
        // folder while reading it may or may not show in the listing.
        while (const dirent* entry = readdir(dir)) {
            const std::string_view name = entry->d_name;
            const std::optional<int> pid = process_of(name);
            if (!pid || *pid == getpid() || process_alive(*pid)) continue;
            (name.ends_with(journal_end) ? journals : others).push_back(folder + "/" + std::string(name));
        }
        closedir(dir);
    }
    // The journals first: their backups may hold the only copy of a
    // target's old content.
    std::sort(journals.begin(), journals.end());
    for (const std::string& path : journals) {
        if (const std::optional<Journal> journal = read_journal(path)) {
            const std::size_t slash = path.rfind('/');
            // process_of has a value here, because only names it accepted were collected.
            report.processes.push_back(*process_of(std::string_view(path).substr(slash + 1)));
            if (journal->done) {
                for (const JournalEntry& entry : journal->entries)
                    if (!entry.backup.empty() && unlink(entry.backup.c_str()) == 0) ++report.removed;
                ++report.finished;
            } else {
                report.removed += roll_back(*journal);
                ++report.rolled_back;
            }
        }
        // The journal goes last, after its commit is dealt with: if this run dies midway, the next
        // one finds it and repeats the work. A journal that read_journal refused is removed as
        // well.
        if (unlink(path.c_str()) == 0) ++report.removed;
    }
    for (const std::string& path : others) {
        struct stat st {};
        // A backup a journal already took back is gone by now.
        if (exists(path, st) && unlink(path.c_str()) == 0) ++report.removed;
    }
    // A process may have left several journals; its number is listed once.
    std::sort(report.processes.begin(), report.processes.end());
    report.processes.erase(std::unique(report.processes.begin(), report.processes.end()), report.processes.end());
    return report;
}

}  // namespace pellanor
