// ftl-ast FILE.ftl: prints the syntax tree of a Fluent resource as JSON (four-space
// indentation, no spans), the form of Fluent's reference test data.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "client/l10n/fluent_json.hpp"
#include "client/l10n/fluent_parser.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ftl-ast FILE.ftl\n";
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::cerr << "ftl-ast: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  try {
    std::cout << corvanta::fluent::to_json(corvanta::fluent::parse_resource(source))
                     .dump(4, ' ', false, corvanta::Json::error_handler_t::replace)
              << "\n";
  } catch (const std::exception& error) {
    std::cerr << "ftl-ast: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
