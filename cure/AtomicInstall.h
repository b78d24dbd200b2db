// AtomicInstall: puts a repaired file in place so that a failure at any point (a write, the
// flush, the rename, the process killed) leaves the original exactly as it was. The repaired
// bytes go to a new file beside the target, are flushed to the disk, and the new file is then
// renamed over the target in one step.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

class ByteSource;
struct RepairPlan;

// Writes `plan` applied to `source` to a new file in the folder of `targetPath`, with the
// permission bits `mode`, flushes and closes it, calls `stillTarget` and, when it gives true,
// renames the new file over `targetPath`. On false, or when anything fails, the new file is
// removed and the target is not touched; a failure raises the platform's file exception (a
// failed write names `targetPath`). True when the file was installed.
bool InstallRepaired(ByteSource& source, const RepairPlan& plan, std::string_view targetPath,
                     std::uint32_t mode, const std::function<bool()>& stillTarget);
