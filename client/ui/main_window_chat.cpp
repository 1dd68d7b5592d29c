// MainWindow: the chat input. Enter sends the line as local chat, or runs it as a
// slash command (client/commands) with the window as the commands' target. The line
// reaches the history only when the server sends it back as chat.
#include "client/ui/main_window.hpp"

#include "client/commands/slash_commands.hpp"

#include <wx/textctrl.h>

namespace corvanta {

void MainWindow::on_chat_enter() {
  // A line of white space stays, so the player can see what they typed.
  if (commands::on_chat_enter(*this, chat_input->GetValue().utf8_string())) chat_input->Clear();
}

void MainWindow::send_chat_message(const std::string& text) { commands::send_chat_message(*this, text); }

}  // namespace corvanta
