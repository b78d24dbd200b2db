// The signature matcher and the plain method it must agree with.
#include "scan/Matcher.h"

#include <cstring>

namespace {

bool StandsAt(const SignatureRecord& r, const unsigned char* data, std::size_t size) {
    if (r.byteCount <= 0 || r.bytes == nullptr) return false;
    const std::size_t n = static_cast<std::size_t>(r.byteCount);
    if (n > size) return false;
    // Every start position in turn; memchr only skips the positions whose first byte differs.
    const unsigned char* const last = data + (size - n);
    for (const unsigned char* p = data; p <= last; ++p) {
        p = static_cast<const unsigned char*>(std::memchr(p, r.bytes[0], static_cast<std::size_t>(last - p) + 1));
        if (p == nullptr) return false;
        if (std::memcmp(p + 1, r.bytes + 1, n - 1) == 0) return true;
    }
    return false;
}

}  // namespace

struct SignatureMatcher::Impl {
    std::vector<const SignatureRecord*> records;
    std::size_t longest = 0;
};

SignatureMatcher::SignatureMatcher(const SignatureRecord* first, int32_t count)
    : impl_(std::make_unique<Impl>()) {
    const SignatureRecord* r = first;
    for (int32_t i = 0; i < count && r != nullptr; ++i, r = r->next) {
        impl_->records.push_back(r);
        if (r->byteCount > 0 && static_cast<std::size_t>(r->byteCount) > impl_->longest)
            impl_->longest = static_cast<std::size_t>(r->byteCount);
    }
}

SignatureMatcher::SignatureMatcher(const SignatureList& list)
    : SignatureMatcher(list.first, list.count) {}

SignatureMatcher::~SignatureMatcher() = default;
SignatureMatcher::SignatureMatcher(SignatureMatcher&&) noexcept = default;
SignatureMatcher& SignatureMatcher::operator=(SignatureMatcher&&) noexcept = default;

int32_t SignatureMatcher::FindLast(const unsigned char* data, std::size_t size) const {
    const auto& recs = impl_->records;
    for (std::size_t i = recs.size(); i-- > 0;) {
        if (StandsAt(*recs[i], data, size)) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t SignatureMatcher::RecordCount() const { return static_cast<int32_t>(impl_->records.size()); }

const SignatureRecord* SignatureMatcher::Record(int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= impl_->records.size()) return nullptr;
    return impl_->records[static_cast<std::size_t>(index)];
}

std::size_t SignatureMatcher::LongestSignature() const { return impl_->longest; }

std::size_t SignatureMatcher::MemoryUsed() const {
    return impl_->records.capacity() * sizeof(const SignatureRecord*);
}

int32_t FindLastPlain(const std::vector<const SignatureRecord*>& records,
                      const unsigned char* data, std::size_t size) {
    int32_t found = -1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i] != nullptr && StandsAt(*records[i], data, size)) found = static_cast<int32_t>(i);
    }
    return found;
}
