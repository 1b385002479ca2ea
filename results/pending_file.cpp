// One file written through a temporary file and renamed into place.
#include "results/pending_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "results/cleanup_registry.h"
#include "results/file_paths.h"
#include "results/leftovers.h"
#include "results/links_and_modes.h"
#include "results/rewrite_file.h"
#include "results/signal_cleanup.h"

namespace pellanor {

// The rename is a change to the folder, so it is sure to outlast a crash of the system only once
// the folder itself is synced.
void sync_folder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Best effort: some file systems cannot sync a folder, and the rename
    // has happened either way.
    (void)fsync(fd);
    close(fd);
}

void remove_temporary(const PendingFile& file) {
    const KeepErrno keep;
    if (file.temporary.empty()) return;
    // Unlinked first and unregistered after, so that the cleanup knows the path for as long as the
    // file exists.
    unlink(file.temporary.c_str());
    unregister_path(file.temporary);
}

void remove_created_target(const PendingFile& file) {
    const KeepErrno keep;
    if (!file.created_through_link) return;
    struct stat st {};
    // Deletes only the empty file that the open created: if another file has taken the name, or
    // something was written to it, it stays.
    if (lstat(file.target.c_str(), &st) == 0 && st.st_dev == file.device && st.st_ino == file.inode &&
        st.st_size == 0)
        unlink(file.target.c_str());
    unregister_path(file.target);
}

Error file_error(std::string what, const std::string& path, int errno_value) {
    return Error::from_errno(std::move(what), path, errno_value != 0 ? errno_value : EIO);
}

void PendingFileWriter::fail(int errno_value) {
    ok_ = false;
    // The first error is kept; later ones are usually only its consequences.
    if (error_.code == 0) error_ = file_error("cannot write the file", path_, errno_value);
}

PendingFileWriter::PendingFileWriter(const std::string& path) : path_(path) {
    PendingFile& file = file_;
    mode_t mode = 0;
    bool exists = false;
    if (Expected<void> opened = open_write_target(path, file, mode, exists); !opened) {
        error_ = opened.error();
        return;
    }

    // The temporary lies beside the resolved target, not beside path, which may be a link into
    // another folder: rename() cannot cross file systems. mkstemp replaces the six X's.
    const std::string name = process_hidden_prefix(folder_of(file.target)) + "XXXXXX";
    RegistrySlot* slot = reserve_slot(name);
    if (slot == nullptr) {
        fail(errno);
        remove_created_target(file);
        return;
    }
    // Held from before mkstemp until publish_slot, so that no signal is handled while the
    // temporary exists but is not yet registered. mkstemp writes the final name straight into the
    // slot.
    std::optional<FileSection> section(std::in_place);
    const int temporary_fd = mkstemp(slot->path.load(std::memory_order_relaxed));
    if (temporary_fd < 0) {
        const int error = errno;
        release_slot(slot);
        // Only an existing target in a folder that refuses new files can be rewritten in place;
        // any other failure ends here.
        if (!exists || (error != EACCES && error != EPERM)) {
            fail(error);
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
    publish_slot(slot);
    section.reset();
    file.temporary = slot->path.load(std::memory_order_relaxed);
    open_ = true;

    // mkstemp creates the file as 0600, so the mode chosen by open_write_target is set here,
    // before any content is written.
    stream_ = fchmod(temporary_fd, mode) == 0 ? fdopen(temporary_fd, "wb") : nullptr;
    if (stream_ == nullptr) {
        fail(errno);
        // Closed by hand: without a stream nothing owns the descriptor, and abandon() closes only
        // stream_.
        close(temporary_fd);
        abandon();
        return;
    }
    ok_ = true;
}

PendingFileWriter::~PendingFileWriter() { abandon(); }

// Can be called repeatedly. After a successful finish() the stream is null and open_ is false, so
// the destructor discards nothing.
void PendingFileWriter::abandon() {
    const KeepErrno keep;
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    if (open_) discard_pending_file(file_);
    open_ = ok_ = false;
}

void PendingFileWriter::write(std::string_view bytes) {
    // After a failure further pieces are dropped without a word; the error comes out of finish().
    if (!ok_ || bytes.empty()) return;
    if (file_.in_place) {
        file_.content += bytes;
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) fail(errno);
}

Expected<PendingFile> PendingFileWriter::finish() {
    if (!ok_) {
        // A second finish() arrives here with no error recorded and gets EIO.
        if (error_.code == 0) fail(EIO);
        abandon();
        return error_;
    }
    if (stream_ != nullptr) {
        const auto check = [&](bool done) {
            if (!done) fail(errno);
            return done;
        };
        // The content must be on disk before the later rename, or a crash could leave the target's
        // name on incomplete data. fclose runs even after a failed step, since it also frees the
        // stream.
        bool ok = check(std::fflush(stream_) == 0);
        ok = ok && check(fsync(fileno(stream_)) == 0);
        ok = check(std::fclose(stream_) == 0) && ok;
        stream_ = nullptr;
        if (!ok) {
            abandon();
            return error_;
        }
    }
    // From here the caller owns the temporary and must pass the result to commit_pending_file or
    // discard_pending_file.
    open_ = ok_ = false;
    return std::move(file_);
}

// produce is not told of a failed write and runs to its end. If it throws, the writer's destructor
// removes the temporary.
Expected<PendingFile> write_pending_file(const std::string& path,
                                         const std::function<void(const ByteSink&)>& produce) {
    PendingFileWriter writer(path);
    if (!writer.ok()) return writer.error();
    produce([&](std::string_view piece) { writer.write(piece); });
    return writer.finish();
}

Expected<void> commit_pending_file(const PendingFile& file) {
    static constexpr const char* what = "cannot put the file in place";
    const FileSection section;
    if (file.in_place) return write_in_place(file);
    // Unregistered before the rename: afterwards this name holds the new content, which the
    // cleanup must not delete.
    if (file.created_through_link) unregister_path(file.target);
    if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        // Built before the removals below, while errno still belongs to the rename.
        const Error error = file_error(what, file.target, errno);
        remove_temporary(file);
        remove_created_target(file);
        return error;
    }
    unregister_path(file.temporary);
    sync_folder(folder_of(file.target));
    return {};
}

void discard_pending_file(const PendingFile& file) {
    remove_temporary(file);
    remove_created_target(file);
}

}  // namespace pellanor
