// The journal of a batch that may be stopped and carried on: a hidden
// folder beside the export file that holds every finished record (its
// export block, tidy rows, manifest entry and plot file), appended in
// record order, with an index of the complete records and their SHA-256,
// so that a torn tail (a power cut, SIGKILL mid-append) is recognised and
// cut off when the journal is opened again.
//
// The folder holds three files:
//   head     "pellanor-journal 1", a line end, then the text that names
//            the batch the journal belongs to (the caller's; written once)
//   records  the records' bytes, one after another: export block, tidy
//            rows, manifest entry, plot file
//   index    one line per complete record: its number, then the length in
//            bytes and the SHA-256 of each of its four parts, in that order
// A record counts once its index line is complete and its bytes are all
// in the records file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/error.h"

namespace pellanor {

// One finished record as the journal keeps it.
struct JournalRecord {
    std::int64_t number = 0;  // the record's number in its batch
    std::string export_block, tidy_rows, manifest_entry, plot;  // bytes; empty where the batch has none
    // The SHA-256 of each part in that order, when the caller has them
    // already (64 lower-case hexadecimal digits); empty: append works
    // them out.
    std::array<std::string, 4> sha256;
};

// Consecutive records appended to a journal as one, so that small
// records cost one write for many, not one each.
class JournalBatch {
public:
    // Adds the record after those added before.
    void add(JournalRecord&& record);
    bool empty() const { return records_.empty(); }
    // Worth appending now: it holds 256 KiB, or its first record came
    // 50 ms ago (so that a stop loses little work).
    bool full() const;
    // The number of its first record.
    std::int64_t first_number() const { return records_.empty() ? 0 : records_.front().number; }

private:
    friend class Journal;
    std::vector<JournalRecord> records_;
    std::int64_t bytes_ = 0;       // of all its records' parts
    std::int64_t started_ns_ = 0;  // steady clock when its first record came
    std::int64_t sequence_ = 0;    // its place among the batches (place())
    std::int64_t offset_ = 0;      // bytes: where it begins in the records file (place())
};

// An append that failed: no record after it counts.
struct JournalFailure {
    std::int64_t record = 0;  // the first record of the batch that failed
    Error error;
};

class Journal {
public:
    // The journal folder of an export file: ".NAME.pellanor-journal" in its
    // folder ("out/a.csv" gives "out/.a.csv.pellanor-journal").
    static std::string folder_for(const std::string& export_path);
    // Whether a journal folder (or anything else under its name) exists.
    static bool exists(const std::string& folder);

    // Makes a new, empty journal of head in folder (which must not
    // exist); it is synced with its first records.
    static Expected<std::unique_ptr<Journal>> create(const std::string& folder, const std::string& head);
    // Opens the journal in folder for appending: the complete records
    // are counted and a torn tail is cut off. A journal whose folder holds
    // no complete head and no record (made by a process that died at once)
    // opens empty with an empty head. The Error says why a journal cannot
    // be read (what) and names the folder (subject).
    static Expected<std::unique_ptr<Journal>> open(const std::string& folder);

    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const std::string& folder() const { return folder_; }
    // The text given to create().
    const std::string& head() const { return head_; }
    // The complete records; read by the signal handler's report too.
    const std::atomic<std::int64_t>& saved() const { return saved_; }

    // Reads the saved records back in order, checking each against its
    // SHA-256; stops at the first that differs (an Error naming the
    // record) or that each refuses (its Error is returned).
    Expected<void> read_saved(const std::function<Expected<void>(JournalRecord&&)>& each) const;

    // Appends a batch after the saved records, in two steps, so that the
    // bytes of one batch are written while the next is filled and the
    // records still count in order: place() gives the batch (in record
    // order) its place after those placed before it; write() (on any
    // thread, batches in any order) writes its records there and then
    // adds the index lines of every batch written whose batches before it
    // are all in, and from then on their records are saved. The signal
    // handler waits for index lines that are being added. The caller syncs
    // (sync_if_due()) from threads that can wait, so that appending never
    // waits for the disk.
    void place(JournalBatch& batch);
    void write(JournalBatch&& batch);
    // The first append that failed, if one did.
    std::optional<JournalFailure> failure() const;
    // Syncs the files when something was appended since the last sync and
    // that sync is at least a second old; any thread may call it at any
    // time.
    void sync_if_due();
    // Syncs what was appended.
    Expected<void> sync();

    // Removes the journal's files and folder.
    void remove();

private:
    Journal() = default;
    Expected<void> open_files(bool cut);
    Expected<void> sync_now();  // holding sync_mutex_
    void close_files();

    std::string folder_;
    std::string head_;
    int records_fd_ = -1, index_fd_ = -1;
    int head_fd_ = -1, folder_fd_ = -1, parent_fd_ = -1;  // held until they are first synced
    std::int64_t placed_end_ = 0;  // bytes of the records file: the saved records' and those place() gave out
    std::int64_t index_end_ = 0;   // bytes of the complete index lines
    std::atomic<std::int64_t> saved_{0};
    std::atomic<bool> unsynced_{false};        // appended since the last sync
    std::atomic<std::int64_t> last_sync_ns_{0};  // steady clock, ns
    bool folder_synced_ = true;  // the head and the folder's entries are synced
    std::mutex sync_mutex_;
    // Batches placed; batches counted (under commit_mutex_).
    std::int64_t placed_batches_ = 0, counted_batches_ = 0;
    struct WrittenBatch {
        std::string index_lines;
        std::int64_t first_number = 0;  // of its first record
        std::int64_t records = 0;
    };
    std::map<std::int64_t, WrittenBatch> written_;  // written ahead of a batch before them, by sequence
    std::optional<JournalFailure> failure_;
    mutable std::mutex commit_mutex_;
};

}  // namespace pellanor
