// The matcher of the bundled demonstration signatures (demo/sign.dat), built once from the
// records the sample generator plants, for tests and benchmarks that cure or scan samples.
// Whoever includes it links vomarel_samples and vomarel_engine.
#pragma once

#include "samples/DemoSignatures.h"
#include "scan/Matcher.h"
#include "tests/support/Signatures.h"

namespace support {

// The demonstration signatures as a list to build with.
inline std::vector<Signature> DemoSignatureList() {
    std::vector<Signature> list;
    for (const DemoSignature& d : DemoSignatures()) list.push_back({d.name, d.bytes});
    return list;
}

inline const SignatureMatcher& DemoMatcher() {
    // Never destroyed: a test's threads may still read it while the process exits.
    static const SignatureSet* set = new SignatureSet(DemoSignatureList());
    static const SignatureMatcher* matcher = new SignatureMatcher(set->First(), set->Count());
    return *matcher;
}

}  // namespace support
