// The Python module `pellanor`: the batch of cli/batch_in_memory.h with its
// results as NumPy arrays and a pandas DataFrame. Only conversion lives
// here; the records are those of pellanor-batch.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "results/tidy.h"
#include "cli/batch_in_memory.h"
#include "sim/fields.h"

namespace py = pybind11;

namespace {

using pellanor::BatchColumn;
using pellanor::BatchRecord;
using pellanor::BatchRequest;
using pellanor::BatchResult;

// A finished batch as Python holds it; the arrays handed out point into it.
struct Result {
    // Kept after the run because manifest() builds its text from it.
    BatchRequest request;
    // Arrays handed out point into the records' vectors and plot images, so nothing here may be
    // resized, moved or freed once the batch has run.
    BatchResult batch;
    // A null object until the tidy property fills it. As it may hold a Python reference, a Result
    // must be destroyed with the GIL held.
    py::object tidy;  // the DataFrame, made on first use
};

// A field value as its text: texts as they are, numbers as the batch
// tool reads them back to the same value.
std::string value_text(const py::handle& value, const std::string& name) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    // Python's bool is a subclass of int, so this test has to come before the next one; otherwise
    // True would go through as the text "True".
    if (py::isinstance<py::bool_>(value))
        throw py::type_error("the value of " + name + " must be a text or a number, got a bool");
    // Python's own str() keeps every digit, so an integer too large for 64 bits reaches the batch
    // unchanged instead of overflowing here.
    if (py::isinstance<py::int_>(value)) return py::str(value).cast<std::string>();
    // The __float__ test lets in NumPy scalars, np.int64 among them, which is no Python int. They
    // pass through a double, so whole numbers beyond 2**53 may be rounded.
    if (py::isinstance<py::float_>(value) || py::hasattr(value, "__float__"))
        return pellanor::number_as_text(value.cast<double>());
    throw py::type_error("the value of " + name + " must be a text or a number, got " +
                         py::str(py::type::of(value).attr("__name__")).cast<std::string>());
}

// Finds a record by a Python-style index: with 3 records, -1 becomes 2, while -4 becomes -1 and
// raises IndexError. The reference points into result and lasts only as long as it does.
const BatchRecord& record_of(const Result& result, std::int64_t k) {
    // Signed, so that adding it to a negative k and comparing the two work without wrapping round.
    const auto n = static_cast<std::int64_t>(result.batch.records.size());
    if (k < 0) k += n;
    if (k < 0 || k >= n) throw py::index_error("record " + std::to_string(k) + " of " + std::to_string(n));
    return result.batch.records[static_cast<std::size_t>(k)];
}

// The columns of texts as pandas.read_csv reads the same cells: their
// distinct texts go through pandas itself, one column each (a shorter one
// repeating its first text, which changes no guess), and a last column
// keeps empty cells apart from blank lines; so the types and values it
// guesses are those of the whole table. Then each is spread over the rows
// by its codes.
std::vector<py::object> text_columns(const std::vector<const BatchColumn*>& columns, const py::module_& pandas) {
    std::size_t rows = 0;
    for (const BatchColumn* column : columns) rows = std::max(rows, column->levels.size());
    std::string csv;
    // Made-up headers c0, c1 and so on keep the lookup below independent of the real column names.
    for (std::size_t i = 0; i < columns.size(); ++i) csv += "c" + std::to_string(i) + ',';
    csv += "x\n";
    for (std::size_t row = 0; row < rows; ++row) {
        // Levels {a, b} beside {q} give the rows "a,q,0" and "b,q,0": min() holds the shorter
        // column at its last index. That is its last text, and a column without levels gives empty
        // cells.
        for (const BatchColumn* column : columns)
            csv += pellanor::csv_cell(column->levels.empty() ? std::string()
                                                            : column->levels[std::min(row, column->levels.size() - 1)]) +
                   ',';
        // Without this cell, a lone text column with an empty level would give a blank line.
        // pandas skips those, and every later level would then sit one row away from its code.
        csv += "0\n";
    }
    // The round_trip converter reads a decimal text to the same double as Python's float(), where
    // pandas' faster default may differ in the last bit.
    const py::object read = pandas.attr("read_csv")(py::module_::import("io").attr("StringIO")(csv), py::arg("float_precision") = "round_trip");
    std::vector<py::object> values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::vector<std::int32_t>& codes = columns[i]->codes;
        py::array_t<std::int32_t> at(static_cast<py::ssize_t>(codes.size()));
        if (!codes.empty()) std::memcpy(at.mutable_data(), codes.data(), codes.size() * sizeof(std::int32_t));
        // Row i of the parsed frame is level i, so the codes serve directly as positions: codes 1,
        // 0, 1 over levels {a, b} give b, a, b.
        values.push_back(read.attr("__getitem__")("c" + std::to_string(i)).attr("to_numpy")().attr("take")(at));
    }
    return values;
}

