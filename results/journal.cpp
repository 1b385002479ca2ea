// The journal's files: making and opening them, the index lines and their
// check, reading the saved records back, removing them (appending and
// syncing: results/journal_append.cpp).
#include "results/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "results/file_io.h"
#include "results/journal_parts.h"
#include "results/file_paths.h"
#include "results/pending_file.h"
#include "results/sha256.h"
#include "results/signal_cleanup.h"
#include "results/signal_report.h"

namespace pellanor {

using namespace journal_parts;

namespace {

// Puts a journal on disk, takes it up again and deletes it, with the index as the authority on
// what counts. Making and opening both go through open_files, which locks the index; when an old
// journal is opened it also replays the index against the size of the records file and cuts both
// files back to the last whole record. That pass looks at lengths and numbers, and the digests are
// compared when read_saved fetches the bytes. Both passes start at offset 0 and add up the
// lengths, so index lines and records must keep the same order.
constexpr std::string_view head_magic = "pellanor-journal 1\n";
// One line of the index.
struct IndexEntry {
    std::int64_t number = 0;
    std::array<std::int64_t, part_count> bytes{};
    // Views into the line that was parsed, so an entry must not be used after that line is cleared
    // or refilled.
    std::array<std::string_view, part_count> sha256;
};

// Eats the line from the front: a number, then for each part one space, a length, one space and 64
// digits. An empty part still has its length 0 and a digest.
std::optional<IndexEntry> parse_index_line(std::string_view line) {
    IndexEntry entry;
    const auto number = [&](std::int64_t& value) {
        // from_chars takes a minus sign but no leading blank or plus, hence the test for values
        // below 0; a number too large for 64 bits comes back as an error.
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        if (error != std::errc{} || value < 0) return false;
        line.remove_prefix(static_cast<std::size_t>(end - line.data()));
        return true;
    };
    const auto space = [&] {
        if (line.empty() || line.front() != ' ') return false;
        line.remove_prefix(1);
        return true;
    };
    if (!number(entry.number)) return std::nullopt;
    for (std::size_t i = 0; i < part_count; ++i) {
        if (!space() || !number(entry.bytes[i]) || !space() || line.size() < 64) return std::nullopt;
        entry.sha256[i] = line.substr(0, 64);
        for (const char c : entry.sha256[i])
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
        line.remove_prefix(64);
    }
    // Anything after the last digest, even a carriage return, makes the line invalid.
    if (!line.empty()) return std::nullopt;
    return entry;
}

}  // namespace

std::string Journal::folder_for(const std::string& export_path) {
    const std::size_t slash = export_path.rfind('/');
    if (slash == std::string::npos) return "." + export_path + ".pellanor-journal";
    return folder_of(export_path) + "/." + export_path.substr(slash + 1) + ".pellanor-journal";
}

// lstat does not follow a symbolic link, so a dangling link counts as existing, just as mkdir in
// create() would refuse it.
bool Journal::exists(const std::string& folder) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0;
}

