// The quarantine of a build that has none (no SQLite for its target was given): no store
// folder is ever named, so a cure keeps nothing (as with --no-quarantine), and a store that
// is opened anyway says that this build keeps none.
#include "cure/Quarantine.h"

namespace {

QuarantineStepHook& StepHook() {
    static QuarantineStepHook hook = nullptr;
    return hook;
}

constexpr const char* kNone = "this build of Vomarel keeps no quarantine";

}  // namespace

void SetQuarantineStepHook(QuarantineStepHook hook) { StepHook() = hook; }

void RunQuarantineStepHook(QuarantineStep step) {
    if (StepHook() != nullptr) StepHook()(step);
}

std::string Quarantine::OffReason() { return kNone; }

std::optional<std::string> Quarantine::StoreFolder() { return std::nullopt; }

std::unique_ptr<Quarantine> Quarantine::Open(const std::string& folder) {
    std::unique_ptr<Quarantine> q(new Quarantine);
    q->folder_ = folder;
    q->error_ = kNone;
    return q;
}

Quarantine::~Quarantine() = default;

std::optional<std::int64_t> Quarantine::Keep(CFile&, const KeptFile&, const FileAttributes*) {
    return std::nullopt;
}

void Quarantine::Settle(std::int64_t, const std::string&, const std::string&) {}

std::vector<KeptFile> Quarantine::List() { return {}; }

std::optional<KeptFile> Quarantine::Find(std::int64_t) { return std::nullopt; }

std::string Quarantine::Restore(std::int64_t, bool) { return kNone; }

std::size_t Quarantine::Purge(double, std::int64_t) { return 0; }
