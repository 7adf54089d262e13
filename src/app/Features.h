#pragma once

namespace dovecart {

class Workbench;

// Makes every feature of a new main window and connects them: each connects its commands,
// enables them and adds its set-up steps.
void InstallFeatures(Workbench& workbench);

}  // namespace dovecart
