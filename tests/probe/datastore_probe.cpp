// Replaces the database and key file below a folder, as mkdb --force does, and kills itself with
// SIGKILL right after the given step of the replacement:
//   datastore_probe FOLDER STEP
// When the replacement has fewer steps it ends normally and prints "done".
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "store/DataStore.h"

namespace {

int killAt = 0;

void KillAtStep(int step) {
  if (step == killAt) std::raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  killAt = std::atoi(argv[2]);
  dovecart::SetMakeDataStoreStepHook(KillAtStep);
  try {
    dovecart::MakeDataStore(argv[1], dovecart::ApiCredentials{}, true);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  std::cout << "done" << std::endl;
  return 0;
}
