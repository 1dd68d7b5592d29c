#include "client/ui/wx_ui_dispatcher.hpp"

#include "client/core/log.hpp"

#include <wx/app.h>

#include <exception>
#include <utility>

namespace corvanta::ui {

void WxUiDispatcher::post(std::function<void()> task) {
  wxAppConsole* app = wxAppConsole::GetInstance();
  if (app == nullptr || !task) return;
  app->CallAfter([task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& error) {
      log::error("corvanta", std::string("Error in a posted task: ") + error.what());
    } catch (...) {
      log::error("corvanta", "Error in a posted task");
    }
  });
}

}  // namespace corvanta::ui
