#include "results/safe_file.h"

#include "results/file_paths.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace pellanor {

namespace {

// ------------------------------------------------------------- registry

// A slot holds one path. States: free, being filled (not yet a file the
// handler may remove), live. Its buffer is the slot's own, kept for the
// next path it holds; only the thread that reserved it writes it.
enum SlotState : int { slot_free = 0, slot_filling = 1, slot_live = 2 };
struct Slot {
    std::atomic<int> state{slot_free};
    std::atomic<char*> path{nullptr};
    std::size_t capacity = 0;  // bytes of the buffer at path
};
constexpr std::size_t slots_per_chunk = 64;
struct Chunk {
    Slot slots[slots_per_chunk];
    std::atomic<Chunk*> next{nullptr};
};
// The first chunk is static; further chunks are added (never freed) by the
// code that registers a file, before the file exists.
Chunk first_chunk;

Slot* reserve_free_slot() {
    Chunk* chunk = &first_chunk;
    for (;;) {
        for (Slot& slot : chunk->slots) {
            int expected = slot_free;
            if (slot.state.compare_exchange_strong(expected, slot_filling, std::memory_order_acquire))
                return &slot;
        }
        Chunk* next = chunk->next.load(std::memory_order_acquire);
        if (next == nullptr) {
            Chunk* added = new (std::nothrow) Chunk;
            if (added == nullptr) return nullptr;
            if (chunk->next.compare_exchange_strong(next, added, std::memory_order_acq_rel))
                next = added;
            else
                delete added;  // another thread added one: next holds it
        }
        chunk = next;
    }
}

void release(Slot* slot) { slot->state.store(slot_free, std::memory_order_release); }

// Buffers that slots outgrew: never freed, since a handler may still be
// reading one. Rare: the paths of one batch are much alike in length.
std::mutex& retired_mutex = *new std::mutex;
std::vector<std::unique_ptr<char[]>>& retired_buffers = *new std::vector<std::unique_ptr<char[]>>;

// A slot being filled with path; null (errno set) when the path is too
// long or no memory is left.
Slot* reserve_slot(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    Slot* slot = reserve_free_slot();
    if (slot == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    char* buffer = slot->path.load(std::memory_order_relaxed);
    if (slot->capacity < path.size() + 1) {
        const std::size_t capacity = std::max<std::size_t>(path.size() + 1 + 64, 128);
        std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
        if (!bigger) {
            release(slot);
            errno = ENOMEM;
            return nullptr;
        }
        if (buffer != nullptr) {
            try {
                const std::lock_guard lock(retired_mutex);
                retired_buffers.emplace_back(buffer);
            } catch (...) {
                // Out of memory: the old buffer stays allocated, unreferenced.
            }
        }
        buffer = bigger.release();
        slot->capacity = capacity;
        slot->path.store(buffer, std::memory_order_release);
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return slot;
}

// The live slots by path, so that taking one out does not search them
// all (a batch may hold tens of thousands of plots). When memory ran out
// for an entry, a search finds the slots the index lacks.
std::mutex& index_mutex = *new std::mutex;
std::unordered_multimap<std::string, Slot*>& slot_index = *new std::unordered_multimap<std::string, Slot*>;
bool index_incomplete = false;

void publish(Slot* slot) {
    {
        const std::lock_guard lock(index_mutex);
        try {
            slot_index.emplace(slot->path.load(std::memory_order_relaxed), slot);
        } catch (...) {
            index_incomplete = true;
        }
    }
    slot->state.store(slot_live, std::memory_order_release);
}

// Takes the live slot holding path out of the registry.
void unregister(const std::string& path) {
    if (path.empty()) return;
    {
        const std::lock_guard lock(index_mutex);
        if (const auto found = slot_index.find(path); found != slot_index.end()) {
            Slot* slot = found->second;
            slot_index.erase(found);
            release(slot);
            return;
        }
        if (!index_incomplete) return;
    }
    for (Chunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire))
        for (Slot& slot : chunk->slots)
            if (slot.state.load(std::memory_order_acquire) == slot_live && path == slot.path.load()) {
                release(&slot);
                return;
            }
}

// Registers an existing path (a file created through a dangling link);
// false when no slot can be had or the path is too long.
bool register_path(const std::string& path) {
    Slot* slot = reserve_slot(path);
    if (slot == nullptr) return false;
    publish(slot);
    return true;
}

// -------------------------------------------------------------- signals

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t cleanup_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : cleanup_signals) sigaddset(&set, sig);
    return set;
}

