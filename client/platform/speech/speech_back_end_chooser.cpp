#include "client/platform/speech/speech_back_end_chooser.hpp"

#include "client/core/log.hpp"

#include <exception>
#include <utility>

namespace corvanta {
namespace {

// A back end that throws is treated as one that failed: speech never ends the worker.
template <class Call>
bool succeeded(Call&& call, std::string& why) {
  try {
    return call();
  } catch (const std::exception& error) {
    why = error.what();
  } catch (...) {
    why = "unknown error";
  }
  return false;
}

}  // namespace

struct SpeechBackEndChooser::Slot {
  SpeechBackEndCandidate candidate;
  std::unique_ptr<SpeechBackEnd> back_end;
  bool missing = false;  // could not be made: not installed here
  bool failure_logged = false;
  bool choice_logged = false;
};

SpeechBackEndChooser::SpeechBackEndChooser(std::vector<SpeechBackEndCandidate> candidates,
                                           SpeechBackEndChooserOptions options)
    : options_(std::move(options)) {
  for (auto& candidate : candidates) slots_.push_back(Slot{std::move(candidate), nullptr});
}

SpeechBackEndChooser::~SpeechBackEndChooser() = default;

std::string SpeechBackEndChooser::current_name() const {
  return current_ == none ? std::string() : slots_[current_].candidate.name;
}

void SpeechBackEndChooser::speak(std::string_view text, bool interrupt) {
  look_again_when_due();
  while (current_ != none) {
    const std::size_t speaking = current_;
    SpeechBackEnd& back_end = *slots_[speaking].back_end;
    std::string why;
    if (succeeded([&] { return back_end.speak(text, interrupt, why); }, why)) return;
    fail(speaking, why);
    switch_to(first_present(speaking + 1, slots_.size()));
  }
}

void SpeechBackEndChooser::stop() {
  if (current_ == none) return;
  SpeechBackEnd& back_end = *slots_[current_].back_end;
  std::string why;
  if (!succeeded([&] { return back_end.stop(why); }, why)) fail(current_, why);
}

void SpeechBackEndChooser::look_again_when_due() {
  if (current_ != none && current_ <= best_possible()) return;
  const auto now = options_.now();
  if (looked_ && now < next_look_) return;
  looked_ = true;
  next_look_ = now + options_.look_again_after;
  const std::size_t found = first_present(0, current_ == none ? slots_.size() : current_);
  if (found != none) switch_to(found);
}

std::size_t SpeechBackEndChooser::first_present(std::size_t first, std::size_t end) {
  for (std::size_t index = first; index < end; ++index) {
    Slot& slot = slots_[index];
    if (slot.missing) continue;
    if (!slot.back_end) {
      std::string why;
      try {
        slot.back_end = slot.candidate.make(why);
      } catch (const std::exception& error) {
        why = error.what();
      }
      if (!slot.back_end) {
        slot.missing = true;
        log::info("corvanta", "Speech through " + slot.candidate.name + " is not available: " + why);
        continue;
      }
    }
    SpeechBackEnd& back_end = *slot.back_end;
    std::string ignored;
    if (succeeded([&] { return back_end.present(); }, ignored)) return index;
  }
  return none;
}

void SpeechBackEndChooser::switch_to(std::size_t index) {
  if (index == current_) return;
  if (current_ != none) {
    // Two voices at once would talk over each other; the one given up falls silent.
    SpeechBackEnd& old = *slots_[current_].back_end;
    std::string ignored;
    succeeded([&] { return old.stop(ignored); }, ignored);
  }
  current_ = index;
  if (index == none) return;
  Slot& slot = slots_[index];
  if (!slot.choice_logged) {
    slot.choice_logged = true;
    log::info("corvanta", "Speech goes to " + slot.candidate.name);
  }
}

void SpeechBackEndChooser::fail(std::size_t index, std::string_view why) {
  Slot& slot = slots_[index];
  slot.back_end.reset();
  if (!slot.failure_logged) {
    slot.failure_logged = true;
    log::warning("corvanta", "Speech through " + slot.candidate.name + " failed (" + std::string(why) +
                                 "); trying the next way to speak.");
  }
  if (current_ == index) current_ = none;
  // Made afresh at the next look, not for every line meanwhile.
  looked_ = true;
  next_look_ = options_.now() + options_.look_again_after;
}

std::size_t SpeechBackEndChooser::best_possible() const {
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    if (!slots_[index].missing) return index;
  }
  return none;
}

}  // namespace corvanta
