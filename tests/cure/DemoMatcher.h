// The matcher of the bundled demonstration signatures, which the cure reads each file with
// again before it treats it, and a way to plant a category's signature in a made-up file.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "samples/DemoSignatures.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"
#include "tests/cure/Bytes.h"
#include "tests/support/Demo.h"

using support::DemoMatcher;

// The first demo signature of `category`, written into `bytes` at `at`.
inline Bytes& Plant(Bytes& bytes, const std::string& category, std::size_t at) {
    for (const DemoSignature& d : DemoSignatures()) {
        if (d.name != category) continue;
        std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    }
    throw std::logic_error("no signature of " + category);
}
