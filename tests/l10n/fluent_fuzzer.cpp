// Any bytes as a Fluent resource: parsing and formatting every message and
// attribute must neither crash nor throw.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "client/l10n/fluent_bundle.hpp"
#include "client/l10n/fluent_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fluent = corvanta::fluent;
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto resource = std::make_shared<const fluent::Resource>(fluent::parse_resource(source));

  fluent::Bundle bundle({"es", "en"});
  bundle.add_resource(resource);
  const corvanta::FluentArgs args{{"n", 3}, {"name", "Ann"}, {"x", 1.5}};
  for (const auto& entry : resource->body) {
    const auto* message = std::get_if<fluent::Message>(&entry);
    if (!message) continue;
    std::vector<fluent::FluentError> errors;
    if (message->value) (void)bundle.format_pattern(*message->value, args, errors);
    for (const auto& attribute : message->attributes) (void)bundle.format_pattern(attribute.value, args, errors);
  }
  return 0;
}