// Copies a column of doubles into an array that owns its memory, choosing the type as pandas would
// for the same cells.
py::object number_column(const BatchColumn& column) {
    const auto n = static_cast<py::ssize_t>(column.numbers.size());
    // An int64 array has no way to hold a missing value, so a single gap turns whole numbers into
    // doubles: 1, empty, 2 becomes 1.0, NaN, 2.0.
    if (column.cells_are_integers && !column.has_missing) {
        py::array_t<std::int64_t> values(n);
        std::int64_t* out = values.mutable_data();
        for (py::ssize_t i = 0; i < n; ++i) out[i] = static_cast<std::int64_t>(column.numbers[static_cast<std::size_t>(i)]);
        return values;
    }
    py::array_t<double> values(n);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) std::memcpy(values.mutable_data(), column.numbers.data(), column.numbers.size() * sizeof(double));
    return values;
}

// Builds the DataFrame in two passes over the columns: the first gathers the text columns so that
// pandas parses them in one call, the second puts all columns together in table order. The arrays
// are copies, so the frame does not depend on the batch's memory.
py::object make_tidy(const Result& result) {
    const py::module_ pandas = py::module_::import("pandas");
    std::vector<const BatchColumn*> texts;
    for (const BatchColumn& column : result.batch.tidy)
        if (column.store == BatchColumn::Store::texts) texts.push_back(&column);
    const std::vector<py::object> text_values = text_columns(texts, pandas);
    py::dict columns;
    std::size_t next_text = 0;
    for (const BatchColumn& column : result.batch.tidy) {
        py::object values;
        switch (column.store) {
            case BatchColumn::Store::integers: {
                py::array_t<std::int64_t> array(static_cast<py::ssize_t>(column.integers.size()));
                if (!column.integers.empty())
                    std::memcpy(array.mutable_data(), column.integers.data(),
                                column.integers.size() * sizeof(std::int64_t));
                values = std::move(array);
                break;
            }
            case BatchColumn::Store::numbers: values = number_column(column); break;
            // Both passes walk batch.tidy in the same order with the same test on store, so the
            // next unused entry belongs to this column.
            case BatchColumn::Store::texts: values = text_values[next_text++]; break;
        }
        // A Python dict keeps insertion order, which is what gives the DataFrame its column order.
        columns[py::str(column.column.name)] = values;
    }
    // pandas raises ValueError for arrays of different lengths, so every column must have one
    // entry per row.
    return pandas.attr("DataFrame")(columns);
}

