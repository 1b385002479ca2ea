// Reading a manifest line by line: every line checked, its parts handed
// on as they come.
#include "cli/manifest_reader.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "cli/line_reader.h"
#include "sim/quote_text.h"

namespace pellanor::batch {

namespace {

using Json = nlohmann::ordered_json;

bool is_sha256(const Json& value) {
    if (!value.is_string()) return false;
    const std::string& text = value.get_ref<const std::string&>();
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_string_array(const Json& value) {
    return value.is_array() && std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_string(); });
}

// A manifest of this tool nests two levels deep; a line that nests
// deeper is refused while it is parsed, before its values are built (a
// deeply nested value would exhaust the stack of the code that copies it).
constexpr int max_json_depth = 16;

// One line of JSON: the value, or why the line is not one (which byte,
// and the parser's reason). offset: bytes put before the line's own text.
struct JsonLine {
    Json value;
    std::string problem;
};
JsonLine parse_json_line(const std::string& text, std::size_t offset = 0) {
    struct TooDeep {};
    const Json::parser_callback_t depth_limit = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= max_json_depth)
            throw TooDeep{};
        return true;
    };
    JsonLine line;
    try {
        line.value = Json::parse(text, depth_limit);
    } catch (const TooDeep&) {
        line.problem = "nested deeper than " + std::to_string(max_json_depth) + " levels";
    } catch (const Json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 1, column
        // 7: syntax error while parsing value - invalid literal; last read:
        // '...'": the reason without the bytes read, which may be anything.
        std::string reason = e.what();
        if (const std::size_t colon = reason.find(": ", reason.find("column")); colon != std::string::npos)
            reason.erase(0, colon + 2);
        if (const std::size_t read = reason.find("; last read"); read != std::string::npos) reason.resize(read);
        const std::size_t column = e.byte > offset ? e.byte - offset : 1;
        line.problem = "not JSON at column " + std::to_string(column) + ": " + reason;
    } catch (const Json::exception& e) {
        // A number too large for a double, for one; the reason quotes the
        // number, which may be long.
        std::string reason = e.what();
        if (const std::size_t bracket = reason.find("] "); bracket != std::string::npos) reason.erase(0, bracket + 2);
        const std::string shown = quoted_for_message(reason);
        line.problem = "not JSON: " + shown.substr(1, shown.size() - 2);
    }
    return line;
}

// One "key": value line (without a trailing comma) as a one-key object;
// the problem when it is not one.
// Why a line does not match, to which read_manifest adds where.
Error line_problem(std::string why) { return Error{"not a manifest of this tool", {}, std::move(why)}; }

Expected<void> key_line(const std::string& line, std::pair<std::string, Json>& entry) {
    JsonLine object = parse_json_line("{" + line + "}", 1);
    if (!object.problem.empty()) return line_problem("a head line is " + object.problem);
    if (!object.value.is_object() || object.value.size() != 1) return line_problem("a head line must be \"key\": value");
    entry = std::make_pair(object.value.begin().key(), std::move(object.value.begin().value()));
    return {};
}

// A file name from the manifest: a string, not empty, without a NUL
// (which no file name can hold: the name would be cut short).
bool file_name(const Json& value) {
    return value.is_string() && !value.get_ref<const std::string&>().empty() &&
           value.get_ref<const std::string&>().find('\0') == std::string::npos;
}

