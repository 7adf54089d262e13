/*
 * Works out how many descriptors a configuration needs and, on POSIX, raises the soft open-file
 * limit toward the hard one, returning a message when the limit still falls short; on Windows
 * nothing is checked.
 */
#include "FileLimit.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>

namespace hub {

long long DescriptorsNeeded(const HubConfig& c) {
  constexpr long long kReserve = 64;
  // With the defaults (2000 connections, 64 threads) this is 4000 + 256 + 128 + 4 + 64 = 4452.
  return 2LL * c.maxConnections + kMostRefusedConnections + 2LL * c.threads + kStoreLaneThreads +
         kReserve;
}

std::string RaiseFileLimit(const HubConfig& config) {
  const long long needed = DescriptorsNeeded(config);
#ifdef _WIN32
  // Windows has no such per-process limit on sockets.
  (void)needed;
  return {};
#else
  rlimit limit{};
  // A limit that cannot be read is not reported: the hub starts as if it sufficed.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  // Only a finite soft limit below the hard one can be raised; if setrlimit fails, the old limit
  // is what gets checked below.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    // An unlimited hard limit is no value for the soft one: what is needed, with room to spare.
    raised.rlim_cur = limit.rlim_max != RLIM_INFINITY
                          ? limit.rlim_max
                          : static_cast<rlim_t>(std::max<long long>(needed, 65536));
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || static_cast<long long>(limit.rlim_cur) >= needed)
    return {};
  return "max_connections = " + std::to_string(config.maxConnections) +
         " (with threads = " + std::to_string(config.threads) + ") needs up to " +
         std::to_string(needed) + " open files, but the limit of open files is " +
         std::to_string(limit.rlim_cur) + " (hard limit " +
         (limit.rlim_max == RLIM_INFINITY ? std::string("unlimited")
                                          : std::to_string(limit.rlim_max)) +
         "): raise LimitNOFILE= of the service or lower max_connections";
#endif
}

}  // namespace hub
