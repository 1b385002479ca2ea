#include "cli/manifest_reader.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "cli/line_reader.h"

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

// One "key": value line (without a trailing comma) as a one-key object.
std::optional<std::pair<std::string, Json>> key_line(const std::string& line) {
    Json object = Json::parse("{" + line + "}", nullptr, false);
    if (object.is_discarded() || !object.is_object() || object.size() != 1) return std::nullopt;
    return std::make_pair(object.begin().key(), object.begin().value());
}

// The checks of one record line; an error text, empty when good.
std::string parse_record(const std::string& text, ManifestRecord& record) {
    const Json line = Json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) return "a record must be one JSON object";
    for (const auto& [key, value] : line.items()) {
        if (key != "record" && key != "seed" && key != "fields" && key != "sha256" && key != "plot_file" &&
            key != "fallbacks")
            return "unknown record key \"" + key + "\"";
    }
    const auto number = line.find("record");
    if (number == line.end() || !number->is_number_integer() || number->get<std::int64_t>() < 0 ||
        number->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max())
        return "\"record\" must be a whole number from 0 to 2147483647";
    record.number = number->get<std::int64_t>();
    const auto seed = line.find("seed");
    if (seed == line.end() || !seed->is_number_unsigned() ||
        seed->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return "\"seed\" must be a whole number from 0 to 4294967295";
    record.seed = static_cast<std::uint32_t>(seed->get<std::uint64_t>());
    const auto fields = line.find("fields");
    if (fields == line.end() || !fields->is_object()) return "\"fields\" must be an object of texts";
    const auto& known = run_field_names();
    for (const auto& [name, value] : fields->items()) {
        if (std::find(known.begin(), known.end(), name) == known.end()) return "unknown field \"" + name + "\"";
        if (!value.is_string()) return "the text of field \"" + name + "\" must be a string";
        record.fields.emplace_back(name, value.get<std::string>());
    }
    const auto sha = line.find("sha256");
    if (sha == line.end() || !sha->is_object()) return "\"sha256\" must be an object";
    for (const auto& [kind, value] : sha->items()) {
        if (!is_sha256(value)) return "\"sha256\" of " + kind + " must be 64 hexadecimal digits";
        if (kind == "export")
            record.hashes.export_sha256 = value.get<std::string>();
        else if (kind == "tidy")
            record.hashes.tidy_sha256 = value.get<std::string>();
        else if (kind == "plot")
            record.hashes.plot_sha256 = value.get<std::string>();
        else
            return "unknown output kind \"" + kind + "\"";
    }
    if (record.hashes.export_sha256.empty()) return "\"sha256\" must name the export block";
    const auto plot = line.find("plot_file");
    if (plot != line.end()) {
        if (!plot->is_string() || plot->get<std::string>().empty()) return "\"plot_file\" must be a file name";
        record.hashes.plot_file = plot->get<std::string>();
    }
    if (record.hashes.plot_file.empty() != record.hashes.plot_sha256.empty())
        return "a plot needs both \"plot_file\" and its \"sha256\"";
    record.json = text;
    return {};
}

