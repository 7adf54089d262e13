#pragma once

namespace dovecart {

class Workbench;

// "在线升级(&U)": after the question the main program ends and the Update program of the
// program folder starts, so that it can replace the main program's file.
void InstallUpdateCommand(Workbench& workbench);

}  // namespace dovecart
