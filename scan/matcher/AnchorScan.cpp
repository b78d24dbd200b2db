// The scan of the byte-anchored filter: candidate positions are found (32 at a time with
// AVX2: scan/matcher/x86/AnchorScanAvx2.cpp), the grams registered around each go through the Bloom filter, and the ones that pass
// are looked up in the gram table in batches.
#include "scan/matcher/AnchorScan.h"

#include <algorithm>
#include <cstring>

#include "scan/matcher/ScanLanes.h"

namespace vomarel::matcher {
namespace {

using lanes::AnchorProbe;

int32_t AnchorScanPortable(const AnchorTables& t, const unsigned char* data, std::size_t size, int32_t best,
                           int32_t top) {
    std::size_t pos[kLookUpBatch];
    return lanes::AnchorTail(t, data, size, 0, pos, 0, best, top);
}

}  // namespace

namespace lanes {

int32_t AnchorTail(const AnchorTables& t, const unsigned char* data, std::size_t size, std::size_t p,
                   std::size_t* pos, std::size_t n, int32_t best, int32_t top) {
    for (; p < size; ++p) {
        AnchorProbe(t, data, size, p, pos, n);
        if (n + kAnchorGram > kLookUpBatch) {
            best = LookUpGrams(t.grams, data, size, pos, n, best);
            n = 0;
            if (best == top) return best;
        }
    }
    if (n > 0) best = LookUpGrams(t.grams, data, size, pos, n, best);
    return best;
}

}  // namespace lanes

int32_t AnchorScan(const AnchorTables& t, const unsigned char* data, std::size_t size, int32_t best,
                   int32_t top) {
    if (t.Empty() || size < kAnchorGram) return best;
#if VOMAREL_AVX2_KERNELS
    if (lanes::UseAvx2()) return lanes::AnchorScanAvx2(t, data, size, best, top);
#endif
    return AnchorScanPortable(t, data, size, best, top);
}

}  // namespace vomarel::matcher
