// Fuzz target: builds a signature list and a block of data from the input (records of 1 to
// thousands of bytes, runs of one byte, repeats, pieces and copies of earlier records under
// other names, records of byte count 0 or less; data glued from input bytes, runs and the
// records' own bytes, whole, cut or with one byte changed) and aborts when
// SignatureMatcher::FindLast and FindLastPlain disagree.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "scan/Matcher.h"

namespace {

std::vector<unsigned char> Take(FuzzedDataProvider& in, std::size_t n) { return in.ConsumeBytes<unsigned char>(n); }

}  // namespace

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
                        b.assign(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to));
                    }
                }
                break;
            case 3: {  // a run of one byte with a few others in it
                b.assign(in.ConsumeIntegralInRange<std::size_t>(1, 3000), in.ConsumeIntegral<unsigned char>());
                for (int k = in.ConsumeIntegralInRange<int>(0, 3); k > 0; --k)
                    b[in.ConsumeIntegralInRange<std::size_t>(0, b.size() - 1)] = in.ConsumeIntegral<unsigned char>();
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
            data.insert(data.end(), in.ConsumeIntegralInRange<std::size_t>(1, 600), in.ConsumeIntegral<unsigned char>());
        } else {
            auto s = sigs[in.ConsumeIntegralInRange<std::size_t>(0, sigs.size() - 1)];
            if (s.empty()) continue;
            if (what == 3) s.pop_back();
            if (what == 4) s[in.ConsumeIntegralInRange<std::size_t>(0, s.size() - 1)] ^= 0x20;
            if (what == 5 && !data.empty()) data.resize(data.size() - std::min(data.size(), s.size() / 2));
            data.insert(data.end(), s.begin(), s.end());
        }
    }

    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    std::vector<SignatureRecord> records(sigs.size());
    std::vector<const SignatureRecord*> list;
    for (std::size_t i = 0; i < sigs.size(); ++i) {
        SignatureRecord& r = records[i];
        std::memset(&r, 0, sizeof r);
        std::snprintf(r.name, sizeof r.name, "R%zu", i);
        r.byteCount = counts[i];
        if (counts[i] > 0) {
            blocks.push_back(std::make_unique<unsigned char[]>(sigs[i].size()));
            std::memcpy(blocks.back().get(), sigs[i].data(), sigs[i].size());
            r.bytes = blocks.back().get();
        }
        r.next = i + 1 < sigs.size() ? &records[i + 1] : nullptr;
        list.push_back(&r);
    }
    const SignatureMatcher matcher(records.empty() ? nullptr : records.data(), static_cast<int32_t>(records.size()));

    // The data in a block of exactly its size, and every suffix start a few bytes in.
    std::unique_ptr<unsigned char[]> block(new unsigned char[data.empty() ? 1 : data.size()]);
    if (!data.empty()) std::memcpy(block.get(), data.data(), data.size());
    for (std::size_t from = 0; from <= std::min<std::size_t>(data.size(), 3); ++from) {
        const int32_t want = FindLastPlain(list, block.get() + from, data.size() - from);
        const int32_t got = matcher.FindLast(block.get() + from, data.size() - from);
        if (want != got) {
            std::fprintf(stderr, "FindLast %d, plain method %d (%zu records, %zu bytes from %zu)\n", got, want,
                         sigs.size(), data.size() - from, from);
            std::abort();
        }
    }
    return 0;
}
