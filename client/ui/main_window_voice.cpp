// Voice chat of the table: joining and leaving, the microphone switch and what the
// server is told about the voice connection.
#include "client/ui/main_window.hpp"

namespace corvanta {

void MainWindow::on_voice_toggle() {}

void MainWindow::on_voice_mic_toggle() {}

}  // namespace corvanta
