#pragma once
// The shared temporary folder and file helpers, under the names the configuration
// tests use.

#include "tests/support/temp_folder.hpp"

namespace corvanta::testing {

using support::read_file;
using support::TempFolder;
using support::write_file;

}  // namespace corvanta::testing