// Holds the cleanup signals back on this thread while it lives.
class SignalHold {
public:
    SignalHold() {
        const sigset_t set = cleanup_signal_set();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalHold() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t old_;
};

// A section that makes or moves files: the file it makes is registered
// before the section ends, and a commit in it completes or rolls back.
// The cleanup signals are held back on the thread in the section; a
// handler running on another thread waits for every section to end, and
// once a handler has begun no section starts.
std::atomic<int> sections_in_progress{0};
std::atomic<bool> cleaning_up{false};

class FileSection {
public:
    FileSection() {
        sections_in_progress.fetch_add(1);
        if (cleaning_up.load()) {
            sections_in_progress.fetch_sub(1);
            open_ = false;
        }
    }
    ~FileSection() {
        if (open_) sections_in_progress.fetch_sub(1);
    }
    FileSection(const FileSection&) = delete;
    FileSection& operator=(const FileSection&) = delete;
    // False when the process is ending: make no file.
    bool open() const { return open_; }

private:
    SignalHold hold_;
    bool open_ = true;
};

extern "C" void on_cleanup_signal(int sig) {
    cleaning_up.store(true);
    // A section on another thread is never long (a commit's renames and
    // syncs); give it up to a minute.
    const timespec pause{0, 1000000};
    for (int i = 0; i < 60000 && sections_in_progress.load() > 0; ++i) nanosleep(&pause, nullptr);
    remove_registered_temporaries();
    _exit(128 + sig);
}

// ---------------------------------------------------------------- paths

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Follows symbolic links from path to the name they finally lead to.
// Empty when the chain does not end.
std::string resolve_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) return {};
        link.resize(static_cast<std::size_t>(n));
        path = (!link.empty() && link[0] == '/') ? link : folder_of(path) + "/" + link;
    }
    return {};
}

// A name under which the file open as fd (opened through path) can be
// reached now: the kernel's own record of what was opened, checked
// against the file itself. Empty when no name leads to that file.
std::string opened_file_name(int fd, const std::string& path, const struct stat& opened) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    std::string name(PATH_MAX, '\0');
    const ssize_t n = readlink(proc.c_str(), name.data(), name.size());
    struct stat st {};
    if (n > 0 && static_cast<std::size_t>(n) < name.size()) {
        name.resize(static_cast<std::size_t>(n));
        if (stat(name.c_str(), &st) == 0 && same_file(st, opened)) return name;
    }
    // Without /proc: the links read by hand, accepted only when they lead
    // to the very file the kernel opened.
    name = resolve_links(path);
    if (!name.empty() && lstat(name.c_str(), &st) == 0 && same_file(st, opened)) return name;
    return {};
}

mode_t new_file_mode() {
    // The kernel shows the umask without changing it; setting it to read
    // it would change it for a moment for every thread.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr)
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return 0666 & ~static_cast<mode_t>(mask);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void sync_folder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Best effort: some file systems cannot sync a folder, and the rename
    // has happened either way.
    (void)fsync(fd);
    close(fd);
}

bool write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

constexpr int open_for_writing = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Truncates and writes the target in place, once the content is ready.
bool write_in_place(const PendingFile& file) {
    const int fd = open(file.target.c_str(), open_for_writing);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == file.device && st.st_ino == file.inode;
    ok = ok && ftruncate(fd, 0) == 0;
    ok = ok && write_fully(fd, file.content);
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    return ok;
}

// Keeps errno as it is for the life of the scope: the reason of a failure
// outlives the cleanup after it.
struct KeepErrno {
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};

// Closes fd without changing errno.
void close_keeping_errno(int fd) {
    const KeepErrno keep;
    close(fd);
}

void remove_temporary(const PendingFile& file) {
    const KeepErrno keep;
    if (file.temporary.empty()) return;
    unlink(file.temporary.c_str());
    unregister(file.temporary);
}

