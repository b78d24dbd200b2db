#include "scan/TheSignatureMatcher.h"

#include <atomic>

namespace {

// The matchers are never freed: a scan thread may still be reading the current one while
// the process ends.
std::atomic<const SignatureMatcher*>& Current()
{
    static std::atomic<const SignatureMatcher*> current{new SignatureMatcher(nullptr, 0)};
    return current;
}

}  // namespace

void CompileTheSignatureMatcher()
{
    Current().store(new SignatureMatcher(TheSignatureList()), std::memory_order_release);
}

const SignatureMatcher& TheSignatureMatcher()
{
    return *Current().load(std::memory_order_acquire);
}
