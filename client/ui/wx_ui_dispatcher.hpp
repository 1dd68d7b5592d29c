#pragma once
// The application's UiDispatcher: posts tasks to the wxWidgets event loop with
// CallAfter. A task that throws is logged and goes no further.
// Thread: post from any thread; tasks run on the user-interface thread.

#include "client/core/ui_dispatcher.hpp"

namespace corvanta::ui {

class WxUiDispatcher final : public UiDispatcher {
 public:
  void post(std::function<void()> task) override;
};

}  // namespace corvanta::ui
