#pragma once

#include <QString>

namespace dovecart {

class Workbench;

// What "在线升级(&U)" shows when the program was installed from a package.
extern const QString kPackagedUpdateText;

// "在线升级(&U)": after the question the main program ends and the Update program of the
// program folder starts, so that it can replace the main program's file. An installed package
// says instead that the system's software updates bring new releases from the maker's repository,
// which the package adds as a source (kPackagedUpdateText).
void InstallUpdateCommand(Workbench& workbench);

}  // namespace dovecart
