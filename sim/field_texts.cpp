/*
 * Fills a FieldTexts with defaults and finds its texts by control name, both by walking the table
 * of fields, so a row added there needs no change here.
 */
#include "sim/field_texts.h"

#include "sim/fields.h"

namespace pellanor {

FieldTexts::FieldTexts() {
    // text_of picks the string for a row, whether it is a named member or one of the daily foods.
    for (const FieldInfo& info : field_table()) text_of(*this, info) = std::string(info.default_text);
}

FieldTexts::FieldTexts(const Culture& culture) {
    for (const FieldInfo& info : field_table()) text_of(*this, info) = default_text(info, culture);
}

std::string* field_text(FieldTexts& texts, std::string_view control_name) {
    for (const FieldInfo& info : field_table())
        if (info.control == control_name) return &text_of(texts, info);
    return nullptr;
}

const std::string* field_text(const FieldTexts& texts, std::string_view control_name) {
    for (const FieldInfo& info : field_table())
        if (info.control == control_name) return &text_of(texts, info);
    return nullptr;
}

std::vector<std::string> field_names() {
    std::vector<std::string> names;
    for (const FieldInfo& info : field_table()) names.emplace_back(info.control);
    return names;
}

}  // namespace pellanor