// The head must be a single line without a line end of its own, because open() takes a head as
// whole only when its first line end after the magic is the file's last byte.
Expected<std::unique_ptr<Journal>> Journal::create(const std::string& folder, const std::string& head) {
    std::unique_ptr<Journal> journal(new Journal);
    journal->folder_ = folder;
    journal->head_ = head;
    {
        // A signal waits until the journal is whole.
        const FileSection section;
        // mkdir fails on a name that is taken, and this return comes before any remove(), so a
        // journal that was already there is left untouched.
        if (mkdir(folder.c_str(), 0777) != 0) return journal_error("cannot make the journal", folder, errno);
        const std::string text = std::string(head_magic) + head + "\n";
        // The head, the files and the folder are synced with the first
        // records (a journal without records is worth nothing).
        const int fd = ::open(path_in(folder, "head").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const bool written = fd >= 0 && write_all_at(fd, 0, {text});
        // Kept now, since the calls in remove() may overwrite errno.
        const int error = errno;
        // Stored before the check so that remove() closes it on failure too.
        journal->head_fd_ = fd;
        if (!written) {
            journal->remove();
            return journal_error("cannot write the journal", folder, error);
        }
        if (Expected<void> opened = journal->open_files(false); !opened) {
            journal->remove();
            return opened.error();
        }
        journal->folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        journal->parent_fd_ = ::open(folder_of(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (const int synced : {journal->head_fd_, journal->folder_fd_, journal->parent_fd_})
            if (synced >= 0) sync_on_cleanup_signal(synced);
        journal->folder_synced_ = false;
    }
    return journal;
}

// Tells three cases apart: another format is refused, an incomplete head without index lines gives
// an empty journal, and a whole head leads on to the index.
Expected<std::unique_ptr<Journal>> Journal::open(const std::string& folder) {
    std::unique_ptr<Journal> journal(new Journal);
    journal->folder_ = folder;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0) return journal_error("cannot open the journal", folder, errno);
    if (!S_ISDIR(st.st_mode)) return journal_error("the journal is not a folder", folder);
    const std::optional<std::string> head = read_whole_file(path_in(folder, "head"));
    if (head && head->size() >= head_magic.size() && !head->starts_with(head_magic))
        return journal_error("the journal is not one this version of the program reads", folder);
    const bool head_whole = head && head->starts_with(head_magic) && head->ends_with('\n') &&
                            head->find('\n', head_magic.size()) == head->size() - 1;
    if (!head_whole) {
        // A journal whose head was never complete holds no record.
        const std::optional<std::string> index = read_whole_file(path_in(folder, "index"));
        // One complete index line proves that records were written, so a bad head is then damage
        // and not an early death. Without one the journal is returned with no file open and no
        // lock held.
        if (index && index->find('\n') != std::string::npos)
            return journal_error("the journal's head is damaged", folder);
        return journal;
    }
    // Strips the magic and the final line end: a file of 23 bytes with the 19-byte magic leaves 23
    // - 19 - 1 = 3 bytes of head.
    journal->head_ = head->substr(head_magic.size(), head->size() - head_magic.size() - 1);
    if (Expected<void> opened = journal->open_files(true); !opened) return opened.error();
    return journal;
}

// With cut false the files must be new and nothing is read; with cut true missing files are made
// empty and the counters are rebuilt from the index.
Expected<void> Journal::open_files(bool cut) {
    // An opened journal whose index or records are gone (a removal cut
    // short) holds no records from there on.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | (cut ? 0 : O_EXCL);
    records_fd_ = ::open(path_in(folder_, "records").c_str(), flags, 0666);
    if (records_fd_ < 0) return journal_error("cannot open the journal's records", folder_, errno);
    index_fd_ = ::open(path_in(folder_, "index").c_str(), flags, 0666);
    if (index_fd_ < 0) return journal_error("cannot open the journal's index", folder_, errno);
    // One run at a time appends to a journal.
    if (flock(index_fd_, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? journal_error("another run is using the journal", folder_)
                                    : journal_error("cannot lock the journal", folder_, errno);
    sync_on_cleanup_signal(records_fd_);
    sync_on_cleanup_signal(index_fd_);
    // Counts opening as a sync, so that the one-second interval starts here.
    last_sync_ns_ = steady_ns();
    if (!cut) return {};

    struct stat st {};
    if (fstat(records_fd_, &st) != 0) return journal_error("cannot read the journal's records", folder_, errno);
    const std::int64_t records_size = st.st_size;
    // The duplicate lets fclose leave index_fd_ open, and with it the lock, which lasts until
    // every duplicate is closed.
    std::FILE* index = fdopen(dup(index_fd_), "r");
    if (index == nullptr) return journal_error("cannot read the journal's index", folder_, errno);
    // The complete lines whose bytes are all there; the first that is not
    // ends the journal (a torn tail), any damage before it is refused.
    std::string line;
    std::int64_t lines = 0;
    std::int64_t records_end = 0;      // bytes of the records file that complete records hold
    std::int64_t previous_number = 0;  // the number of the last complete record
    bool torn = false;
    // A last line without its line end never reaches the checks below; it stays uncounted and is
    // cut off with the tail.
    for (int c; !torn && (c = std::fgetc(index)) != EOF;) {
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        ++lines;
        const std::optional<IndexEntry> entry = parse_index_line(line);
        // The first record may have any number, later ones must follow without a gap: 5, 6 passes,
        // 5, 7 or 5, 5 is refused. This return comes before the truncation, so a damaged journal
        // keeps its bytes.
        if (!entry || (saved_ > 0 && entry->number != previous_number + 1)) {
            std::fclose(index);
            return journal_error("line " + std::to_string(lines) + " of the journal's index is damaged", folder_);
        }
        std::int64_t end = records_end;
        for (const std::int64_t bytes : entry->bytes) end += bytes;
        // With records_end at 400 and parts of 100, 20, 30 and 50 bytes, end is 600; a file of 550
        // bytes makes this line torn, and both files are cut to where the line before it ended.
        if (end > records_size) {
            torn = true;
            break;
        }
        records_end = end;
        // The added 1 is the line end, which line does not hold.
        index_end_ += static_cast<std::int64_t>(line.size()) + 1;
        previous_number = entry->number;
        saved_.fetch_add(1);
        line.clear();
    }
    std::fclose(index);
    // The next batch is placed right behind the last whole record.
    placed_end_ = records_end;
    // Cut the torn tail off, so that appends follow the last whole record.
    if (ftruncate(index_fd_, index_end_) != 0 || ftruncate(records_fd_, records_end) != 0 ||
        fdatasync(index_fd_) != 0 || fdatasync(records_fd_) != 0)
        return journal_error("cannot cut the torn end off the journal", folder_, errno);
    return {};
}

// Leaves the files on disk, so that a later run can open the journal again.
Journal::~Journal() { close_files(); }

// May run twice, as when remove() is followed by the destructor: closed descriptors are set to -1
// and skipped. Closing index_fd_ gives up the lock.
void Journal::close_files() {
    for (int* fd : {&records_fd_, &index_fd_, &head_fd_, &folder_fd_, &parent_fd_}) {
        if (*fd < 0) continue;
        // Must come before close, because the system may hand the same number to another file,
        // which a signal would then sync.
        stop_syncing_on_cleanup_signal(*fd);
        close(*fd);
        *fd = -1;
    }
}

Expected<void> Journal::read_saved(const std::function<Expected<void>(JournalRecord&&)>& each) const {
    // Taken once, so records saved while this runs are not read.
    const std::int64_t count = saved_.load();
    if (count == 0) return {};
    std::FILE* index = fdopen(dup(index_fd_), "r");
    if (index == nullptr) return journal_error("cannot read the journal's index", folder_, errno);
    // The duplicate shares its file position with index_fd_, which open_files or an earlier call
    // left further on. For the same reason two calls must not overlap.
    std::rewind(index);
    std::int64_t offset = 0;
    std::string line;
    Expected<void> outcome;
    for (std::int64_t k = 0; k < count && outcome;) {
        const int c = std::fgetc(index);
        if (c == EOF) {
            outcome = journal_error("the journal's index ends early", folder_);
            break;
        }
        if (c != '\n') {
            line.push_back(static_cast<char>(c));
            continue;
        }
        ++k;
        const std::optional<IndexEntry> entry = parse_index_line(line);
        if (!entry) {
            outcome = journal_error("line " + std::to_string(k) + " of the journal's index is damaged", folder_);
            break;
        }
        JournalRecord record;
        record.number = entry->number;
        const auto parts = parts_of(record);
        for (std::size_t i = 0; i < part_count && outcome; ++i) {
            // The record itself is not const, so writing through the pointer is allowed; the order
            // of parts_of must match that of the index.
            std::string& bytes = const_cast<std::string&>(*parts[i]);
            if (!read_all_at(records_fd_, offset, bytes, entry->bytes[i]))
                outcome = journal_error("cannot read the journal's records", folder_, errno);
            else if (sha256_hex(bytes) != entry->sha256[i])
                outcome = journal_error("the " + std::string(part_names[i]) + " of record " +
                                            std::to_string(record.number) + " differs from its SHA-256",
                                        folder_);
            offset += entry->bytes[i];
        }
        // Only a record whose four parts all matched is handed on, and an Error from each ends the
        // loop. The line is cleared afterwards because entry points into it.
        if (outcome) outcome = each(std::move(record));
        line.clear();
    }
    std::fclose(index);
    return outcome;
}

// Failures are ignored: a file already gone is no obstacle, and rmdir leaves a folder that still
// holds something else.
void Journal::remove() {
    close_files();
    // The index goes first and the head last: a removal cut short (SIGKILL)
    // leaves a journal that holds fewer records, or none, never records
    // without their head.
    for (const char* name : {"index", "records", "head"}) unlink(path_in(folder_, name).c_str());
    // Not synced: a journal that came back after a power cut would give
    // the same files again.
    rmdir(folder_.c_str());
}

}  // namespace pellanor
