#include "client/buffers/buffer_system.hpp"

namespace corvanta {

std::string BufferSystem::normalize_buffer_name(std::string_view name) {
  if (name == "chats") return "chat";
  return std::string(name);
}

void BufferSystem::create_buffer(std::string_view raw) {
  const std::string name = normalize_buffer_name(raw);
  if (buffers_.contains(name)) return;
  buffers_.emplace(name, std::vector<std::shared_ptr<const HistoryMessage>>{});
  buffer_order_.push_back(name);
  buffer_positions_[name] = 0;
}

void BufferSystem::add_item(std::string_view raw, std::string text) {
  const std::string name = normalize_buffer_name(raw);
  create_buffer(name);
  auto message = std::make_shared<const HistoryMessage>(HistoryMessage{std::move(text)});
  buffers_.find(name)->second.push_back(message);
  if (name != "all") {
    if (auto all = buffers_.find("all"); all != buffers_.end()) all->second.push_back(message);
  }
}

void BufferSystem::next_buffer() {
  if (current_buffer_index_ + 1 < buffer_order_.size()) ++current_buffer_index_;
}

void BufferSystem::previous_buffer() {
  if (current_buffer_index_ > 0) --current_buffer_index_;
}

void BufferSystem::first_buffer() { current_buffer_index_ = 0; }

void BufferSystem::last_buffer() { current_buffer_index_ = buffer_order_.empty() ? 0 : buffer_order_.size() - 1; }

std::string BufferSystem::get_current_buffer_name() const {
  if (current_buffer_index_ >= buffer_order_.size()) return {};
  return buffer_order_[current_buffer_index_];
}

void BufferSystem::move_in_buffer(std::string_view direction) {
  const std::string name = get_current_buffer_name();
  if (name.empty()) return;
  const std::size_t n = buffers_.find(name)->second.size();
  std::size_t& p = buffer_positions_[name];
  if (direction == "older") {
    if (n > 0 && p < n - 1) ++p;
  } else if (direction == "newer") {
    if (p > 0) --p;
  } else if (direction == "oldest") {
    if (n > 0) p = n - 1;
  } else if (direction == "newest") {
    p = 0;
  }
}

std::shared_ptr<const HistoryMessage> BufferSystem::get_current_item() const {
  const std::string name = get_current_buffer_name();
  if (name.empty()) return nullptr;
  const auto& items = buffers_.find(name)->second;
  const auto position = buffer_positions_.find(name);
  const std::size_t p = position == buffer_positions_.end() ? 0 : position->second;
  if (items.empty() || p >= items.size()) return nullptr;
  return items[items.size() - 1 - p];
}

BufferInfo BufferSystem::get_buffer_info() const {
  const std::string name = get_current_buffer_name();
  if (name.empty()) return {};
  const auto position = buffer_positions_.find(name);
  return {name, buffers_.find(name)->second.size(), position == buffer_positions_.end() ? 0 : position->second};
}

const std::vector<std::shared_ptr<const HistoryMessage>>& BufferSystem::messages(std::string_view raw) const {
  static const std::vector<std::shared_ptr<const HistoryMessage>> none;
  const auto found = buffers_.find(normalize_buffer_name(raw));
  return found == buffers_.end() ? none : found->second;
}

void BufferSystem::toggle_mute(std::string_view raw) {
  const std::string name = normalize_buffer_name(raw);
  if (!muted_buffers_.erase(name)) muted_buffers_.insert(name);
}

void BufferSystem::mute(std::string_view raw) { muted_buffers_.insert(normalize_buffer_name(raw)); }

bool BufferSystem::is_muted(std::string_view raw) const { return muted_buffers_.contains(normalize_buffer_name(raw)); }

bool BufferSystem::is_effectively_muted(std::string_view raw) const { return is_muted("all") || is_muted(raw); }

bool BufferSystem::should_show_message(std::string_view viewed, std::string_view message_buffer) {
  return viewed == "all" || normalize_buffer_name(viewed) == normalize_buffer_name(message_buffer);
}

HistoryDecision BufferSystem::history_decision(std::string_view message_buffer, bool speak_flag) const {
  const bool muted = is_effectively_muted(message_buffer);
  const std::string viewed = get_current_buffer_name();
  HistoryDecision decision;
  decision.show = !muted && !is_muted(viewed) && should_show_message(viewed, message_buffer);
  decision.speak = speak_flag && !muted;
  return decision;
}

void BufferSystem::clear_buffer(std::string_view raw) {
  const std::string name = normalize_buffer_name(raw);
  if (auto found = buffers_.find(name); found != buffers_.end()) {
    found->second.clear();
    buffer_positions_[name] = 0;
  }
}

void BufferSystem::clear_all_buffers() {
  for (auto& [name, items] : buffers_) {
    items.clear();
    buffer_positions_[name] = 0;
  }
}

}  // namespace corvanta
