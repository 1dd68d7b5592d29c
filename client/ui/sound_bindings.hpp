#pragma once
// Short audio cues for a window's standard controls: a click when the focus moves, a
// press sound for buttons, on and off sounds for check boxes and check-list items, a
// move sound for lists and drop-down choices. The cues play through the window's
// audio engine on the bus "ui" (SoundManager::play_ui_cue), so fast key repeat never
// stacks more than two of one asset.
//
// A window holds one SoundBindings next to its controls (it outlives them) and calls
// bind_sounds once they exist; a window that rebuilds part of its controls calls it
// again: a control already bound is not bound twice. Every handler lets the event go
// on to the control's own handling.
//
// Which controls are reached: bind_sfx_to_area binds every direct child of the root
// and enters a child that is a panel when there is no depth limit or the level is
// below the limit (a negative limit behaves like 0). Only panels are entered; the
// pages of a tabbed control are reached by binding each page as its own area.
// Thread: user-interface thread.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class wxChildFocusEvent;
class wxCommandEvent;
class wxWindow;
class wxWindowDestroyEvent;

namespace corvanta::audio {
class SoundManager;
class Stream;
}  // namespace corvanta::audio

namespace corvanta::ui {

class SoundBindings {
 public:
  // `window` is the window whose controls get cues; `engine` may be null (the cues
  // then play nothing) and must outlive this object.
  SoundBindings(wxWindow* window, audio::SoundManager* engine);
  ~SoundBindings();
  SoundBindings(const SoundBindings&) = delete;
  SoundBindings& operator=(const SoundBindings&) = delete;

  // The engine the cues play through from now on.
  void set_sound_manager(audio::SoundManager* engine) { engine_ = engine; }
  // The engine the cues play through; a box the window opens plays its cues there too.
  audio::SoundManager* sound_manager() const { return engine_; }

  // Focus cues on or off for the window, then the command cues of its controls.
  // Without a depth limit every panel below the window is entered.
  void bind_sounds(bool focus_sounds = false, std::optional<int> depth_limit = std::nullopt);
  // Focus cues on for the window, and the command cues of exactly these controls: for
  // a dialog that lists the controls a player moves through.
  void bind_listed_sounds(const std::vector<wxWindow*>& controls);

  // Plays a cue of the table; null when the cue is unknown, there is no engine or
  // the engine started nothing.
  std::shared_ptr<audio::Stream> play_sfx(const std::string& cue);

  void toggle_focus_sfx(bool on, wxWindow* control = nullptr);
  void bind_sfx_to_area(wxWindow* root, std::optional<int> depth_limit = 0, int level = 0);

 private:
  void bind_sfx_to_control(wxWindow* control, bool focus_sounds = false);
  void unbind_sfx_from_control(wxWindow* control, bool focus_sounds = false);
  void unbind_sfx_from_area(wxWindow* root, std::optional<int> depth_limit = 0, int level = 0);
  template <typename Visit>
  void visit_area(wxWindow* root, std::optional<int> depth_limit, int level, const Visit& visit);
  void on_focus_sfx(wxChildFocusEvent& event);
  void on_button_sfx(wxCommandEvent& event);
  void on_checkbox_sfx(wxCommandEvent& event);
  void on_listbox_sfx(wxCommandEvent& event);
  void on_checklistbox_sfx(wxCommandEvent& event);
  void on_choice_sfx(wxCommandEvent& event);
  void on_destroyed(wxWindowDestroyEvent& event);
  void play_checkbox_cue(wxWindow* control, std::optional<int> state);
  void play_checklist_cue(wxWindow* control, std::optional<int> index);
  void forget(wxWindow* control);

  wxWindow* window_;
  audio::SoundManager* engine_;
  std::set<wxWindow*> bound_;        // controls with command cues
  std::set<wxWindow*> focus_bound_;  // windows with focus cues
};

}  // namespace corvanta::ui
