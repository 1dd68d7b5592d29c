// The player's own settings from the window: the options dialog, the options the
// server sets and the volume keys.
#include "client/ui/main_window.hpp"

namespace corvanta {

void MainWindow::on_ambience_down() {}

void MainWindow::on_ambience_up() {}

void MainWindow::on_volume_down() {}

void MainWindow::on_volume_up() {}

}  // namespace corvanta
