// The bundled demonstration signatures (demo/sign.dat) and the samples the generator plants
// them in, for tests and benchmarks that cure or scan samples. Whoever includes it links
// vomarel_samples and vomarel_engine.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "samples/DemoSignatures.h"
#include "samples/Samples.h"
#include "scan/Matcher.h"
#include "tests/support/Signatures.h"

namespace support {

// The demonstration signatures as a list to build with.
inline std::vector<Signature> DemoSignatureList() {
    std::vector<Signature> list;
    for (const DemoSignature& d : DemoSignatures()) list.push_back({d.name, d.bytes});
    return list;
}

// Their matcher, built once.
inline const SignatureMatcher& DemoMatcher() {
    // Never destroyed: a test's threads may still read it while the process exits.
    static const SignatureSet* set = new SignatureSet(DemoSignatureList());
    static const SignatureMatcher* matcher = new SignatureMatcher(set->First(), set->Count());
    return *matcher;
}

// The sample of a cure category.
inline const Sample& SampleOf(const std::string& category) {
    for (const Sample& s : Samples()) {
        if (s.category == category) return s;
    }
    throw std::logic_error("no sample of " + category);
}

}  // namespace support
