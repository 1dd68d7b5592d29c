#pragma once
// Parser for Fluent resources (FTL, Fluent 1.0 grammar).
//
// Parsing never fails as a whole: an entry that does not match the grammar becomes a
// Junk entry holding its source text, up to the next line that may start an entry
// (a letter, "-" or "#"), and parsing goes on after it. Level-1 comments directly
// above a message or term are attached to it; consecutive comment lines of one level
// form one comment.
//
// Thread: parse_resource is a pure function; call it from any thread.

#include <string_view>

#include "client/l10n/fluent_ast.hpp"

namespace corvanta::fluent {

// Input is UTF-8 text; "\r\n" and "\n" end lines.
Resource parse_resource(std::string_view source);

}  // namespace corvanta::fluent