// A read-only array over memory that result owns; result stays alive as
// long as the array does.
template <typename T>
py::array view(const py::object& owner, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides,
               const T* data) {
    // Given an owner as base, pybind11 wraps the pointer and holds a reference to the owner;
    // without one it would copy the data.
    py::array array(py::dtype::of<T>(), std::move(shape), std::move(strides), data, owner);
    // pybind11 marks such an array writeable. The flag is cleared because the memory is const here
    // and shared by every array made from the same record.
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

// Gathers the file names for the manifest; None becomes an empty name. No file is opened here.
pellanor::BatchFiles files_for(const std::string& manifest, const std::string& export_file,
                               const std::optional<std::string>& tidy, const std::optional<std::string>& plot) {
    pellanor::BatchFiles files;
    files.manifest_file = manifest;
    files.export_file = export_file;
    files.tidy_file = tidy.value_or("");
    files.plot_file = plot.value_or("");
    return files;
}

void write_file(const std::string& path, const std::string& text) {
    const pellanor::Expected<void> written = pellanor::write_text_file(path, text);
    if (!written) {
        const pellanor::Error& error = written.error();
        // Python builds the exception from this tuple as OSError(errno, strerror, filename), so
        // those attributes are filled in and a known errno selects the subclass, such as
        // FileNotFoundError for ENOENT.
        PyErr_SetObject(PyExc_OSError, py::make_tuple(error.code, error.message(), path).ptr());
        throw py::error_already_set();
    }
}

// Turns the Python arguments into a BatchRequest, runs it without the GIL, then turns warnings and
// failures into Python's own. Everything that touches Python objects stays outside the released
// block, apart from the callback, which takes the GIL back.
std::unique_ptr<Result> run(const py::dict& sets, const py::dict& sweeps, const std::string& unit,
                            std::int64_t seed, std::optional<std::int64_t> jobs, bool plot, std::int64_t thickness) {
    // On the heap from the start, so the address stays the same when Python takes over ownership.
    auto result = std::make_unique<Result>();
    BatchRequest& request = result->request;
    for (const auto& [name, value] : sets) {
        const std::string key = py::str(name).cast<std::string>();
        request.sets.emplace_back(key, value_text(value, key));
    }
    // Dicts iterate in insertion order, so the caller's order of names decides which sweep varies
    // slowest.
    for (const auto& [name, values] : sweeps) {
        const std::string key = py::str(name).cast<std::string>();
        std::vector<std::string> texts;
        // A str is itself iterable: without the first test, "12" would sweep over "1" and "2". A
        // single number likewise becomes a sweep of one value.
        if (py::isinstance<py::str>(values) || !py::isinstance<py::iterable>(values)) {
            texts.push_back(value_text(values, key));
        } else {
            for (const py::handle value : py::iter(values)) texts.push_back(value_text(value, key));
        }
        request.sweeps.emplace_back(key, std::move(texts));
    }
    request.unit = unit;
    request.seed = seed;
    request.jobs = jobs;
    request.plot = plot;
    request.thickness = thickness;
    // Ctrl-C: Python's handler runs here, on the calling thread with the
    // GIL, between records; its KeyboardInterrupt stays set for the caller.
    bool interrupted = false;
    request.cancelled = [&interrupted] {
        // run_batch is called with the GIL released, and PyErr_CheckSignals needs it.
        const py::gil_scoped_acquire gil;
        // The flag is only ever set, never cleared: the signal is used up by the call that reports
        // it, so a later call would return 0 again.
        if (PyErr_CheckSignals() != 0) interrupted = true;
        return interrupted;
    };
    {
        // Lets other Python threads run during the batch. The block's end takes the GIL back
        // before the code below uses Python.
        const py::gil_scoped_release release;
        result->batch = pellanor::run_batch(request);
    }
    // The callback refers to the local flag, which is gone after the return, while the request
    // lives on in the Result.
    request.cancelled = nullptr;
    BatchResult& batch = result->batch;
    // Comes before the warnings because a Python error is already set, and PyErr_WarnEx must not
    // be called on top of it.
    if (interrupted) throw py::error_already_set();
    // Issued before the failure is looked at, so a failed batch still reports them. A non-zero
    // return means the warning filters turned the warning into an exception, which then ends the
    // call.
    for (const std::string& warning : batch.warnings)
        if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
    switch (batch.failure) {
        case pellanor::BatchFailure::none: break;
        case pellanor::BatchFailure::usage: throw py::value_error(batch.error.message());
        case pellanor::BatchFailure::run: throw std::runtime_error(batch.error.message());
        // Reached only when the flag is not set, so there is no pending Python error and one has
        // to be made here.
        case pellanor::BatchFailure::cancelled:
            PyErr_SetNone(PyExc_KeyboardInterrupt);
            throw py::error_already_set();
    }
    return result;
}

}  // namespace

