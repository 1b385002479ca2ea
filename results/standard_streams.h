// "-" as a file name: standard output where the tool writes a file,
// standard input where it reads one. What goes to standard output waits,
// complete, in a spool (an unnamed temporary file) until everything else
// has succeeded, so that a failed batch, merge or replay writes nothing
// there either; standard input that cannot be read twice (a pipe) is read
// into a spool first.
#pragma once

#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "results/pending_file.h"
#include "sim/error.h"

namespace pellanor {

// The file name that means standard input or standard output.
constexpr std::string_view standard_stream = "-";
inline bool is_standard_stream(std::string_view path) { return path == standard_stream; }

// How messages name a file: "standard input" or "standard output" for "-"
// (input tells which), else the path.
std::string stream_name(const std::string& path, bool input);

// The folder of the spools: $TMPDIR when it is an absolute path, else
// /tmp.
std::string spool_folder();

// An unnamed temporary file in spool_folder(). It has no name from the
// moment it exists, so it vanishes with the process whatever ends it and
// no signal handler needs to remove it.
class Spool {
public:
    Spool();  // ok() is false when no spool could be made
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // False once making the spool or a write to it failed.
    bool ok() const { return ok_; }
    // The first failure (the spool's folder and the system's reason).
    const Error& error() const { return error_; }
    void write(std::string_view bytes);
    // Copies everything written so far to out and flushes out; the Error
    // says "cannot write standard output" and the system's reason.
    Expected<void> copy_to(std::ostream& out);
    // A stream that reads everything written so far from its start.
    Expected<std::unique_ptr<std::istream>> reader();

private:
    void fail(std::string what, int errno_value);

    std::FILE* file_ = nullptr;
    bool ok_ = false;
    Error error_;
};

// Standard input as a stream that reads it from its start and can seek:
// descriptor 0 itself when it is a regular file, else everything it
// gives up to its end, read into a spool first.
Expected<std::unique_ptr<std::istream>> open_standard_input();

// One output of a batch or replay while the records come: the temporary
// file of its path, or for "-" a spool for standard output.
class OutputWriter {
public:
    explicit OutputWriter(const std::string& path);
    bool ok() const { return file_ ? file_->ok() : !spool_ || spool_->ok(); }
    // Why it failed; meaningful once ok() is false.
    const Error& error() const { return file_ ? file_->error() : spool_->error(); }
    void write(std::string_view bytes);
    // Whether this is standard output's spool (and not yet taken).
    bool spooled() const { return spool_ != nullptr; }
    std::unique_ptr<Spool> take_spool() { return std::move(spool_); }
    // The file complete under its temporary name (a file, not a spool).
    Expected<PendingFile> finish() { return file_->finish(); }

private:
    std::unique_ptr<PendingFileWriter> file_;
    std::unique_ptr<Spool> spool_;
};

}  // namespace pellanor
