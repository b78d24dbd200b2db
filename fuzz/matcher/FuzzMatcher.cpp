// Fuzz target: builds a signature list and a block of data from the input (records of 1 to
// thousands of bytes, runs of one byte, repeats, pieces and copies of earlier records under
// other names, records of byte count 0 or less; data glued from input bytes, runs and the
// records' own bytes, whole, cut or with one byte changed) and aborts when
// SignatureMatcher::FindLast and FindLastPlain disagree, or FindLastLong and the plain
// method over the long records, or LongRecordMayStartBefore answers false where a long
// record starts before the point asked about. Then the data, written to a file, is scanned in chunks of
// a size the input chooses (ScanFile, chunk boundaries and their long-record search
// included) and compared with the file-level rule stated plainly over the bytes. Last, the
// input may ask for the same comparison again through the portable kernels, without the
// anchored or the shared filter, and with thousands of generated records added to the list
// (beyond the shared pass's limit, with zero runs that need the pass at every position).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/DriveTable.h"
#include "scan/FileScan.h"
#include "scan/Matcher.h"
#include "scan/matcher/GramFilter.h"
#include "tests/support/DriveTree.h"
#include "tests/support/Signatures.h"

namespace {

std::vector<unsigned char> Take(FuzzedDataProvider& in, std::size_t n) {
    return in.ConsumeBytes<unsigned char>(n);
}

// The folder that is drive c: for the scans, and the file in it. Never destroyed: it goes with
// the process's temporary folders when the process exits.
const support::DriveTree* gTree = nullptr;
std::string FilePath() { return gTree->Host("data.exe"); }

// The file-level rule: chunk k of a file in which nothing has been found yet starts at
// k * (chunk - 50); where records of kLongRecordMin bytes or more exist, with L the longest
// (at most the chunk), each boundary after a full searched chunk is searched from L - 1
// bytes before the earlier chunk's end to L - 1 bytes into the later one for those records,
// a find there counting in the later chunk. The last record in list order of the first
// chunk that finds any names the file.
int32_t PlainFileRule(const std::vector<unsigned char>& file, std::size_t chunk,
                      const std::vector<const SignatureRecord*>& list) {
    std::vector<const SignatureRecord*> longOnes;
    std::size_t longest = 0;
    for (const SignatureRecord* r : list) {
        const bool isLong = r->byteCount > 0 && static_cast<std::size_t>(r->byteCount) >= kLongRecordMin;
        longOnes.push_back(isLong ? r : nullptr);
        if (isLong) longest = std::max(longest, static_cast<std::size_t>(r->byteCount));
    }
    const std::size_t reach = longest > 0 ? std::min(longest, chunk) - 1 : 0;
    std::size_t pos = 0, count = chunk;
    bool afterFull = false;
    while (count == chunk) {
        count = std::min(chunk, file.size() - pos);
        if (count == 0) break;
        int32_t found = FindLastPlain(list, file.data() + pos, count);
        if (afterFull && reach > 0) {
            const std::size_t from = pos + 50 - reach;
            const std::size_t to = pos + std::min(reach, count);
            found = std::max(found, FindLastPlain(longOnes, file.data() + from, to - from));
        }
        if (found >= 0) return found;
        afterFull = count == chunk;
        pos += count >= 50 ? count - 50 : count;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gTree = new support::DriveTree(support::TempTree::Access::owner);
    return 0;
}

// FindLast and FindLastLong against the plain method over `list`, on the data and on the
// suffixes that start a few bytes in; aborts on a difference.
void CompareWithPlain(const SignatureMatcher& matcher, const std::vector<const SignatureRecord*>& list,
                      const unsigned char* block, std::size_t size, const char* what) {
    std::vector<const SignatureRecord*> longList = list;
    for (auto& r : longList)
        if (r->byteCount <= 0 || static_cast<std::size_t>(r->byteCount) < kLongRecordMin) r = nullptr;
    for (std::size_t from = 0; from <= std::min<std::size_t>(size, 3); ++from) {
        const int32_t want = FindLastPlain(list, block + from, size - from);
        const int32_t got = matcher.FindLast(block + from, size - from);
        if (want != got) {
            std::fprintf(stderr, "%s: FindLast %d, plain method %d (%zu records, %zu bytes from %zu)\n", what,
                         got, want, list.size(), size - from, from);
            std::abort();
        }
        const int32_t wantLong = FindLastPlain(longList, block + from, size - from);
        const int32_t gotLong = matcher.FindLastLong(block + from, size - from);
        if (wantLong != gotLong) {
            std::fprintf(stderr, "%s: FindLastLong %d, plain method %d (%zu records, %zu bytes from %zu)\n",
                         what, gotLong, wantLong, list.size(), size - from, from);
            std::abort();
        }
    }
}

// LongRecordMayStartBefore against every long record compared at every start before `end`:
// a false answer where one stands there aborts.
void CompareLongStarts(const SignatureMatcher& matcher, const std::vector<const SignatureRecord*>& list,
                       const unsigned char* block, std::size_t size) {
    for (const std::size_t end : {std::size_t{1}, size / 3, size / 2, size > 0 ? size - 1 : 0}) {
        if (matcher.LongRecordMayStartBefore(block, size, end)) continue;
        for (const SignatureRecord* r : list) {
            if (r->byteCount <= 0 || static_cast<std::size_t>(r->byteCount) < kLongRecordMin) continue;
            const auto n = static_cast<std::size_t>(r->byteCount);
            for (std::size_t p = 0; p < end && p + n <= size; ++p) {
                if (std::memcmp(block + p, r->bytes, n) == 0) {
                    std::fprintf(
                        stderr, "LongRecordMayStartBefore false, but %s stands at %zu (end %zu, %zu bytes)\n",
                        r->name, p, end, size);
                    std::abort();
                }
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    const int count = in.ConsumeIntegralInRange<int>(0, 48);
    std::vector<std::vector<unsigned char>> sigs;
    std::vector<int32_t> counts;
    for (int i = 0; i < count; ++i) {
        std::vector<unsigned char> b;
        int32_t byteCount = -1;
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
            case 0:  // never found
                byteCount = in.ConsumeBool() ? 0 : -in.ConsumeIntegralInRange<int32_t>(1, 5);
                break;
            case 1:  // the same bytes as an earlier record
                if (!sigs.empty()) b = sigs[in.ConsumeIntegralInRange<std::size_t>(0, sigs.size() - 1)];
                break;
            case 2:  // a piece of an earlier record
                if (!sigs.empty()) {
                    const auto& s = sigs[in.ConsumeIntegralInRange<std::size_t>(0, sigs.size() - 1)];
                    if (!s.empty()) {
                        const std::size_t from = in.ConsumeIntegralInRange<std::size_t>(0, s.size() - 1);
                        const std::size_t to = in.ConsumeIntegralInRange<std::size_t>(from + 1, s.size());
                        b.assign(s.begin() + static_cast<std::ptrdiff_t>(from),
                                 s.begin() + static_cast<std::ptrdiff_t>(to));
                    }
                }
                break;
            case 3: {  // a run of one byte with a few others in it
                b.assign(in.ConsumeIntegralInRange<std::size_t>(1, 3000),
                         in.ConsumeIntegral<unsigned char>());
                for (int k = in.ConsumeIntegralInRange<int>(0, 3); k > 0; --k)
                    b[in.ConsumeIntegralInRange<std::size_t>(0, b.size() - 1)] =
                        in.ConsumeIntegral<unsigned char>();
                break;
            }
            case 4:  // long
                b = Take(in, in.ConsumeIntegralInRange<std::size_t>(65, 2500));
                break;
            default:
                b = Take(in, in.ConsumeIntegralInRange<std::size_t>(1, 64));
                break;
        }
        if (byteCount < 0 && b.empty() && i % 2 == 0) byteCount = 0;
        sigs.push_back(byteCount <= 0 ? std::vector<unsigned char>{} : b);
        if (byteCount <= 0 && !b.empty()) {
            sigs.back() = b;
            byteCount = static_cast<int32_t>(b.size());
        }
        counts.push_back(byteCount);
    }

    // The data: pieces in the order the input asks for.
    std::vector<unsigned char> data;
    const std::size_t limit = in.ConsumeIntegralInRange<std::size_t>(0, 24000);
    while (data.size() < limit && in.remaining_bytes() > 0) {
        const int what = in.ConsumeIntegralInRange<int>(0, 5);
        if (what == 0 || sigs.empty()) {
            auto r = Take(in, in.ConsumeIntegralInRange<std::size_t>(1, 256));
            data.insert(data.end(), r.begin(), r.end());
        } else if (what == 1) {
            data.insert(data.end(), in.ConsumeIntegralInRange<std::size_t>(1, 600),
                        in.ConsumeIntegral<unsigned char>());
        } else {
            auto s = sigs[in.ConsumeIntegralInRange<std::size_t>(0, sigs.size() - 1)];
            if (s.empty()) continue;
            if (what == 3) s.pop_back();
            if (what == 4) s[in.ConsumeIntegralInRange<std::size_t>(0, s.size() - 1)] ^= 0x20;
            if (what == 5 && !data.empty()) data.resize(data.size() - std::min(data.size(), s.size() / 2));
            data.insert(data.end(), s.begin(), s.end());
        }
    }

    support::SignatureSet records;
    for (std::size_t i = 0; i < sigs.size(); ++i) records.Add(sigs[i], "R" + std::to_string(i), counts[i]);
    const std::vector<const SignatureRecord*> list = records.Records();
    const SignatureMatcher matcher(records.First(), records.Count());

    // The data in a block of exactly its size, and every suffix start a few bytes in.
    std::unique_ptr<unsigned char[]> block(new unsigned char[data.empty() ? 1 : data.size()]);
    if (!data.empty()) std::memcpy(block.get(), data.data(), data.size());
    CompareWithPlain(matcher, list, block.get(), data.size(), "all paths");
    CompareLongStarts(matcher, list, block.get(), data.size());

    // The data as a file, in chunks of 51 bytes to a few thousand: boundaries fall inside
    // long records as often as around them.
    const int32_t chunk = in.ConsumeIntegralInRange<int32_t>(51, 4000);
    support::WriteFile(FilePath(), data);  // throws, and so aborts, when it cannot
    CountingControl control;
    const FileScanResult scan = ScanFile("c:\\data.exe", chunk, matcher, control, false);
    const int32_t wantFile = PlainFileRule(data, static_cast<std::size_t>(chunk), list);
    if (scan.code != FileScanResult::done || scan.record != wantFile) {
        std::fprintf(stderr, "ScanFile %d (code %d), file-level rule %d (%zu records, %zu bytes, chunk %d)\n",
                     scan.record, scan.code, wantFile, sigs.size(), data.size(), static_cast<int>(chunk));
        std::abort();
    }

    // The same list (and perhaps many more records) through other paths and kernels.
    const unsigned mode = in.ConsumeIntegral<uint8_t>();
    if (mode == 0) return 0;
    MatcherStrategies strategies;
    strategies.anchorFilter = (mode & 1) == 0;
    strategies.sharedFilter = (mode & 2) == 0;
    std::vector<std::vector<unsigned char>> moreBytes;
    std::size_t compared = data.size();
    // One input in eight adds generated records (their compile and the plain method are slow).
    if ((mode >> 3 & 7) == 7) {
        // Generated records in front of the input's own, so that theirs stay last in list
        // order: random ones of 8 to 64 bytes, and (unless the input says not) one in eight
        // zeros around none to three other bytes (all zeros: no byte to anchor at, so the pass
        // at every position serves). A few hundred to a few thousand, or more than the shared
        // pass takes.
        std::mt19937_64 rng(in.ConsumeIntegral<uint32_t>());
        const std::size_t n =
            (mode & 64) ? in.ConsumeIntegralInRange<std::size_t>(vomarel::matcher::kSharedPassMax, 24000)
                        : in.ConsumeIntegralInRange<std::size_t>(200, 3000);
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<unsigned char> b(8 + rng() % 57);
            if ((mode & 128) == 0 && rng() % 8 == 0) {
                std::fill(b.begin(), b.end(), 0);
                for (int k = static_cast<int>(rng() % 4); k > 0; --k)
                    b[rng() % b.size()] = static_cast<unsigned char>(rng());
            } else {
                for (auto& x : b) x = static_cast<unsigned char>(rng());
            }
            moreBytes.push_back(std::move(b));
        }
        compared = std::min<std::size_t>(compared, 4000);  // the plain method over them stays quick
    }
    support::SignatureSet more;
    for (std::size_t i = 0; i < moreBytes.size(); ++i) more.Add(moreBytes[i], "G" + std::to_string(i));
    for (std::size_t i = 0; i < sigs.size(); ++i) more.Add(sigs[i], "R" + std::to_string(i), counts[i]);
    const std::vector<const SignatureRecord*> all = more.Records();
    vomarel::matcher::UsePortableKernels((mode & 4) != 0);
    const SignatureMatcher other(more.First(), more.Count(), strategies);
    CompareWithPlain(other, all, block.get(), compared, "other paths");
    vomarel::matcher::UsePortableKernels(false);
    return 0;
}
