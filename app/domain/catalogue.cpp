/*
 * Reads the family registry's specs back as lists and as Markdown. COMPONENT_SPECS refers to the
 * registry's own table, while DECORATIVE_KINDS is a set filled once at start-up.
 * component_reference_markdown walks categories(), then kinds_in_category(), then the fields of
 * each kind, with the small text helpers filling the cells.
 */
#include "domain/catalogue.h"

#include <algorithm>
#include <variant>

#include "common/number_format.h"

namespace orvane {

const ComponentSpecTable& COMPONENT_SPECS = family_registry().catalogue();

// A decorative kind registered after start-up does not join this set.
const std::set<std::string> DECORATIVE_KINDS = [] {
    std::set<std::string> kinds;
    for (const KindDescriptor& k : family_registry().kinds())
        if (k.decorative)
            kinds.insert(k.spec.kind);
    return kinds;
}();

void register_spec(ComponentSpec spec) {
    family_registry().add_spec(std::move(spec));
}

std::vector<std::string> categories() {
    std::vector<std::string> out;
    for (const auto& [kind, spec] : COMPONENT_SPECS) {
        // The search through out keeps first-come order, which a sorted set would lose.
        if (std::find(out.begin(), out.end(), spec.category) == out.end())
            out.push_back(spec.category);
    }
    return out;
}

std::vector<std::string> kinds_in_category(std::string_view category) {
    std::vector<std::string> out;
    for (const auto& [kind, spec] : COMPONENT_SPECS)
        if (spec.category == category)
            out.push_back(kind);
    return out;
}

namespace {

// A pipe would open another column and a line break would end the row, so each becomes one space:
// "a|b" turns into "a b".
std::string cell_text(std::string text) {
    // A table cell keeps to its row.
    for (char& c : text)
        if (c == '|' || c == '\n')
            c = ' ';
    return text;
}

// The stored default comes first, then the fallback, marked as such, and last "not set".
std::string default_text(const ComponentSpec& spec, const FieldSpec& field) {
    const PropertyValue* v = spec.defaults.get(field.key);
    if (!v)
        return field.fallback ? clean_number(*field.fallback) + " (when not set)" : "not set";
    if (const double* d = std::get_if<double>(v))
        return clean_number(*d);
    if (const std::string* t = std::get_if<std::string>(v))
        return t->empty() ? "empty" : *t;
    // A stored value that is neither number nor text.
    return "-";
}

// A limit takes precedence over choices, so a field with either bound does not list them.
std::string range_text(const FieldSpec& field) {
    if (field.min && field.max)
        return clean_number(*field.min) + " to " + clean_number(*field.max);
    if (field.min)
        return "at least " + clean_number(*field.min);
    if (field.max)
        return "at most " + clean_number(*field.max);
    if (!field.choices.empty()) {
        std::string list;
        for (const std::string& c : field.choices)
            list += (list.empty() ? "" : ", ") + c;
        return list;
    }
    return "-";
}

}  // namespace

std::string component_reference_markdown() {
    std::string md;
    for (const std::string& category : categories()) {
        md += "### " + category + "\n\n";
        for (const std::string& kind : kinds_in_category(category)) {
            // at() would throw for an unknown kind, but these names come from the same table.
            const ComponentSpec& spec = COMPONENT_SPECS.at(kind);
            md += "#### " + kind + "\n\n" + spec.description +
                  " Inlets: " + std::to_string(spec.inputs) +
                  ", outlets: " + std::to_string(spec.outputs) + ".\n\n";
            if (spec.fields.empty()) {
                md += "No parameters.\n\n";
                // Leaves out the table head, which would stand over no rows.
                continue;
            }
            md +=
                "| Field | Key | Unit | Default | Range | Meaning |\n"
                "|---|---|---|---|---|---|\n";
            for (const FieldSpec& f : spec.fields)
                md += "| " + cell_text(f.label) + " | `" + f.key + "` | " +
                      (f.unit.empty() ? "-" : cell_text(f.unit)) + " | " +
                      cell_text(default_text(spec, f)) + " | " + cell_text(range_text(f)) + " | " +
                      (f.help.empty() ? "-" : cell_text(f.help)) +
                      (f.optional ? " (optional: stored only once set)" : "") + " |\n";
            md += "\n";
        }
    }
    return md;
}

}  // namespace orvane