// Removes the empty file a dangling link made the open create, if it is
// still that file.
void remove_created_target(const PendingFile& file) {
    const KeepErrno keep;
    if (!file.created_through_link) return;
    struct stat st {};
    if (lstat(file.target.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode &&
        st.st_size == 0)
        unlink(file.target.c_str());
    unregister(file.target);
}

// --------------------------------------------------------- file set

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

std::string random_hidden_name(const std::string& folder) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Names are tried until one is free, so they need only differ often.
    static std::atomic<unsigned> counter{0};
    static thread_local std::minstd_rand generator(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<unsigned>(getpid()) << 16) ^ counter.fetch_add(7919));
    std::string name = folder + "/.pellanor-";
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
bool make_backup(SetEntry& entry) {
    const std::string& target = entry.file->target;
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT;  // a new file: nothing to keep
    if (!S_ISREG(st.st_mode)) return false;  // became something else since it was written
    const std::string folder = folder_of(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = random_hidden_name(folder);
        Slot* slot = reserve_slot(name);
        if (slot == nullptr) return false;
        if (step([&] { return link(target.c_str(), name.c_str()); })) {
            publish(slot);  // a second link: removing it loses nothing
            entry.backup = Backup::link;
            entry.backup_name = name;
            return true;
        }
        release(slot);
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != EMLINK && errno != ENOSYS && errno != EOPNOTSUPP) return false;
        if (step([&] { return renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE); })) {
            entry.backup = Backup::moved_aside;
            entry.backup_name = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Puts entry's target back as it was before the commit.
void undo(SetEntry& entry) {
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
            unregister(entry.backup_name);
            break;
        case Backup::moved_aside:
            std::rename(entry.backup_name.c_str(), target.c_str());
            break;
    }
}

}  // namespace

// ------------------------------------------------------------ public

PendingFileWriter::PendingFileWriter(const std::string& path) {
    PendingFile& file = file_;
    mode_t mode = 0;
    bool exists = false;

    // Opened as the kernel lets this process open it: a link is followed
    // only where the kernel follows it (not, for one, a link another user
    // planted in a sticky world-writable folder).
    int fd = open(path.c_str(), open_for_writing);
    std::optional<FileSection> link_section;  // until a file the open creates is registered
    if (fd < 0 && errno == ENOENT) {
        struct stat link_stat {};
        if (lstat(path.c_str(), &link_stat) == 0 && S_ISLNK(link_stat.st_mode)) {
            // A dangling link: the kernel decides whether to create the
            // file it names.
            link_section.emplace();
            if (!link_section->open()) {
                errno = EINTR;
                return;
            }
            fd = open(path.c_str(), open_for_writing | O_CREAT, 0666);
            if (fd < 0) return;
            file.created_through_link = true;
        }
    } else if (fd < 0) {
        return;
    }
    if (fd >= 0) {
        struct stat st {};
        const bool status_read = fstat(fd, &st) == 0;
        if (!status_read || !S_ISREG(st.st_mode)) {
            if (status_read) errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            close_keeping_errno(fd);
            return;
        }
        file.target = opened_file_name(fd, path, st);
        close(fd);
        file.device = st.st_dev;
        file.inode = st.st_ino;
        if (file.target.empty()) {
            errno = ENOENT;
            return;
        }
        if (file.created_through_link && !register_path(file.target)) {
            unlink(file.target.c_str());
            errno = ENOMEM;
            return;
        }
        link_section.reset();
        // Never set-user-ID, set-group-ID or sticky on a rewrite.
        mode = st.st_mode & 0777;
        exists = !file.created_through_link;
    } else {
        file.target = path;
        mode = new_file_mode();
    }

    const std::string name = folder_of(file.target) + "/.pellanor-XXXXXX";
    Slot* slot = reserve_slot(name);
    if (slot == nullptr) {
        remove_created_target(file);
        return;
    }
    std::optional<FileSection> section(std::in_place);
    const int temporary_fd = section->open() ? mkstemp(slot->path.load(std::memory_order_relaxed)) : -1;
    if (temporary_fd < 0) {
        const int error = section->open() ? errno : EINTR;
        release(slot);
        if (!exists || (error != EACCES && error != EPERM)) {
            remove_created_target(file);
            errno = error;
            return;
        }
        // The folder cannot be written but the file can (it was opened
        // for writing above): the content waits for an in-place rewrite.
        file.in_place = true;
        ok_ = open_ = true;
        return;
    }
    publish(slot);
    section.reset();
    file.temporary = slot->path.load(std::memory_order_relaxed);
    open_ = true;

    stream_ = fchmod(temporary_fd, mode) == 0 ? fdopen(temporary_fd, "wb") : nullptr;
    if (stream_ == nullptr) {
        close_keeping_errno(temporary_fd);
        abandon();
        return;
    }
    ok_ = true;
}

PendingFileWriter::~PendingFileWriter() { abandon(); }

void PendingFileWriter::abandon() {
    const KeepErrno keep;
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (open_) discard_pending_file(file_);
    open_ = ok_ = false;
}

void PendingFileWriter::write(std::string_view bytes) {
    if (!ok_ || bytes.empty()) return;
    if (file_.in_place) {
        file_.content += bytes;
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
        ok_ = false;
        error_ = errno != 0 ? errno : EIO;
    }
}

