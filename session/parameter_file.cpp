/*
 * Turns the window's field texts and settings into a JSON parameter file and back, with a
 * ParameterSet as the form in between. Saving collects the set, renders it as text and commits
 * that through a pending file. Opening loads the whole file, and the parser then returns either a
 * complete set or an Error for the first rule broken. Applying a set to the texts is a separate
 * step, so a refused file changes no field.
 */
#include "session/parameter_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "results/file_set.h"
#include "results/pending_file.h"
#include "results/record_outputs.h"
#include "sim/fields.h"

namespace pellanor {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view format_name = "pellanor-parameters";
constexpr int format_version = 1;

Error bad(const std::string& path, std::string reason) {
    return Error{"not a parameter file of this program", path, std::move(reason), 0};
}

}  // namespace

ParameterSet parameter_set(const FieldTexts& texts, int thickness, std::optional<std::uint32_t> seed) {
    ParameterSet set;
    set.unit = texts.time_unit;
    set.thickness = thickness;
    set.seed = seed;
    // The dereference relies on field_text finding each name that run_field_names lists.
    for (const std::string& name : run_field_names()) set.fields.emplace_back(name, *field_text(texts, name));
    return set;
}

std::string parameter_file_text(const ParameterSet& set) {
    Json fields = Json::object();
    for (const auto& [name, text] : set.fields) fields[name] = text;
    Json file = Json::object();
    file["format"] = format_name;
    file["version"] = format_version;
    file["time_unit"] = unit_text(set.unit);
    file["thickness"] = set.thickness;
    if (set.seed) file["seed"] = *set.seed;
    file["fields"] = std::move(fields);
    return file.dump(2, ' ', true, Json::error_handler_t::replace) + "\n";
}

Expected<ParameterSet> read_parameter_text(std::string_view text, const std::string& path) {
    const Json file = Json::parse(text.begin(), text.end(), nullptr, false);
    if (file.is_discarded()) return bad(path, "it is not JSON");
    if (!file.is_object()) return bad(path, "it is not a JSON object");
    for (const auto& [key, value] : file.items())
        if (key != "format" && key != "version" && key != "time_unit" && key != "thickness" && key != "seed" &&
            key != "fields")
            return bad(path, "unknown key \"" + key + "\"");
    // These checks must come before the lookups below, since operator[] on a const Json needs the
    // key to exist. The seed is optional and so not listed.
    for (const char* key : {"format", "version", "time_unit", "thickness", "fields"})
        if (!file.contains(key)) return bad(path, std::string("no \"") + key + "\"");
    if (file["format"] != format_name) return bad(path, "\"format\" is not \"pellanor-parameters\"");
    // The type test matters: 1.0 compares equal to 1 but is parsed as a float, and is refused.
    if (!file["version"].is_number_integer() || file["version"] != format_version)
        return bad(path, "\"version\" is not 1, the only version this program reads");
    ParameterSet set;
    const std::optional<TimeUnit> unit =
        file["time_unit"].is_string() ? unit_from_text(file["time_unit"].get<std::string>()) : std::nullopt;
    if (!unit) return bad(path, "\"time_unit\" is not \"s\", \"m\" or \"h\"");
    set.unit = *unit;
    const Json& thickness = file["thickness"];
    // A number above the int64 range turns negative in get, so 18446744073709551615 reads as -1
    // and fails the lower bound.
    if (!thickness.is_number_integer() || thickness.get<std::int64_t>() < 1 || thickness.get<std::int64_t>() > 10)
        return bad(path, "\"thickness\" is not a whole number from 1 to 10");
    set.thickness = thickness.get<int>();
    if (file.contains("seed")) {
        const Json& seed = file["seed"];
        // The range is checked in 64 bits before narrowing; 4294967296 cast straight to 32 bits
        // would become seed 0.
        if (!seed.is_number_integer() || seed.get<std::int64_t>() < 0 ||
            seed.get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
            return bad(path, "\"seed\" is not a whole number from 0 to 4294967295");
        set.seed = static_cast<std::uint32_t>(seed.get<std::int64_t>());
    }
    if (!file["fields"].is_object()) return bad(path, "\"fields\" is not an object");
    const std::vector<std::string>& known = run_field_names();
    // Fields the file leaves out are no error: the set then holds fewer entries, in the file's
    // order.
    for (const auto& [name, value] : file["fields"].items()) {
        if (std::find(known.begin(), known.end(), name) == known.end())
            return bad(path, "unknown field \"" + name + "\"");
        if (!value.is_string()) return bad(path, "the text of \"" + name + "\" is not a string");
        std::string field_text = value.get<std::string>();
        // Counts the bytes of the decoded UTF-8 text: 1000 pass, 1001 do not, and an accented
        // letter may take two.
        if (field_text.size() > parameter_text_limit)
            return bad(path, "the text of \"" + name + "\" is longer than 1000 characters");
        set.fields.emplace_back(name, std::move(field_text));
    }
    return set;
}

Expected<ParameterSet> read_parameter_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error::from_errno("cannot open the parameter file", path, errno);
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file is no read error here; its empty text is refused by the parser as not JSON.
    if (in.bad()) return Error::from_errno("cannot read the parameter file", path, errno);
    return read_parameter_text(text.str(), path);
}

Expected<void> write_parameter_file(const std::string& path, const ParameterSet& set) {
    const std::string text = parameter_file_text(set);
    Expected<PendingFile> file = write_pending_file(path, [&](const ByteSink& sink) { sink(text); });
    if (!file) return file.error();
    std::vector<PendingFile> files{std::move(*file)};
    return commit_file_set(files);
}

void apply_parameter_set(const ParameterSet& set, FieldTexts& texts) {
    texts.time_unit = set.unit;
    // Fields absent from the set keep their present text, and names field_text does not find are
    // skipped. Thickness and seed are left for the caller to take from the set.
    for (const auto& [name, text] : set.fields)
        if (std::string* field = field_text(texts, name)) *field = text;
}

}  // namespace pellanor
