#pragma once

namespace dovecart {

class TfrmMain;

// Attaches every feature to a new main window: each connects its commands, enables them and
// adds its set-up steps. One line per feature in Features.cpp.
void InstallFeatures(TfrmMain& window);

}  // namespace dovecart
