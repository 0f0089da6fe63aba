/*
 * Builds the field, spec and kind descriptions that families are written with, and holds them in
 * one process-wide registry. A family's kinds pass through insert, which turns their field limits
 * and defaults into a rule table indexed by ParamKey, copies the spec into the catalogue and
 * records the name's position. The first call of family_registry() loads the built-in families, so
 * later registrations and the free look-up functions work on a filled registry. The name index,
 * the catalogue and the kind list describe the same kinds and have to change together.
 */
#include "families/family.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace orvane {

// The kind stays at "float". Range and fallbacks are chained on afterwards, as in
// F(...).clamped_to(0.0001, 1.0).
FieldSpec F(std::string key, std::string label, std::string unit, std::string help) {
    FieldSpec f;
    f.key = std::move(key);
    f.label = std::move(label);
    f.unit = std::move(unit);
    f.help = std::move(help);
    return f;
}

FieldSpec T(std::string key, std::string label, std::string help) {
    FieldSpec f;
    f.key = std::move(key);
    f.label = std::move(label);
    f.kind = "text";
    f.help = std::move(help);
    return f;
}

FieldSpec C(std::string key, std::string label, std::vector<std::string> choices,
            std::string help) {
    FieldSpec f;
    f.key = std::move(key);
    f.label = std::move(label);
    f.kind = "choice";
    f.choices = std::move(choices);
    f.help = std::move(help);
    return f;
}

ComponentSpec make_spec(std::string kind, std::string category, int inputs, int outputs,
                        std::vector<FieldSpec> fields, std::vector<PropertyValue> defaults,
                        std::string description) {
    ComponentSpec spec;
    spec.kind = std::move(kind);
    spec.category = std::move(category);
    spec.inputs = inputs;
    spec.outputs = outputs;
    // d counts only the fields that take a default, so an optional field in the middle does not
    // shift the values after it. With fields a, b (optional) and c, the defaults {1, 2} give a = 1
    // and c = 2. Too few values make at() throw std::out_of_range.
    std::size_t d = 0;
    for (const FieldSpec& f : fields)
        if (!f.optional)
            spec.defaults.set(f.key, defaults.at(d++));
    // Moved only now, because the loop above still reads the fields.
    spec.fields = std::move(fields);
    spec.description = std::move(description);
    return spec;
}

// ---------------------------------------------------------------------------
// Kind descriptor

KindDescriptor describe_kind(Kind kind, ComponentSpec spec, const ComponentModel* model,
                             ProcessPath path, Symbol symbol) {
    // Summary role, hints and exergy role keep their defaults here, and the rules stay unfilled
    // until the kind is inserted into a registry.
    KindDescriptor k;
    k.kind = kind;
    k.spec = std::move(spec);
    k.model = model;
    k.path = path;
    k.symbol = symbol;
    return k;
}

const FieldSpec* KindDescriptor::field(ParamKey key) const {
    const int i = rule(key).field;
    return i < 0 ? nullptr : &spec.fields[static_cast<std::size_t>(i)];
}

// ---------------------------------------------------------------------------
// Tables

const ComponentSpec& ComponentSpecTable::at(std::string_view kind) const {
    if (const auto* spec = specs_.get(kind))
        return *spec;
    throw KeyError(std::string(kind), "Unknown component kind '" + std::string(kind) + "'.");
}

void ComponentSpecTable::register_spec(ComponentSpec spec) {
    // Copied first, since spec is moved from in the same call that needs its name as the key.
    const std::string kind = spec.kind;
    specs_.set(kind, std::move(spec));
}

