#pragma once

#include <string>

#include "Config.h"

namespace hub {

// The most descriptors the hub holds at once with this configuration: every open connection one
// and a release download a second (its file), the refused connections under way, a gateway
// connection per API worker, the counter store's connections, and a reserve for the listening
// socket, the log, the counter files and the I/O machinery.
long long DescriptorsNeeded(const HubConfig& config);

// Raises the process's limit of open files as far as the hard limit lets it (a service manager
// commonly starts services at 1024) and checks that it holds DescriptorsNeeded; what is wrong
// when it does not, empty when it does.
std::string RaiseFileLimit(const HubConfig& config);

}  // namespace hub
