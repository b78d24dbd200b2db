// Feeds arbitrary bytes to the signature loader and checks what any load must leave behind:
// exactly `count` complete records, each name terminated within its field, each block holding
// exactly its byte count, and one trailing record; and that the load taking each usual record
// in one piece gives exactly what the load taking every record token by token gives (the
// records byte for byte, the report field for field).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "signatures/LoaderPaths.h"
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

    SignatureList reference;
    LoadReport referenceReport;
    LoadSignatureText(std::string_view(reinterpret_cast<const char*>(data), size), reference,
                      &referenceReport, LoadPath::tokenByToken);
    Check(report.complete == referenceReport.complete && report.announced == referenceReport.announced &&
          report.loaded == referenceReport.loaded && report.line == referenceReport.line &&
          report.fault == referenceReport.fault && list.count == reference.count);
    const SignatureRecord* a = list.first;
    const SignatureRecord* b = reference.first;
    for (int32_t i = 0; i <= walk; ++i, a = a->next, b = b->next) {
        Check(b != nullptr && std::memcmp(a->name, b->name, sizeof a->name) == 0 &&
              a->byteCount == b->byteCount);
        Check((a->bytes == nullptr) == (b->bytes == nullptr));
        Check(a->byteCount <= 0 ||
              std::memcmp(a->bytes, b->bytes, static_cast<std::size_t>(a->byteCount)) == 0);
    }
    Check(b == nullptr);
    // Keep the reads of every byte from being optimised away.
    volatile unsigned sink = sum;
    (void)sink;
    return 0;
}