// The checks of one record line; an error text, empty when good.
Expected<void> parse_record(const std::string& text, ManifestRecord& record) {
    JsonLine parsed = parse_json_line(text);
    if (!parsed.problem.empty()) return line_problem("a record line is " + parsed.problem);
    const Json& line = parsed.value;
    if (!line.is_object()) return line_problem("a record must be one JSON object");
    for (const auto& [key, value] : line.items()) {
        if (key != "record" && key != "seed" && key != "fields" && key != "sha256" && key != "plot_file" &&
            key != "fallbacks")
            return line_problem("unknown record key \"" + key + "\"");
    }
    const auto number = line.find("record");
    if (number == line.end() || !number->is_number_integer() || number->get<std::int64_t>() < 0 ||
        number->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max())
        return line_problem("\"record\" must be a whole number from 0 to 2147483647");
    record.number = number->get<std::int64_t>();
    const auto seed = line.find("seed");
    if (seed == line.end() || !seed->is_number_unsigned() ||
        seed->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return line_problem("\"seed\" must be a whole number from 0 to 4294967295");
    record.seed = static_cast<std::uint32_t>(seed->get<std::uint64_t>());
    const auto fields = line.find("fields");
    if (fields == line.end() || !fields->is_object()) return line_problem("\"fields\" must be an object of texts");
    const auto& known = run_field_names();
    for (const auto& [name, value] : fields->items()) {
        if (std::find(known.begin(), known.end(), name) == known.end()) return line_problem("unknown field \"" + name + "\"");
        if (!value.is_string()) return line_problem("the text of field \"" + name + "\" must be a string");
        record.fields.emplace_back(name, value.get<std::string>());
    }
    const auto sha = line.find("sha256");
    if (sha == line.end() || !sha->is_object()) return line_problem("\"sha256\" must be an object");
    for (const auto& [kind, value] : sha->items()) {
        if (!is_sha256(value)) return line_problem("\"sha256\" of " + kind + " must be 64 hexadecimal digits");
        if (kind == "export")
            record.hashes.export_sha256 = value.get<std::string>();
        else if (kind == "tidy")
            record.hashes.tidy_sha256 = value.get<std::string>();
        else if (kind == "plot")
            record.hashes.plot_sha256 = value.get<std::string>();
        else
            return line_problem("unknown output kind \"" + kind + "\"");
    }
    if (record.hashes.export_sha256.empty()) return line_problem("\"sha256\" must name the export block");
    const auto plot = line.find("plot_file");
    if (plot != line.end()) {
        if (!file_name(*plot)) return line_problem("\"plot_file\" must be a file name");
        record.hashes.plot_file = plot->get<std::string>();
    }
    if (record.hashes.plot_file.empty() != record.hashes.plot_sha256.empty())
        return line_problem("a plot needs both \"plot_file\" and its \"sha256\"");
    record.json = text;
    return {};
}

// The checks of one head line; an error text, empty when good.
Expected<void> parse_head(const std::string& key, const Json& value, ManifestHead& head, bool& program) {
    if (key == "program") {
        if (value != "pellanor-batch") return line_problem("\"program\" must be \"pellanor-batch\"");
        program = true;
    } else if (key == "format") {
        if (value != manifest_format) return line_problem("\"format\" must be \"" + std::string(manifest_format) + "\"");
    } else if (key == "version") {
        // The format's version; in a manifest that names no format, the
        // program's.
        if (value.is_string()) {
            head.version = value.get<std::string>();
            head.format_version = 0;
        } else if (value.is_number_integer()) {
            head.format_version = manifest_format_version;  // another version was refused at its line
        } else {
            return line_problem("\"version\" must be a whole number");
        }
    } else if (key == "program_version") {
        if (!value.is_string()) return line_problem("\"program_version\" must be a string");
        head.version = value.get<std::string>();
    } else if (key == "command_line") {
        if (!is_string_array(value)) return line_problem("\"command_line\" must be an array of strings");
        head.command_line = value.get<std::vector<std::string>>();
    } else if (key == "time_unit") {
        const auto unit = value.is_string() ? unit_from_text(value.get<std::string>()) : std::nullopt;
        if (!unit) return line_problem("\"time_unit\" must be \"s\", \"m\" or \"h\"");
        head.unit = *unit;
    } else if (key == "thickness") {
        if (!value.is_number_integer() || value.get<std::int64_t>() < 1 || value.get<std::int64_t>() > 10)
            return line_problem("\"thickness\" must be a whole number from 1 to 10");
        head.thickness = value.get<int>();
    } else if (key == "part") {
        if (!value.is_string()) return line_problem(manifest_part({}).error().what);
        if (const auto part = manifest_part(value.get_ref<const std::string&>()); !part) return line_problem(part.error().what);
        head.part = value.get<std::string>();
    } else if (key == "outputs") {
        if (!value.is_object()) return line_problem("\"outputs\" must be an object");
        for (const auto& [kind, file] : value.items()) {
            if (!file_name(file)) return line_problem("the " + kind + " output must be a file name");
            if (kind == "export")
                head.export_file = file.get<std::string>();
            else if (kind == "tidy")
                head.tidy_file = file.get<std::string>();
            else if (kind == "plot")
                head.plot_file = file.get<std::string>();
            else
                return line_problem("unknown output kind \"" + kind + "\"");
        }
        if (head.export_file.empty()) return line_problem("\"outputs\" must name the export file");
    } else {
        return line_problem("unknown key \"" + key + "\"");
    }
    return {};
}

}  // namespace

Expected<std::pair<std::int64_t, std::int64_t>> manifest_part(std::string_view text) {
    const Error not_one{"\"part\" must be \"K/N\" with 1 <= K <= N <= 2147483647", std::string(text), {}};
    const auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || digits.front() == '0' || error != std::errc{} || end != digits.data() + digits.size() ||
            value < 1 || value > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return value;
    };
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return not_one;
    const auto part = number(text.substr(0, slash)), parts = number(text.substr(slash + 1));
    if (!part || !parts || *part > *parts) return not_one;
    return std::make_pair(*part, *parts);
}

