// Fuzz target: the reader of a matcher's tables on streams changed by the input. A few lists
// (every kind of table among them) are compiled once and written; the input chooses a list,
// a set of byte changes to its stream (offset and new value), a length to cut it to, and
// whether the header's body length and checksum are fixed up afterwards, so that the
// structural checks are what meet most changes. A stream that is read back must be safe to
// search: FindLast, FindLastLong and LongRecordMayStartBefore run on data glued from the
// records' own bytes and the input (the address sanitizer watches every read).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scan/Matcher.h"
#include "scan/MatcherTables.h"
#include "tests/support/Signatures.h"

namespace {

using Stream = std::vector<unsigned char>;

std::vector<unsigned char> Random(std::mt19937_64& rng, std::size_t n) {
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

struct Compiled {
    support::SignatureSet list;
    Stream stream;
    std::vector<unsigned char> data;  // the records' bytes among random ones
};

std::unique_ptr<Compiled> Make(support::SignatureSet list) {
    auto c = std::make_unique<Compiled>();
    c->list = std::move(list);
    const SignatureMatcher m(c->list.First(), c->list.Count());
    c->stream = WriteMatcherTables(m, TablesKeyOf(c->list.First(), c->list.Count(), MatcherStrategies{}));
    std::mt19937_64 rng(5);
    for (const SignatureRecord* r : c->list.Records()) {
        const auto filler = Random(rng, static_cast<std::size_t>(rng() % 16));
        c->data.insert(c->data.end(), filler.begin(), filler.end());
        if (r->byteCount > 0) c->data.insert(c->data.end(), r->bytes, r->bytes + r->byteCount);
    }
    return c;
}

const std::vector<std::unique_ptr<Compiled>>& Lists() {
    static const std::vector<std::unique_ptr<Compiled>> lists = [] {
        std::vector<std::unique_ptr<Compiled>> v;
        std::mt19937_64 rng(2024);
        // One-byte, pair, mid and long records in a shared filter, long records of their own
        // matcher, records far longer than the prefixes.
        support::SignatureSet mixed;
        const std::size_t lengths[] = {1, 2, 3, 7, 8, 10, 11, 20, 52, 300, 2100, 2500};
        int i = 0;
        for (int round = 0; round < 3; ++round)
            for (std::size_t n : lengths) mixed.Add(Random(rng, n), "S" + std::to_string(i++));
        v.push_back(Make(std::move(mixed)));
        // Zeros around one other byte: the anchored filter.
        support::SignatureSet weak;
        for (int k = 0; k < 200; ++k) {
            std::vector<unsigned char> b(8 + static_cast<std::size_t>(rng() % 40), 0);
            b[static_cast<std::size_t>(rng() % b.size())] = static_cast<unsigned char>(1 + rng() % 255);
            weak.Add(b, "W" + std::to_string(k));
        }
        v.push_back(Make(std::move(weak)));
        // Without the shared filter: long and mid tables of their own.
        support::SignatureSet plain;
        for (int k = 0; k < 40; ++k)
            plain.Add(Random(rng, 8 + static_cast<std::size_t>(rng() % 30)), "P" + std::to_string(k));
        v.push_back(Make(std::move(plain)));
        return v;
    }();
    return lists;
}

void PutLe(Stream& s, std::size_t at, uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) s[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider in(bytes, size);
    const auto& lists = Lists();
    const Compiled& c = *lists[in.ConsumeIntegralInRange<std::size_t>(0, lists.size() - 1)];
    Stream s = c.stream;
    using namespace matcher_tables;
    const bool header = in.ConsumeBool();  // changes may reach the header too
    const bool fixUp = in.ConsumeBool();
    const std::size_t from = header ? 0 : kHeaderBytes;
    const int changes = in.ConsumeIntegralInRange<int>(0, 8);
    for (int k = 0; k < changes && s.size() > from; ++k) {
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(from, s.size() - 1);
        s[at] = in.ConsumeIntegral<uint8_t>();
    }
    if (in.ConsumeBool()) s.resize(in.ConsumeIntegralInRange<std::size_t>(0, s.size() + 64), 0);
    if (fixUp && s.size() >= kHeaderBytes) {
        PutLe(s, kBodyBytesAt, s.size() - kHeaderBytes);
        PutLe(s, kChecksumAt, BodyChecksum(s.data() + kHeaderBytes, s.size() - kHeaderBytes));
    }
    const auto m = ReadMatcherTables(c.list.First(), c.list.Count(), MatcherStrategies{}, s.data(), s.size());
    if (!m) return 0;
    std::vector<unsigned char> data = c.data;
    const std::vector<unsigned char> rest = in.ConsumeRemainingBytes<unsigned char>();
    data.insert(data.end(), rest.begin(), rest.end());
    // In a block of exactly its size, so that a read past its end is caught.
    const std::unique_ptr<unsigned char[]> block(new unsigned char[data.size()]);
    std::copy(data.begin(), data.end(), block.get());
    m->FindLast(block.get(), data.size());
    m->FindLastLong(block.get(), data.size());
    m->LongRecordMayStartBefore(block.get(), data.size(), data.size() / 3);
    (void)m->Plan();
    (void)m->TablesDigest();
    return 0;
}