PYBIND11_MODULE(pellanor, m) {
    m.doc() =
        "The Pellanor's foraging model from Python: the records pellanor-batch carries out, with the tidy\n"
        "table as a pandas DataFrame and each record's per-day results and plot as NumPy arrays.";
    m.attr("__version__") = PELLANOR_VERSION;

    m.def(
        "fields",
        [] {
            py::list rows;
            for (const pellanor::FieldInfo& info : pellanor::field_table()) {
                py::dict row;
                // The conversion to py::object gives both branches a common type; an empty short
                // name becomes None.
                row["short_name"] = info.short_name.empty() ? py::object(py::none()) : py::str(std::string(info.short_name));
                row["control_name"] = std::string(info.control);
                row["label"] = std::string(info.label);
                row["default"] = std::string(info.default_text);
                row["unit"] = std::string(info.unit);
                rows.append(row);
            }
            return rows;
        },
        "Every field of the main window, in the window's order, as dicts with short_name (None when the\n"
        "field has none), control_name, label, default (the text at start-up) and unit.");

    py::class_<Result>(m, "Result",
                       "The records of one batch, in record order. len(result) is the number of records.")
        .def("__len__", [](const Result& r) { return r.batch.records.size(); })
        .def_property_readonly(
            "tidy",
            [](Result& r) {
                // Later accesses return the same DataFrame, so a caller's changes to it remain
                // visible. If make_tidy throws, the member stays null and the next access tries
                // again.
                if (!r.tidy) r.tidy = make_tidy(r);
                return r.tidy;
            },
            "The tidy table: one row per record, repeat and day, equal to pandas.read_csv() of\n"
            "pellanor-batch --tidy for the same batch.")
        .def_property_readonly(
            "seeds",
            [](const Result& r) {
                std::vector<std::uint32_t> seeds;
                for (const BatchRecord& record : r.batch.records) seeds.push_back(record.seed);
                return seeds;
            },
            "The seed of each record: (seed + k) mod 2**32.")
        .def_property_readonly(
            "final_means",
            [](const Result& r) {
                std::vector<double> means;
                for (const BatchRecord& record : r.batch.records) means.push_back(record.final_mean);
                return means;
            },
            "The mean final energy of each record's repeats, J, at full precision.")
        .def_property_readonly("command_line", [](const Result& r) { return r.batch.command_line; },
                               "The pellanor-batch arguments of the same batch, as its manifest records them.")
        .def(
            "arrays",
            [](py::object self, std::int64_t k) {
                // self is taken as a Python object, not as a Result, because the views need it as
                // their owner.
                const BatchRecord& record = record_of(self.cast<const Result&>(), k);
                const py::ssize_t R = record.runs, C = record.cycles;
                const std::vector<py::ssize_t> shape = {R, C};
                // Row after row, in bytes: with 10 repeats of 30 days, the next repeat is 240
                // bytes on and the next day 8, so repeat 2, day 3 is element 63. Each vector must
                // hold runs times cycles values.
                const std::vector<py::ssize_t> strides = {C * static_cast<py::ssize_t>(sizeof(double)),
                                                          static_cast<py::ssize_t>(sizeof(double))};
                py::dict arrays;
                arrays["equilibrium_time"] = view(self, shape, strides, record.equilibrium_time.data());
                arrays["end_of_day_energy_J"] = view(self, shape, strides, record.end_of_day_energy.data());
                arrays["young_fed_time"] = view(self, shape, strides, record.young_fed_time.data());
                return arrays;
            },
            py::arg("k"),
            "Record k's results per repeat and day as read-only float64 arrays of shape (runs, cycles),\n"
            "without copying: equilibrium_time and young_fed_time (time steps from the start of the\n"
            "animal's life, 0 when not reached), end_of_day_energy_J.")
        .def(
            "plot",
            [](py::object self, std::int64_t k) {
                const BatchRecord& record = record_of(self.cast<const Result&>(), k);
                if (record.plot.empty()) throw py::value_error("the batch was run without plot=True");
                const cv::Mat& image = record.plot;
                // The row stride comes from the image itself, so rows with padding at their end
                // would be read correctly too.
                return view(self, {image.rows, image.cols, 3},
                            {static_cast<py::ssize_t>(image.step[0]), 3, 1}, image.ptr<std::uint8_t>());
            },
            py::arg("k"),
            "Record k's plot, a read-only uint8 array of shape (800, 1900, 3) in blue, green, red order,\n"
            "the pixels of the PNG file pellanor-batch --plot writes.")
        .def(
            "plot_rgb",
            [](py::object self, std::int64_t k) {
                const BatchRecord& record = record_of(self.cast<const Result&>(), k);
                if (record.plot.empty()) throw py::value_error("the batch was run without plot=True");
                const cv::Mat& image = record.plot;
                // Starts at the red byte and steps backwards through the pixel: bytes 10, 20, 30
                // (blue, green, red) are read as 30, 20, 10.
                return view(self, {image.rows, image.cols, 3},
                            {static_cast<py::ssize_t>(image.step[0]), 3, -1}, image.ptr<std::uint8_t>() + 2);
            },
            py::arg("k"), "Record k's plot in red, green, blue order, for matplotlib's imshow (a view, no copy).")
        .def(
            "export",
            [](const Result& r, const std::string& path) { write_file(path, r.batch.export_text); },
            py::arg("path"), "Writes the export file, byte for byte what pellanor-batch --out writes.")
        .def(
            "manifest",
            [](const Result& r, const std::string& path, const std::string& export_file,
               const std::optional<std::string>& tidy, const std::optional<std::string>& plot) {
                // Only path is written; the other names just go into the file names that
                // manifest_for receives.
                write_file(path, pellanor::manifest_for(r.request, r.batch, files_for(path, export_file, tidy, plot)));
            },
            py::arg("path"), py::arg("export") = "pellanor.csv", py::arg("tidy") = "pellanor-tidy.csv",
            py::arg("plot") = "pellanor.png",
            "Writes the manifest, byte for byte what pellanor-batch --manifest path writes with --out export,\n"
            "--tidy tidy and (for a batch with plots) --plot plot; tidy or plot None names no such file.\n"
            "pellanor-batch replay accepts it.");

    // The default dicts are created once, at import, and shared by all calls, which works because
    // run only reads them.
    m.def("run", &run, py::arg("set") = py::dict(), py::arg("sweep") = py::dict(), py::arg("unit") = "s",
          py::arg("seed") = 1, py::arg("jobs") = py::none(), py::arg("plot") = false, py::arg("thickness") = 1,
          "Carries out every record pellanor-batch would for the same --set, --sweep, --unit, --seed and\n"
          "--thickness and returns them as a Result.\n\n"
          "set: {name: value}, name a short or control name, value a text or a number.\n"
          "sweep: {name: [values]}, every combination, the first sweep varying slowest.\n"
          "unit: 's', 'm' or 'h'. seed: of record 0; record k uses (seed + k) mod 2**32.\n"
          "jobs: records run at once (default: as pellanor-batch chooses). plot: draw each record's plot.\n"
          "thickness: plot line thickness, 1 to 10.\n\n"
          "The GIL is released while the records run; Ctrl-C raises KeyboardInterrupt between records.\n"
          "A text that does not read gives a UserWarning naming the field; a usage error raises ValueError\n"
          "with the batch tool's message, a record that cannot be carried out RuntimeError.");
}