std::optional<PendingFile> PendingFileWriter::finish() {
    if (!ok_) {
        abandon();
        if (error_ != 0) errno = error_;
        return std::nullopt;
    }
    if (stream_ != nullptr) {
        const auto check = [&](bool done) {
            if (!done && error_ == 0) error_ = errno != 0 ? errno : EIO;
            return done;
        };
        bool ok = check(std::fflush(stream_) == 0);
        ok = ok && check(fsync(fileno(stream_)) == 0);
        ok = check(std::fclose(stream_) == 0) && ok;
        stream_ = nullptr;
        if (!ok) {
            abandon();
            errno = error_;
            return std::nullopt;
        }
    }
    open_ = ok_ = false;
    return std::move(file_);
}

std::optional<PendingFile> write_pending_file(const std::string& path,
                                              const std::function<void(const ByteSink&)>& produce) {
    PendingFileWriter writer(path);
    if (!writer.ok()) return std::nullopt;
    produce([&](std::string_view piece) { writer.write(piece); });
    return writer.finish();
}

bool commit_pending_file(const PendingFile& file) {
    const FileSection section;
    if (!section.open()) {
        discard_pending_file(file);
        errno = EINTR;
        return false;
    }
    if (file.in_place) return write_in_place(file);
    if (file.created_through_link) unregister(file.target);
    if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        remove_temporary(file);
        remove_created_target(file);
        return false;
    }
    unregister(file.temporary);
    sync_folder(folder_of(file.target));
    return true;
}

void discard_pending_file(const PendingFile& file) {
    remove_temporary(file);
    remove_created_target(file);
}

std::optional<std::size_t> commit_file_set(std::vector<PendingFile>& files) {
    const FileSection section;
    if (!section.open()) {
        const bool empty = files.empty();
        for (const PendingFile& file : files) discard_pending_file(file);
        files.clear();
        return empty ? std::nullopt : std::optional<std::size_t>(0);
    }
    std::vector<SetEntry> entries;
    entries.reserve(files.size());
    // Renames first, in the order given; in-place rewrites last, as they
    // cannot be undone once begun.
    for (PendingFile& file : files)
        if (!file.in_place) entries.emplace_back(&file);
    for (PendingFile& file : files)
        if (file.in_place) entries.emplace_back(&file);
    const auto index_of = [&](const SetEntry& entry) {
        return static_cast<std::size_t>(entry.file - files.data());
    };

    std::optional<std::size_t> failed;
    std::size_t backed_up = 0;
    for (; backed_up < entries.size() && !entries[backed_up].file->in_place; ++backed_up) {
        if (!make_backup(entries[backed_up])) {
            failed = index_of(entries[backed_up]);
            break;
        }
    }
    if (!failed) {
        for (SetEntry& entry : entries) {
            PendingFile& file = *entry.file;
            if (file.in_place) {
                if (!write_in_place(file)) {
                    failed = index_of(entry);
                    break;
                }
                entry.replaced = true;
                continue;
            }
            if (file.created_through_link) unregister(file.target);
            if (!step([&] { return std::rename(file.temporary.c_str(), file.target.c_str()); })) {
                failed = index_of(entry);
                break;
            }
            unregister(file.temporary);
            entry.replaced = true;
        }
    }

    if (failed) {
        for (std::size_t i = backed_up; i-- > 0;) undo(entries[i]);
        for (SetEntry& entry : entries) {
            if (!entry.replaced) remove_temporary(*entry.file);
            remove_created_target(*entry.file);
        }
    } else {
        for (SetEntry& entry : entries) {
            if (entry.backup == Backup::none) continue;
            unlink(entry.backup_name.c_str());
            unregister(entry.backup_name);
        }
    }
    std::vector<std::string> folders;
    for (const SetEntry& entry : entries) {
        std::string folder = folder_of(entry.file->target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    for (const std::string& folder : folders) sync_folder(folder);
    files.clear();
    return failed;
}

void fail_file_set_step_for_testing(int step_number) {
    failing_step.store(step_number);
    step_count.store(0);
}

void remove_registered_temporaries() noexcept {
    for (Chunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire))
        for (Slot& slot : chunk->slots)
            if (slot.state.load(std::memory_order_acquire) == slot_live) unlink(slot.path.load());
}

std::size_t registered_temporary_count() {
    std::size_t count = 0;
    for (Chunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire))
        for (Slot& slot : chunk->slots)
            if (slot.state.load(std::memory_order_acquire) == slot_live) ++count;
    return count;
}

void install_cleanup_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_cleanup_signal;
    sigfillset(&action.sa_mask);
    for (const int sig : cleanup_signals) sigaction(sig, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace pellanor
