// The commit of a set of files: the lock of the primary target's folder,
// the journal, backups, renames, the point of no return against signals,
// and the rollback when a step fails or a signal strikes first.
#include "results/file_set.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "results/cleanup_registry.h"
#include "results/file_paths.h"
#include "results/folder_lock.h"
#include "results/leftovers.h"
#include "results/rewrite_file.h"
#include "results/signal_cleanup.h"

namespace pellanor {

namespace {

std::atomic<int> failing_step{0};
std::atomic<int> step_count{0};

// One step that moves files in a set commit; the test hook can make it
// fail.
bool step(const std::function<int()>& operation) {
    const int fail_at = failing_step.load();
    if (fail_at > 0 && step_count.fetch_add(1) + 1 == fail_at) {
        errno = EIO;
        return false;
    }
    return operation() == 0;
}

std::atomic<int> signal_point{0};
std::atomic<int> signal_number{0};
std::atomic<int> point_count{0};

// A point between two steps of a commit: the test hook may raise its
// signal here.
void point() {
    const int at = signal_point.load();
    if (at > 0 && point_count.fetch_add(1) + 1 == at) raise(signal_number.load());
}

// path made absolute against the working folder cwd, for the journal,
// which a later run reads from another working folder.
std::string absolute_path(const std::string& path, const std::string& cwd) {
    if (path.empty() || path.front() == '/' || cwd.empty()) return path;
    return cwd + "/" + path;
}

std::string working_folder() {
    std::string cwd(4096, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return {};
    cwd.resize(cwd.find('\0'));
    return cwd;
}

std::string random_hidden_name(const std::string& folder) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Names are tried until one is free, so they need only differ often.
    static std::atomic<unsigned> counter{0};
    static thread_local std::minstd_rand generator(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned>(getpid()) << 16) ^ counter.fetch_add(7919));
    std::string name = process_hidden_prefix(folder);
    for (int i = 0; i < 6; ++i) name += letters[generator() % (sizeof letters - 1)];
    return name;
}

enum class Backup { none, link, moved_aside };
struct SetEntry {
    explicit SetEntry(PendingFile* pending) : file(pending) {}
    PendingFile* file;
    Backup backup = Backup::none;
    std::string backup_name;
    bool replaced = false;
};

// Keeps the existing target of entry under a hidden name: a second hard
// link where the file system allows it (the target never disappears),
// else the target moved aside.
bool make_backup(SetEntry& entry, std::size_t index, CommitJournal* journal, const std::string& cwd) {
    const std::string& target = entry.file->target;
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT;  // a new file: nothing to keep
    if (!S_ISREG(st.st_mode)) {  // became something else since it was written
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    const std::string folder = folder_of(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = random_hidden_name(folder);
        RegistrySlot* slot = reserve_slot(name);
        if (slot == nullptr) return false;
        // Named in the journal first: once the target is moved aside, the
        // backup may be the only copy of its content.
        if (journal != nullptr && !journal->backup(index, absolute_path(name, cwd))) {
            release_slot(slot);
            return false;
        }
        point();
        if (step([&] { return link(target.c_str(), name.c_str()); })) {
            publish_slot(slot);  // a second link: removing it loses nothing
            entry.backup = Backup::link;
            entry.backup_name = name;
            return true;
        }
        release_slot(slot);
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != EMLINK && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        point();
        if (step([&] { return renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE); })) {
            entry.backup = Backup::moved_aside;
            entry.backup_name = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The rollback of one entry: puts its target back as it was before the
// commit.
void roll_back(SetEntry& entry) {
    const std::string& target = entry.file->target;
    switch (entry.backup) {
        case Backup::none:
            if (entry.replaced) unlink(target.c_str());
            break;
        case Backup::link:
            if (entry.replaced)
                std::rename(entry.backup_name.c_str(), target.c_str());
            else
                unlink(entry.backup_name.c_str());
            unregister_path(entry.backup_name);
            break;
        case Backup::moved_aside:
            std::rename(entry.backup_name.c_str(), target.c_str());
            break;
    }
}

}  // namespace

Expected<void> commit_file_set(std::vector<PendingFile>& files, std::size_t primary) {
    static constexpr const char* what = "cannot put the file in place";
    const std::string cwd = working_folder();
    // Two writers of one folder commit one after the other, so that their
    // sets never mix; a signal may end the wait.
    std::optional<FolderLock> lock;
    if (primary < files.size()) lock.emplace(folder_of(absolute_path(files[primary].target, cwd)));
    bool going_on = false;  // past the point of no return
    Expected<void> result = [&]() -> Expected<void> {
        const FileSection section;
        std::vector<SetEntry> entries;
        entries.reserve(files.size());
        // Renames first, in the order given; in-place rewrites last, as they
        // cannot be undone once begun.
        for (PendingFile& file : files)
            if (!file.in_place) entries.emplace_back(&file);
        const std::size_t renamed = entries.size();
        for (PendingFile& file : files)
            if (file.in_place) entries.emplace_back(&file);
        // The first failure: its target and the system's reason, taken
        // before the rollback touches errno.
        std::optional<Error> failed;
        const auto fail = [&](const SetEntry& entry) { failed = file_error(what, entry.file->target, errno); };

        // The journal, beside the primary target, lets a later run roll
        // the commit back should this process die in it. Without one (a
        // folder that takes no new file) the commit goes on all the same.
        CommitJournal journal;
        bool journaled = false;
        if (lock && renamed > 0) {
            std::vector<CommitJournal::Entry> listed;
            for (std::size_t i = 0; i < renamed; ++i) {
                const PendingFile& file = *entries[i].file;
                struct stat st {};
                listed.push_back({absolute_path(file.target, cwd), absolute_path(file.temporary, cwd),
                                  lstat(file.target.c_str(), &st) == 0});
            }
            journaled = bool(journal.begin(folder_of(absolute_path(files[primary].target, cwd)), listed));
        }
        point();

        std::size_t backed_up = 0;
        for (; backed_up < renamed; ++backed_up) {
            if (!make_backup(entries[backed_up], backed_up, journaled ? &journal : nullptr, cwd)) {
                fail(entries[backed_up]);
                break;
            }
        }
        for (std::size_t i = 0; i < renamed && !failed; ++i) {
            PendingFile& file = *entries[i].file;
            if (file.created_through_link) unregister_path(file.target);
            point();
            if (!step([&] { return std::rename(file.temporary.c_str(), file.target.c_str()); })) {
                fail(entries[i]);
                break;
            }
            unregister_path(file.temporary);
            entries[i].replaced = true;
        }
        // The point of no return: every rename is done. A cleanup signal
        // that struck before it rolls the commit back (the process then
        // ends with every target as it was); after it, the commit
        // completes and the signal is let go.
        if (!failed) {
            going_on = commit_may_go_on();
            if (!going_on) failed = file_error(what, files.front().target, EINTR);
        }
        for (std::size_t i = renamed; i < entries.size() && !failed; ++i) {
            if (Expected<void> written = write_in_place(*entries[i].file); !written) {
                failed = written.error();
                break;
            }
            entries[i].replaced = true;
        }

        if (failed) {
            // The rollback: the entries backed up, in reverse order.
            for (std::size_t i = backed_up; i-- > 0;) roll_back(entries[i]);
            for (SetEntry& entry : entries) {
                if (!entry.replaced) remove_temporary(*entry.file);
                remove_created_target(*entry.file);
            }
        } else {
            if (journaled) {
                point();
                (void)journal.done();
            }
            for (SetEntry& entry : entries) {
                if (entry.backup == Backup::none) continue;
                point();
                unlink(entry.backup_name.c_str());
                unregister_path(entry.backup_name);
            }
        }
        point();
        journal.remove();
        point();
        std::vector<std::string> folders;
        for (const SetEntry& entry : entries) {
            std::string folder = folder_of(entry.file->target);
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(std::move(folder));
        }
        for (const std::string& folder : folders) sync_folder(folder);
        files.clear();
        if (failed) return *failed;
        return {};
    }();
    // The section has ended, and with it the hold of the signals: one held
    // back meanwhile has been let go.
    if (going_on) commit_finished();
    // A signal that rolled the commit back ends the process: when its
    // handler runs on another thread, this one waits for that end rather
    // than tell of a failure and end the process itself.
    if (!result) wait_if_a_cleanup_signal_ends_the_process();
    return result;
}

void fail_file_set_step_for_testing(int step_number) {
    failing_step.store(step_number);
    step_count.store(0);
}

void raise_at_file_set_point_for_testing(int point_number, int sig) {
    signal_number.store(sig);
    signal_point.store(point_number);
    point_count.store(0);
}

LeftoverReport clear_leftovers_in(const std::string& folder) {
    const FolderLock lock(folder);
    const FileSection section;
    return clear_dead_leftovers(folder);
}

}  // namespace pellanor
