#pragma once
// The syntax tree of a Fluent resource as JSON, in the form Fluent's reference
// test data uses (node objects with a "type", no spans).
//
// Thread: pure functions.

#include "client/core/values.hpp"
#include "client/l10n/fluent_ast.hpp"

namespace corvanta::fluent {

Json to_json(const Resource& resource);

}  // namespace corvanta::fluent
