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
#include <memory>
#include <mutex>
#include <string>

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

    // Appends a record after the saved ones; the signal handler waits for
    // an append that has begun. The caller syncs (sync_if_due()) from
    // threads that can wait, so that appending never waits for the disk.
    Expected<void> append(const JournalRecord& record);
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
    std::int64_t records_end_ = 0;  // bytes of the records file that complete records hold
    std::int64_t index_end_ = 0;    // bytes of the complete index lines
    std::int64_t previous_number_ = 0;  // the number of the last saved record
    std::atomic<std::int64_t> saved_{0};
    std::atomic<bool> unsynced_{false};        // appended since the last sync
    std::atomic<std::int64_t> last_sync_ns_{0};  // steady clock, ns
    bool folder_synced_ = true;  // the head and the folder's entries are synced
    std::mutex sync_mutex_;
};

}  // namespace pellanor
