// AtomicInstall: puts a repaired file in place so that a failure at any point (a write, the
// flush, the rename, the process killed) leaves the original exactly as it was. The repaired
// bytes go to a new file in the target's own open folder (unnamed where the file system
// allows it, so that a killed process leaves nothing), are flushed to the disk, and the new
// file is then renamed over the target in one step. Holes of the original stay holes.
#pragma once

#include <functional>
#include <string_view>

class ByteSource;
class CFile;
class OpenFolder;
struct RepairPlan;

// Writes `plan` applied to `source` to a new file in `folder`, with the owner of `owner` and
// the permission bits and extended attributes of `attributes` (CFile::CreateCopyIn), flushes
// and closes it, calls `stillTarget` and, when it gives true, renames the new file over
// `targetName` (a host name in `folder`). On false, or when anything fails, the new file is
// removed and the target is not touched; a failure raises the platform's file exception (a
// failed write names `shownTarget`, the target's Windows-style path). True when installed.
bool InstallRepaired(ByteSource& source, const RepairPlan& plan, const OpenFolder& folder,
                     std::string_view targetName, std::string_view shownTarget, const CFile& owner,
                     const CFile& attributes, const std::function<bool()>& stillTarget);
