// The matcher of the bundled demonstration signatures, which the cure reads each file with
// again before it treats it, and a way to plant a category's signature in a made-up file.
#pragma once

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "samples/DemoSignatures.h"
#include "scan/Matcher.h"
#include "signatures/SignatureList.h"
#include "tests/cure/Bytes.h"

inline const SignatureMatcher& DemoMatcher() {
    static const SignatureMatcher* matcher = [] {
        auto* records = new std::vector<SignatureRecord>();
        for (const DemoSignature& d : DemoSignatures()) {
            SignatureRecord r{};
            std::strncpy(r.name, d.name.c_str(), sizeof r.name - 1);
            r.byteCount = static_cast<int32_t>(d.bytes.size());
            r.bytes = const_cast<unsigned char*>(d.bytes.data());
            records->push_back(r);
        }
        for (std::size_t i = 0; i + 1 < records->size(); ++i) (*records)[i].next = &(*records)[i + 1];
        return new SignatureMatcher(records->data(), static_cast<int32_t>(records->size()));
    }();
    return *matcher;
}

// The first demo signature of `category`, written into `bytes` at `at`.
inline Bytes& Plant(Bytes& bytes, const std::string& category, std::size_t at) {
    for (const DemoSignature& d : DemoSignatures()) {
        if (d.name != category) continue;
        std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    }
    throw std::logic_error("no signature of " + category);
}
