// Appending to the journal: batches of records written side by side and
// counted in order, and syncing what was appended.
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "results/file_io.h"
#include "results/journal.h"
#include "results/journal_parts.h"
#include "results/sha256.h"
#include "results/signal_cleanup.h"

namespace pellanor {

using namespace journal_parts;

// The sizes are summed before the move, since parts_of only points into the record and the move
// may empty its strings. The first record starts the clock that full() reads.
void JournalBatch::add(JournalRecord&& record) {
    if (records_.empty()) started_ns_ = steady_ns();
    for (const std::string* part : parts_of(record)) bytes_ += static_cast<std::int64_t>(part->size());
    records_.push_back(std::move(record));
}

// True from 262,144 bytes (2^18) on, or once the first record is 50 ms old. An empty batch has no
// age, so it never counts as full.
bool JournalBatch::full() const {
    return bytes_ >= (std::int64_t{1} << 18) || (!records_.empty() && steady_ns() - started_ns_ >= 50'000'000);
}

// Reserves the batch's place before a byte is written: with the end at 1000, batches of 100 and 50
// bytes get offsets 1000 and 1100 and consecutive sequence numbers. Sequence and offset must
// advance together, so calls must not overlap.
void Journal::place(JournalBatch& batch) {
    batch.sequence_ = placed_batches_++;
    batch.offset_ = placed_end_;
    placed_end_ += batch.bytes_;
}

void Journal::write(JournalBatch&& batch) {
    WrittenBatch written;
    // The pieces are views into the strings of batch.records_, so the batch must stay alive and
    // unchanged until write_all_at returns.
    std::vector<std::string_view> pieces;
    pieces.reserve(batch.records_.size() * part_count);
    for (const JournalRecord& record : batch.records_) {
        written.index_lines += std::to_string(record.number);
        const auto parts = parts_of(record);
        for (std::size_t i = 0; i < part_count; ++i) {
            const std::string& part = *parts[i];
            // One line per record: its number, then a size and a hash for each of the four parts.
            // A stored hash is used when it has 64 characters, otherwise it is computed here,
            // before the lock is taken.
            written.index_lines += ' ' + std::to_string(part.size()) + ' ' +
                                   (record.sha256[i].size() == 64 ? record.sha256[i] : sha256_hex(part));
            pieces.push_back(part);
        }
        written.index_lines += '\n';
    }
    written.first_number = batch.first_number();
    written.records = static_cast<std::int64_t>(batch.records_.size());
    // Records whose bytes are only partly there when the process ends
    // have no index lines yet: opening the journal cuts them off.
    const bool ok = write_all_at(records_fd_, batch.offset_, std::move(pieces));
    // Saved at once, because taking the lock may change errno.
    const int error = errno;

    const std::lock_guard lock(commit_mutex_);
    // After the first failure nothing more counts, even a batch whose own bytes were written.
    if (failure_) return;
    if (!ok) {
        failure_ = JournalFailure{batch.first_number(), journal_error("cannot append to the journal", folder_, error)};
        return;
    }
    written_.emplace(batch.sequence_, std::move(written));
    // Every batch whose batches before it are in now counts.
    for (auto next = written_.begin(); next != written_.end() && next->first == counted_batches_;
         next = written_.erase(next)) {
        const WrittenBatch& in = next->second;
        if (in.records > 0) {
            // A signal waits until the records count or do not.
            const FileSection section;
            if (!write_all_at(index_fd_, index_end_, {in.index_lines})) {
                failure_ = JournalFailure{in.first_number,
                                          journal_error("cannot append to the journal", folder_, errno)};
                written_.clear();
                return;
            }
            index_end_ += static_cast<std::int64_t>(in.index_lines.size());
            saved_.fetch_add(in.records);
            unsynced_ = true;
        }
        // An empty batch advances the count too, or every later batch would wait for it.
        ++counted_batches_;
    }
}

std::optional<JournalFailure> Journal::failure() const {
    const std::lock_guard lock(commit_mutex_);
    return failure_;
}

void Journal::sync_if_due() {
    if (!unsynced_.load(std::memory_order_relaxed)) return;
    if (steady_ns() - last_sync_ns_.load(std::memory_order_relaxed) < 1'000'000'000) return;
    // When another thread is already syncing, this call returns at once instead of waiting.
    const std::unique_lock lock(sync_mutex_, std::try_to_lock);
    if (lock.owns_lock()) (void)sync_now();
}

Expected<void> Journal::sync() {
    const std::lock_guard lock(sync_mutex_);
    return sync_now();
}

Expected<void> Journal::sync_now() {
    // Cleared before the sync, so that an append landing during it sets the flag again and is
    // synced next time.
    unsynced_ = false;
    if (records_fd_ < 0) return {};
    // The records before the index that counts them.
    if (fdatasync(records_fd_) != 0 || fdatasync(index_fd_) != 0) {
        unsynced_ = true;
        return journal_error("cannot sync the journal", folder_, errno);
    }
    if (!folder_synced_) {
        if (fdatasync(head_fd_) != 0) {
            unsynced_ = true;
            return journal_error("cannot sync the journal", folder_, errno);
        }
        // Best effort, as after every rename.
        for (const int folder : {folder_fd_, parent_fd_})
            if (folder >= 0) (void)fsync(folder);
        folder_synced_ = true;
    }
    // Set only on success: after a failure the next sync_if_due() can try again without waiting
    // another second.
    last_sync_ns_ = steady_ns();
    return {};
}

}  // namespace pellanor
