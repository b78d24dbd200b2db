#include "cure/AtomicInstall.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cure/ByteSource.h"
#include "cure/RepairPlan.h"
#include "platform/File.h"
#include "platform/FolderPath.h"

namespace {

constexpr std::uint64_t kCopyChunk = 1u << 20;

// True when a patch writes into [from, to).
bool Patched(const RepairPlan& plan, std::uint64_t from, std::uint64_t to) {
    return std::any_of(plan.patches.begin(), plan.patches.end(), [&](const Patch& p) {
        return !p.bytes.empty() && p.offset < to && p.offset + p.bytes.size() > from;
    });
}

// Copies [offset, end) of the repaired file: holes of the original are left unwritten
// unless a patch puts bytes there.
void CopyRange(ByteSource& source, const RepairPlan& plan, CFile& copy, std::vector<std::uint8_t>& buffer,
               std::uint64_t offset, std::uint64_t end, std::uint64_t& written) {
    while (offset < end) {
        const std::uint64_t data = std::min(source.NextData(offset), end);
        const bool hole = data > offset;
        // Data runs to the next hole; a source that cannot tell (or contradicts itself) is
        // taken as data to the end of the range.
        const std::uint64_t nextHole = hole ? data : source.NextHole(offset);
        const std::uint64_t stop = hole ? data : nextHole > offset ? std::min(nextHole, end) : end;
        const auto size = static_cast<std::uint32_t>(stop - offset);
        if (hole && !Patched(plan, offset, stop)) {
            offset = stop;
            continue;
        }
        if (hole) {
            std::fill(buffer.begin(), buffer.begin() + size, std::uint8_t{0});
        } else {
            source.ReadAt(offset, buffer.data(), size);
        }
        ApplyPatches(plan, offset, buffer.data(), size);
        // In a hole only the bytes that patches made non-zero are written.
        std::uint32_t first = 0;
        std::uint32_t last = size;
        if (hole) {
            while (first < size && buffer[first] == 0) ++first;
            while (last > first && buffer[last - 1] == 0) --last;
        }
        if (first < last) {
            if (written != offset + first) copy.Seek(static_cast<std::int64_t>(offset + first));
            copy.Write(buffer.data() + first, last - first);
            written = offset + last;
        }
        offset = stop;
    }
}

}  // namespace

bool InstallRepaired(ByteSource& source, const RepairPlan& plan, const OpenFolder& folder,
                     std::string_view targetName, std::string_view shownTarget, const CFile& owner,
                     const CFile& attributes, const std::function<bool()>& stillTarget) {
    CFile copy = CFile::CreateCopyIn(folder, owner, attributes);
    try {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kCopyChunk, plan.length)));
        std::uint64_t written = 0;
        for (std::uint64_t offset = 0; offset < plan.length; offset += kCopyChunk)
            CopyRange(source, plan, copy, buffer, offset, std::min(plan.length, offset + kCopyChunk),
                      written);
        copy.SetLength(plan.length);  // the length past a trailing hole
        copy.Flush();
        copy.LinkCopy();
        copy.Close();
        if (!stillTarget()) {
            copy.DiscardCopy();
            return false;
        }
        copy.InstallCopyOver(targetName);
    } catch (CFileException& e) {
        copy.DiscardCopy();
        // The user knows the file by its own name, not by the name of the copy.
        if (!e.m_fileName.empty()) e.m_fileName = std::string(shownTarget);
        throw;
    } catch (...) {
        copy.DiscardCopy();
        throw;
    }
    return true;
}