ManifestRead read_manifest(std::istream& in, const std::string& name, const ManifestCallbacks& callbacks) {
    LineReader lines(in);
    std::string line;
    const auto malformed_at = [&](std::int64_t number, const std::string& what) {
        return ManifestRead{
            Error{"not a manifest of this tool", name + ":" + std::to_string(std::max<std::int64_t>(number, 1)), what},
            true};
    };
    const auto malformed = [&](const std::string& what) { return malformed_at(lines.number(), what); };
    const auto stop = [](const Expected<void>& stopped) { return ManifestRead{stopped, false}; };
    const auto next = [&] { return lines.next(line) && lines.ended(); };
    const auto ending = [&] {
        if (lines.too_long()) return malformed("the line is too long");
        if (!line.empty() && !lines.ended()) return malformed("the last line has no line end");
        return malformed_at(lines.number() + 1, "the file ends early");
    };

    if (!next()) return ending();
    if (line != "{") return malformed("the first line must be \"{\"");

    ManifestHead head;
    std::vector<std::string> head_lines = {"{\n"};
    bool program = false;
    std::vector<std::string> seen;
    for (;;) {
        if (!next()) return ending();
        if (line == "\"records\": [") break;
        if (line.empty() || line.back() != ',') return malformed("a head line must end with a comma");
        std::pair<std::string, Json> head_entry;
        if (const Expected<void> keyed = key_line(line.substr(0, line.size() - 1), head_entry); !keyed)
            return malformed(keyed.error().reason);
        const auto* entry = &head_entry;
        if (std::find(seen.begin(), seen.end(), entry->first) != seen.end())
            return malformed("\"" + entry->first + "\" is given twice");
        seen.push_back(entry->first);
        // A format this tool does not know is refused before anything else
        // of it is read.
        if (entry->first == "version" && entry->second.is_number() &&
            !(entry->second.is_number_integer() && entry->second.get<std::int64_t>() == manifest_format_version))
            return malformed("version " + entry->second.dump() + " of the manifest format is unknown (this " +
                             "pellanor-batch reads version " + std::to_string(manifest_format_version) + ")");
        if (const Expected<void> parsed = parse_head(entry->first, entry->second, head, program); !parsed)
            return malformed(parsed.error().reason);
        head_lines.push_back(line + "\n");
    }
    const bool named = std::find(seen.begin(), seen.end(), "format") != seen.end();
    const bool program_version = std::find(seen.begin(), seen.end(), "program_version") != seen.end();
    if (!program) return malformed("the head must name the program");
    const bool versioned = std::find(seen.begin(), seen.end(), "version") != seen.end();
    if (named && !versioned) return malformed("the head must give the version of its format");
    if (named != (head.format_version > 0))
        return malformed(named ? "the head must give the version of its format" : "\"version\" must be the program's version");
    if (named != program_version)
        return malformed(named ? "the head must give the program's version" : "\"program_version\" goes with \"format\"");
    if (head.version.empty()) return malformed("the head must give the version");
    if (head.export_file.empty()) return malformed("the head must name the outputs");
    head_lines.push_back(line + "\n");
    if (callbacks.head)
        if (Expected<void> done = callbacks.head(head, head_lines); !done) return stop(done);

    std::int64_t last = -1;
    for (bool more = true;;) {
        if (!next()) return ending();
        if (line == "],") break;
        if (!more) return malformed("a record line must follow a comma");
        more = !line.empty() && line.back() == ',';
        ManifestRecord record;
        if (const Expected<void> parsed = parse_record(more ? line.substr(0, line.size() - 1) : line, record);
            !parsed)
            return malformed(parsed.error().reason);
        if (record.number <= last) return malformed("the record numbers must increase");
        last = record.number;
        if (callbacks.record)
            if (Expected<void> done = callbacks.record(record); !done) return stop(done);
    }

    if (!next()) return ending();
    std::pair<std::string, Json> files_entry;
    if (const Expected<void> keyed = key_line(line, files_entry); !keyed) return malformed(keyed.error().reason);
    const auto* files = &files_entry;
    if (files->first != "files" || !files->second.is_object())
        return malformed("the line after the records must be \"files\": {...}");
    std::string export_sha, tidy_sha;
    for (const auto& [kind, value] : files->second.items()) {
        if (!is_sha256(value)) return malformed("the \"files\" hash of " + kind + " must be 64 hexadecimal digits");
        if (kind == "export")
            export_sha = value.get<std::string>();
        else if (kind == "tidy")
            tidy_sha = value.get<std::string>();
        else
            return malformed("unknown output kind \"" + kind + "\"");
    }
    if (!next()) return ending();
    if (line != "}") return malformed("the last line must be \"}\"");
    if (lines.next(line) || lines.too_long()) return malformed("the manifest goes on after its last line");
    if (callbacks.tail)
        if (Expected<void> done = callbacks.tail(export_sha, tidy_sha); !done) return stop(done);
    return {};
}

}  // namespace pellanor::batch