// The checks of one head line; an error text, empty when good.
std::string parse_head(const std::string& key, const Json& value, ManifestHead& head, bool& program) {
    if (key == "program") {
        if (value != "pellanor-batch") return "\"program\" must be \"pellanor-batch\"";
        program = true;
    } else if (key == "format") {
        if (value != manifest_format) return "\"format\" must be \"" + std::string(manifest_format) + "\"";
    } else if (key == "version") {
        // The format's version; in a manifest that names no format, the
        // program's.
        if (value.is_string()) {
            head.version = value.get<std::string>();
            head.format_version = 0;
        } else if (value.is_number_integer()) {
            head.format_version = manifest_format_version;  // another version was refused at its line
        } else {
            return "\"version\" must be a whole number";
        }
    } else if (key == "program_version") {
        if (!value.is_string()) return "\"program_version\" must be a string";
        head.version = value.get<std::string>();
    } else if (key == "command_line") {
        if (!is_string_array(value)) return "\"command_line\" must be an array of strings";
        head.command_line = value.get<std::vector<std::string>>();
    } else if (key == "time_unit") {
        const auto unit = value.is_string() ? unit_from_text(value.get<std::string>()) : std::nullopt;
        if (!unit) return "\"time_unit\" must be \"s\", \"m\" or \"h\"";
        head.unit = *unit;
    } else if (key == "thickness") {
        if (!value.is_number_integer() || value.get<std::int64_t>() < 1 || value.get<std::int64_t>() > 10)
            return "\"thickness\" must be a whole number from 1 to 10";
        head.thickness = value.get<int>();
    } else if (key == "part") {
        if (!value.is_string()) return "\"part\" must be a string";
        head.part = value.get<std::string>();
    } else if (key == "outputs") {
        if (!value.is_object()) return "\"outputs\" must be an object";
        for (const auto& [kind, file] : value.items()) {
            if (!file.is_string() || file.get<std::string>().empty()) return "the " + kind + " output must be a file name";
            if (kind == "export")
                head.export_file = file.get<std::string>();
            else if (kind == "tidy")
                head.tidy_file = file.get<std::string>();
            else if (kind == "plot")
                head.plot_file = file.get<std::string>();
            else
                return "unknown output kind \"" + kind + "\"";
        }
        if (head.export_file.empty()) return "\"outputs\" must name the export file";
    } else {
        return "unknown key \"" + key + "\"";
    }
    return {};
}

}  // namespace

ManifestRead read_manifest(std::istream& in, const std::string& name, const ManifestCallbacks& callbacks) {
    LineReader lines(in);
    std::string line;
    const auto malformed_at = [&](std::int64_t number, const std::string& what) {
        ManifestRead read;
        read.malformed = true;
        read.message = name + ":" + std::to_string(std::max<std::int64_t>(number, 1)) +
                       ": not a manifest of this tool: " + what;
        return read;
    };
    const auto malformed = [&](const std::string& what) { return malformed_at(lines.number(), what); };
    const auto stop = [](std::string message) { return ManifestRead{false, std::move(message)}; };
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
        const auto entry = key_line(line.substr(0, line.size() - 1));
        if (!entry) return malformed("a head line must be \"key\": value");
        if (std::find(seen.begin(), seen.end(), entry->first) != seen.end())
            return malformed("\"" + entry->first + "\" is given twice");
        seen.push_back(entry->first);
        // A format this tool does not know is refused before anything else
        // of it is read.
        if (entry->first == "version" && entry->second.is_number() &&
            !(entry->second.is_number_integer() && entry->second.get<std::int64_t>() == manifest_format_version))
            return malformed("version " + entry->second.dump() + " of the manifest format is unknown (this " +
                             "pellanor-batch reads version " + std::to_string(manifest_format_version) + ")");
        if (const std::string error = parse_head(entry->first, entry->second, head, program); !error.empty())
            return malformed(error);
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
        if (auto message = callbacks.head(head, head_lines)) return stop(*message);

    std::int64_t last = -1;
    for (bool more = true;;) {
        if (!next()) return ending();
        if (line == "],") break;
        if (!more) return malformed("a record line must follow a comma");
        more = !line.empty() && line.back() == ',';
        ManifestRecord record;
        if (const std::string error = parse_record(more ? line.substr(0, line.size() - 1) : line, record);
            !error.empty())
            return malformed(error);
        if (record.number <= last) return malformed("the record numbers must increase");
        last = record.number;
        if (callbacks.record)
            if (auto message = callbacks.record(record)) return stop(*message);
    }

    if (!next()) return ending();
    const auto files = key_line(line);
    if (!files || files->first != "files" || !files->second.is_object())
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
        if (auto message = callbacks.tail(export_sha, tidy_sha)) return stop(*message);
    return {};
}

}  // namespace pellanor::batch
