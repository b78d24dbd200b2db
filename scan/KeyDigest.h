// The digest of a matcher's tables' key (scan/MatcherTables.h): the platform's SHA-256.
#pragma once

#include "platform/Sha256.h"

using KeyDigest = Sha256;
