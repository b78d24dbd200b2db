// The process-wide fault hook; every method lets the operation go on by default.
#include "platform/FaultInjection.h"

#include <atomic>

namespace {
// Atomic because operations on other threads may read the pointer while a test changes it.
std::atomic<FileFaultHook*> g_hook{nullptr};
}

FileFaultHook::~FileFaultHook() = default;
// Returning 0 throughout lets a test override only the operations it wants to fail.
int FileFaultHook::OnOpen(std::string_view, unsigned) { return 0; }
int FileFaultHook::OnWrite(std::string_view, std::uint64_t, std::uint32_t, std::uint32_t&) { return 0; }
int FileFaultHook::OnRead(std::string_view, std::uint64_t, std::uint32_t, std::uint32_t&) { return 0; }
int FileFaultHook::OnSeek(std::string_view, std::int64_t) { return 0; }
int FileFaultHook::OnSetLength(std::string_view, std::uint64_t) { return 0; }
int FileFaultHook::OnFlush(std::string_view) { return 0; }
int FileFaultHook::OnClose(std::string_view) { return 0; }
int FileFaultHook::OnRename(std::string_view, std::string_view) { return 0; }
int FileFaultHook::OnRemove(std::string_view) { return 0; }
int FileFaultHook::OnListFolder(std::string_view, std::string_view) { return 0; }
int FileFaultHook::OnCreateUnnamed(std::string_view) { return 0; }

// The release store pairs with the acquire load below, so a thread that sees the pointer also sees
// the finished hook. An operation may still be using the old hook when this returns.
void SetFileFaultHook(FileFaultHook* hook) { g_hook.store(hook, std::memory_order_release); }
FileFaultHook* GetFileFaultHook() { return g_hook.load(std::memory_order_acquire); }
