// RepairPlan: what a repair makes of a file, worked out from the original bytes before
// anything is written: the repaired length and the writes, in the order the recipe makes
// them. RecipeFile is the file as a recipe's steps see it while the plan is made: the
// original with the earlier steps' writes and cut on top, so that every read sees exactly
// what the same read would see in a file repaired step by step in place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class ByteSource;

struct Patch {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct RepairPlan {
    std::uint64_t length = 0;    // never more than the original's length
    std::vector<Patch> patches;  // later patches win; bytes at or past `length` are dropped
};

// The original bytes [offset, offset + size) in `buf`, changed as the plan says.
void ApplyPatches(const RepairPlan& plan, std::uint64_t offset, std::uint8_t* buf, std::uint32_t size);

// The repaired bytes of a whole file held in memory.
std::vector<std::uint8_t> ApplyPlan(const RepairPlan& plan, std::span<const std::uint8_t> original);

class RecipeFile {
public:
    explicit RecipeFile(ByteSource& original);

    std::uint64_t Length() const { return plan_.length; }
    // Every access must lie wholly inside the current length; one that does not fails
    // (false or nullopt) and changes nothing: the recipe then refuses the file.
    bool Read(std::uint64_t pos, void* out, std::uint32_t size);
    std::optional<std::uint16_t> ReadU16(std::uint64_t pos);  // little-endian
    std::optional<std::uint32_t> ReadU32(std::uint64_t pos);  // little-endian
    bool Write(std::uint64_t pos, std::vector<std::uint8_t> bytes);
    bool WriteU16(std::uint64_t pos, std::uint16_t value);
    bool WriteU32(std::uint64_t pos, std::uint32_t value);
    bool Fill(std::uint64_t pos, std::uint64_t size, std::uint8_t value);
    // Cuts the file to `length` (never longer).
    bool SetLength(std::uint64_t length);
    // True when the bytes at `pos` are exactly `magic`.
    bool HasBytes(std::uint64_t pos, std::span<const std::uint8_t> magic);

    const RepairPlan& Plan() const { return plan_; }

private:
    bool Inside(std::uint64_t pos, std::uint64_t size) const;

    ByteSource& original_;
    RepairPlan plan_;
};
