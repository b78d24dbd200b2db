#include "cure/AtomicInstall.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cure/ByteSource.h"
#include "cure/RepairPlan.h"
#include "platform/File.h"

namespace {

constexpr std::uint32_t kCopyChunk = 1u << 20;

void RemoveQuietly(const std::string& path) {
    try {
        CFile::Remove(path);
    } catch (const CFileException&) {
        // The copy stays behind as a hidden file beside the original; the original is intact.
    }
}

}  // namespace

bool InstallRepaired(ByteSource& source, const RepairPlan& plan, std::string_view targetPath,
                     std::uint32_t mode, const std::function<bool()>& stillTarget) {
    CFile copy = CFile::CreateTempBeside(targetPath, mode);
    const std::string copyPath = copy.GetFilePath();
    try {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, plan.length)));
        for (std::uint64_t offset = 0; offset < plan.length;) {
            const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(kCopyChunk, plan.length - offset));
            source.ReadAt(offset, buffer.data(), size);
            ApplyPatches(plan, offset, buffer.data(), size);
            copy.Write(buffer.data(), size);
            offset += size;
        }
        copy.Flush();
        copy.Close();
        if (!stillTarget()) {
            RemoveQuietly(copyPath);
            return false;
        }
        CFile::RenameOver(copyPath, targetPath);
    } catch (CFileException& e) {
        copy.Abort();
        RemoveQuietly(copyPath);
        // The user knows the file by its own name, not by the name of the copy.
        if (!e.m_fileName.empty()) e.m_fileName = std::string(targetPath);
        throw;
    } catch (...) {
        copy.Abort();
        RemoveQuietly(copyPath);
        throw;
    }
    return true;
}
