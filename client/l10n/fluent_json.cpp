#include "client/l10n/fluent_json.hpp"

namespace corvanta::fluent {
namespace {

Json node(const char* type) {
  Json object = Json::object();
  object["type"] = type;
  return object;
}

Json to_json(const Identifier& id) {
  Json object = node("Identifier");
  object["name"] = id.name;
  return object;
}

Json optional_identifier(const std::optional<Identifier>& id) { return id ? to_json(*id) : Json(nullptr); }

// Literals put "value" first, as the reference data does.
Json literal(const char* type, const std::string& value) {
  Json object = Json::object();
  object["value"] = value;
  object["type"] = type;
  return object;
}
Json to_json(const StringLiteral& literal_node) { return literal("StringLiteral", literal_node.value); }
Json to_json(const NumberLiteral& literal_node) { return literal("NumberLiteral", literal_node.value); }

Json to_json(const Expression& expression);
Json to_json(const Pattern& pattern);

Json to_json(const CallArguments& arguments) {
  Json object = node("CallArguments");
  Json positional = Json::array();
  for (const auto& argument : arguments.positional) positional.push_back(to_json(argument));
  Json named = Json::array();
  for (const auto& argument : arguments.named) {
    Json item = node("NamedArgument");
    item["name"] = to_json(argument.name);
    item["value"] = std::visit([](const auto& value) { return to_json(value); }, argument.value);
    named.push_back(std::move(item));
  }
  object["positional"] = std::move(positional);
  object["named"] = std::move(named);
  return object;
}

struct ExpressionJson {
  Json operator()(const StringLiteral& value) const { return to_json(value); }
  Json operator()(const NumberLiteral& value) const { return to_json(value); }
  Json operator()(const MessageReference& value) const {
    Json object = node("MessageReference");
    object["id"] = to_json(value.id);
    object["attribute"] = optional_identifier(value.attribute);
    return object;
  }
  Json operator()(const TermReference& value) const {
    Json object = node("TermReference");
    object["id"] = to_json(value.id);
    object["attribute"] = optional_identifier(value.attribute);
    object["arguments"] = value.arguments ? to_json(*value.arguments) : Json(nullptr);
    return object;
  }
  Json operator()(const VariableReference& value) const {
    Json object = node("VariableReference");
    object["id"] = to_json(value.id);
    return object;
  }
  Json operator()(const FunctionReference& value) const {
    Json object = node("FunctionReference");
    object["id"] = to_json(value.id);
    object["arguments"] = to_json(value.arguments);
    return object;
  }
  Json operator()(const SelectExpression& value) const {
    Json object = node("SelectExpression");
    object["selector"] = to_json(*value.selector);
    Json variants = Json::array();
    for (const auto& variant : value.variants) {
      Json item = node("Variant");
      item["key"] = std::visit([](const auto& key) { return to_json(key); }, variant.key);
      item["value"] = to_json(variant.value);
      item["default"] = variant.is_default;
      variants.push_back(std::move(item));
    }
    object["variants"] = std::move(variants);
    return object;
  }
  Json operator()(const Placeable& value) const {
    Json object = node("Placeable");
    object["expression"] = to_json(*value.expression);
    return object;
  }
};

Json to_json(const Expression& expression) { return std::visit(ExpressionJson{}, expression.node); }

Json to_json(const Pattern& pattern) {
  Json object = node("Pattern");
  Json elements = Json::array();
  for (const auto& element : pattern.elements) {
    if (const auto* text = std::get_if<TextElement>(&element)) {
      Json item = node("TextElement");
      item["value"] = text->value;
      elements.push_back(std::move(item));
    } else {
      elements.push_back(ExpressionJson{}(std::get<Placeable>(element)));
    }
  }
  object["elements"] = std::move(elements);
  return object;
}

Json to_json(const Comment& comment) {
  Json object = node(comment.level == Comment::Level::resource ? "ResourceComment"
                     : comment.level == Comment::Level::group  ? "GroupComment"
                                                               : "Comment");
  object["content"] = comment.content;
  return object;
}

Json attributes_json(const std::vector<Attribute>& attributes) {
  Json list = Json::array();
  for (const auto& attribute : attributes) {
    Json item = node("Attribute");
    item["id"] = to_json(attribute.id);
    item["value"] = to_json(attribute.value);
    list.push_back(std::move(item));
  }
  return list;
}

struct EntryJson {
  Json operator()(const Message& message) const {
    Json object = node("Message");
    object["id"] = to_json(message.id);
    object["value"] = message.value ? to_json(*message.value) : Json(nullptr);
    object["attributes"] = attributes_json(message.attributes);
    object["comment"] = message.comment ? to_json(*message.comment) : Json(nullptr);
    return object;
  }
  Json operator()(const Term& term) const {
    Json object = node("Term");
    object["id"] = to_json(term.id);
    object["value"] = to_json(term.value);
    object["attributes"] = attributes_json(term.attributes);
    object["comment"] = term.comment ? to_json(*term.comment) : Json(nullptr);
    return object;
  }
  Json operator()(const Comment& comment) const { return to_json(comment); }
  Json operator()(const Junk& junk) const {
    Json object = node("Junk");
    object["annotations"] = Json::array();
    for (const auto& annotation : junk.annotations) object["annotations"].push_back(annotation);
    object["content"] = junk.content;
    return object;
  }
};

}  // namespace

Json to_json(const Resource& resource) {
  Json object = node("Resource");
  Json body = Json::array();
  for (const auto& entry : resource.body) body.push_back(std::visit(EntryJson{}, entry));
  object["body"] = std::move(body);
  return object;
}

}  // namespace corvanta::fluent
