#pragma once
// Random identifiers.
// Thread: callable from any thread.

#include <string>

namespace corvanta {

// A random version 4 UUID, 36 lower-case characters with hyphens.
std::string new_uuid4();

}  // namespace corvanta
