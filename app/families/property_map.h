#pragma once

#include <string>
#include <variant>

#include "common/ordered_map.h"

namespace orvane {

// A parameter value: a number or a text (choice values are texts).
using PropertyValue = std::variant<double, std::string>;
// Parameters keyed by field key, in the kind's field order.
using PropertyMap = OrderedMap<PropertyValue>;

}  // namespace orvane