namespace {

// Later sources override earlier ones: 0, then a numeric default, then the field's own fallback. A
// turbine's P_out_kPa has default 10, no fallback and guess fallback 100, so the equations read 10
// and the guess 100.
void index_fields(KindDescriptor& k) {
    for (std::size_t p = 0; p < k.rules.size(); ++p) {
        KindDescriptor::Rule rule;
        const char* key = param_key_name(static_cast<ParamKey>(p));
        if (const PropertyValue* d = k.spec.defaults.get(key))
            if (const double* v = std::get_if<double>(d))
                rule.fallback = *v;
        for (std::size_t i = 0; i < k.spec.fields.size(); ++i) {
            const FieldSpec& f = k.spec.fields[i];
            if (f.key != key)
                continue;
            rule.field = static_cast<int>(i);
            if (f.fallback)
                rule.fallback = *f.fallback;
            if (f.min)
                rule.lower = *f.min;
            if (f.max)
                rule.upper = *f.max;
        }
        // Has to follow the field loop, so that a guess without its own value inherits the final
        // fallback.
        rule.guess_fallback = rule.fallback;
        if (const int i = rule.field; i >= 0)
            if (const auto& g = k.spec.fields[static_cast<std::size_t>(i)].guess_fallback)
                rule.guess_fallback = *g;
        // The whole rule is replaced, so indexing again after a spec change keeps nothing of the
        // old fields.
        k.rules[p] = rule;
    }
}

}  // namespace

KindDescriptor& FamilyRegistry::insert(KindDescriptor kind) {
    // Values up to SmileyFace (20) belong to the enum, so numbering starts at 21: with 21 kinds
    // held the next gets max(21, 21) = 21, the one after it 22.
    if (kind.kind == Kind::Unknown)
        kind.kind = static_cast<Kind>(
            std::max<std::size_t>(kinds_.size(), static_cast<std::size_t>(Kind::SmileyFace) + 1));
    index_fields(kind);
    catalogue_.register_spec(kind.spec);
    // The size before push_back is the index the new kind is about to get.
    by_name_.set(kind.spec.kind, kinds_.size());
    kinds_.push_back(std::move(kind));
    return kinds_.back();
}

void FamilyRegistry::add(FamilyDescriptor family) {
    // Names are checked before anything is inserted, so a clash with a registered kind leaves the
    // registry unchanged.
    for (const KindDescriptor& k : family.kinds)
        if (by_name_.contains(k.spec.kind))
            throw ValueError("The component kind '" + k.spec.kind + "' is already registered.");
    for (KindDescriptor& k : family.kinds)
        insert(std::move(k));
}

void FamilyRegistry::add_spec(ComponentSpec spec) {
    if (const std::size_t* i = by_name_.get(spec.kind)) {
        // Only the spec and its rules change. Model, symbol, hints and Kind value stay, and
        // pointers to the descriptor remain valid.
        KindDescriptor& k = kinds_[*i];
        k.spec = spec;
        index_fields(k);
        catalogue_.register_spec(std::move(spec));
        return;
    }
    KindDescriptor k;
    k.spec = std::move(spec);
    insert(std::move(k));
}

const KindDescriptor* FamilyRegistry::find(std::string_view kind) const {
    const std::size_t* i = by_name_.get(kind);
    return i ? &kinds_[*i] : nullptr;
}

// A linear scan. A value nobody registered yields unknown_, whose rules have no field, fallback 0
// and no limits.
const KindDescriptor& FamilyRegistry::at(Kind kind) const {
    for (const KindDescriptor& k : kinds_)
        if (k.kind == kind)
            return k;
    return unknown_;
}

Kind FamilyRegistry::kind_of(std::string_view kind) const {
    const KindDescriptor* k = find(kind);
    return k ? k->kind : Kind::Unknown;
}

FamilyRegistry& family_registry() {
    // Initialised once, on first use. Code run by builtin_families() must not call
    // family_registry(), because re-entering this initialisation is undefined behaviour.
    static FamilyRegistry registry = [] {
        FamilyRegistry r;
        for (FamilyDescriptor& family : builtin_families())
            r.add(std::move(family));
        return r;
    }();
    return registry;
}

void register_family(FamilyDescriptor family) {
    family_registry().add(std::move(family));
}

Kind kind_of(std::string_view kind) {
    return family_registry().kind_of(kind);
}

const KindDescriptor* kind_descriptor(std::string_view kind) {
    return family_registry().find(kind);
}

const KindDescriptor& kind_descriptor(Kind kind) {
    return family_registry().at(kind);
}

bool is_decorative(std::string_view kind) {
    const KindDescriptor* k = kind_descriptor(kind);
    return k && k->decorative;
}

}  // namespace orvane
