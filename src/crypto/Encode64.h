#pragma once

// Encode64 is an encoding and lives in common/; this name stays for the code that uses it.
#include "common/Encode64.h"
