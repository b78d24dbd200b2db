// Feeds arbitrary bytes to the signature loader and checks what any load must leave behind:
// exactly `count` complete records, each name terminated within its field, each block holding
// exactly its byte count, and one trailing record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "signatures/SignatureList.h"

namespace {
void Check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SignatureList list;
    LoadReport report;
    LoadSignatureText(std::string_view(reinterpret_cast<const char*>(data), size), list, &report);

    Check(list.first != nullptr);
    const int32_t walk = list.count > 0 ? list.count : 0;
    Check(report.loaded == walk);
    Check(report.complete == (report.fault.empty()));
    Check(report.complete || report.line >= 1);
    const SignatureRecord* r = list.first;
    unsigned sum = 0;
    for (int32_t i = 0; i < walk; ++i) {
        Check(r != nullptr);
        Check(std::memchr(r->name, '\0', sizeof r->name) != nullptr);
        Check(r->name[0] != '\0' || std::memchr(r->name + 1, '\0', sizeof r->name - 1) != nullptr);
        Check(r->byteCount >= 0);
        Check((r->byteCount == 0) == (r->bytes == nullptr));
        for (int32_t k = 0; k < r->byteCount; ++k) sum += r->bytes[k];  // every byte must be readable
        r = r->next;
    }
    Check(r != nullptr && r == list.cursor && r->next == nullptr && r->bytes == nullptr && r->byteCount == 0);
    // Keep the reads of every byte from being optimised away.
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
