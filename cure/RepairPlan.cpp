/*
 * Computes repaired file contents from a source's bytes and a plan, without writing to the source.
 * A recipe's writes are appended to the plan and a cut lowers its length, while reads fetch source
 * bytes and lay the plan so far over them, so step order matters. The finished plan can then be
 * laid over one window of the file or over a whole copy in memory.
 */
#include "cure/RepairPlan.h"

#include <algorithm>
#include <cstring>

#include "cure/ByteSource.h"

void ApplyPatches(const RepairPlan& plan, std::uint64_t offset, std::uint8_t* buf, std::uint32_t size) {
    // Window bytes past the planned length keep whatever the caller put in the buffer.
    const std::uint64_t end = std::min<std::uint64_t>(offset + size, plan.length);
    for (const Patch& patch : plan.patches) {
        const std::uint64_t from = std::max(offset, patch.offset);
        const std::uint64_t to = std::min(end, patch.offset + patch.bytes.size());
        // Skips a patch that misses the window, so the offsets below cannot go negative. With a
        // window at 100 and an 8-byte patch at 96, from is 100 and to is 104: patch bytes 4 to 7
        // land at buf[0].
        if (from >= to) continue;
        std::memcpy(buf + (from - offset), patch.bytes.data() + (from - patch.offset),
                    static_cast<std::size_t>(to - from));
    }
}

std::vector<std::uint8_t> ApplyPlan(const RepairPlan& plan, std::span<const std::uint8_t> original) {
    const std::uint64_t length = std::min<std::uint64_t>(plan.length, original.size());
    std::vector<std::uint8_t> out(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length));
    if (!out.empty()) ApplyPatches(plan, 0, out.data(), static_cast<std::uint32_t>(out.size()));
    return out;
}

RecipeFile::RecipeFile(ByteSource& original) : original_(original) { plan_.length = original.Length(); }

bool RecipeFile::Inside(std::uint64_t pos, std::uint64_t size) const {
    // Subtracting instead of adding pos and size keeps a huge value from wrapping past the check.
    // With length 100, two bytes at 98 fit and three do not.
    return pos <= plan_.length && size <= plan_.length - pos;
}

bool RecipeFile::Read(std::uint64_t pos, void* out, std::uint32_t size) {
    if (!Inside(pos, size)) return false;
    auto* bytes = static_cast<std::uint8_t*>(out);
    original_.ReadAt(pos, bytes, size);
    // Must follow the source read, which would otherwise overwrite the earlier steps' changes.
    ApplyPatches(plan_, pos, bytes, size);
    return true;
}

std::optional<std::uint16_t> RecipeFile::ReadU16(std::uint64_t pos) {
    std::uint8_t b[2];
    if (!Read(pos, b, 2)) return std::nullopt;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::optional<std::uint32_t> RecipeFile::ReadU32(std::uint64_t pos) {
    std::uint8_t b[4];
    if (!Read(pos, b, 4)) return std::nullopt;
    // Widening before the shift keeps a top byte of 0x80 or more out of a signed int's sign bit.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

bool RecipeFile::Write(std::uint64_t pos, std::vector<std::uint8_t> bytes) {
    if (!Inside(pos, bytes.size())) return false;
    plan_.patches.push_back(Patch{pos, std::move(bytes)});
    return true;
}

bool RecipeFile::WriteU16(std::uint64_t pos, std::uint16_t value) {
    return Write(pos, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
}

bool RecipeFile::WriteU32(std::uint64_t pos, std::uint32_t value) {
    return Write(pos, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

bool RecipeFile::Fill(std::uint64_t pos, std::uint64_t size, std::uint8_t value) {
    // Checked before the vector is built, so an oversized fill allocates nothing.
    if (!Inside(pos, size)) return false;
    plan_.patches.push_back(Patch{pos, std::vector<std::uint8_t>(static_cast<std::size_t>(size), value)});
    return true;
}

bool RecipeFile::SetLength(std::uint64_t length) {
    // Since the length never grows, earlier patches beyond a cut can stay in the list without
    // reappearing.
    if (length > plan_.length) return false;
    plan_.length = length;
    return true;
}

bool RecipeFile::HasBytes(std::uint64_t pos, std::span<const std::uint8_t> magic) {
    std::vector<std::uint8_t> got(magic.size());
    // A range outside the current length gives the same false as a mismatch.
    if (!Read(pos, got.data(), static_cast<std::uint32_t>(got.size()))) return false;
    return std::equal(got.begin(), got.end(), magic.begin());
}
