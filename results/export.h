// The export file: its path, its text and writing it safely.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/results_buffer.h"
#include "results/safe_file.h"
#include "sim/error.h"
#include "sim/time_unit.h"

namespace pellanor {

// directory + "/" + "foraging_" + file_name + "_" + suffix + ".csv". The
// separator is always inserted: an empty directory gives a path at the
// file-system root.
std::string export_path(std::string_view directory, std::string_view file_name,
                        std::int32_t suffix);
// The same in the folder the program was started in when the working
// directory text is empty.
std::string export_path(std::string_view directory, std::string_view file_name,
                        std::int32_t suffix, std::string_view start_folder);

// "File creation error. Disk full?": the words every front end opens its
// message with when the export file cannot be made.
const std::string& file_creation_error_text();

// The window's message when the export file cannot be made (error from
// write_export_file): file_creation_error_text(), then a line with the
// path (quoted) and the system's reason.
std::string export_failure_message(const Error& error);

// The mean equilibration time of one record (line 15), or nullopt when
// no day reached equilibrium.
std::optional<std::int64_t> mean_equilibration_time(const ResultsBuffer& buffer, std::int32_t k,
                                                    TimeUnit unit);

// "%g" with 6 significant digits, "." whatever the locale.
std::string format_g6(double value);

// Writes the file text of records 0..counter-1 to sink, piece by piece.
// Lines end with CR LF.
void write_export(const ResultsBuffer& buffer, std::int32_t counter, TimeUnit unit,
                  const std::function<void(std::string_view)>& sink);
std::string export_text(const ResultsBuffer& buffer, std::int32_t counter, TimeUnit unit);
// The pieces of that text, for a writer that takes one record at a time:
// the note line, then the block of record k of buffer (nothing when k is
// not a record of the buffer). A file is the note line followed by the
// blocks of its records; no block depends on the others or on their count.
// The note line (without its line end), and the labels of a record's
// fifteen parameter and mean lines for unit, in file order.
std::string_view export_note_line();
std::vector<std::string> export_record_labels(TimeUnit unit);
void write_export_note(const std::function<void(std::string_view)>& sink);
void write_export_record(const ResultsBuffer& buffer, std::int32_t k, TimeUnit unit,
                         const std::function<void(std::string_view)>& sink);

// Whether path names an existing file that can be opened for reading.
bool export_target_exists(const std::string& path);

// Writes the export to path by the safe rewrite of results/safe_file.h,
// so a failed write never destroys an existing file. On any error
// (creation, writing, closing, rename) the Error names path as given and
// carries the errno of the failure; no partial file is left under either
// name.
Expected<void> write_export_file(const std::string& path, const ResultsBuffer& buffer, std::int32_t counter,
                                 TimeUnit unit);

}  // namespace pellanor
