#include "scan/TheSignatureMatcher.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// The matchers are never freed: a scan thread may still be reading the current one while
// the process ends.
std::atomic<const SignatureMatcher*>& Current() {
    static std::atomic<const SignatureMatcher*> current{new SignatureMatcher(nullptr, 0)};
    return current;
}

}  // namespace

void CompileTheSignatureMatcher() {
    // On every core, before the call returns: the dialog scans only once it is done.
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    Current().store(new SignatureMatcher(TheSignatureList(), MatcherBuild{threads, false}),
                    std::memory_order_release);
}

const SignatureMatcher& TheSignatureMatcher() { return *Current().load(std::memory_order_acquire); }
