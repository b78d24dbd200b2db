// Recipes: the byte-level repair of each curable category, worked out as a plan on the
// original bytes. Each recipe takes its steps in the fixed order of its table (positions,
// widths, little-endian words, 32-bit sums that wrap around) and refuses, before anything is
// written, a file that does not have the layout the recipe assumes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cure/Category.h"
#include "cure/RepairPlan.h"

class ByteSource;

// The virus bodies at the end of a file and the inverted head of a Companion host.
inline constexpr std::uint32_t kParasiticBodySize = 815;
inline constexpr std::uint32_t kComBodySize = 733;
inline constexpr std::uint32_t kCompanionInvertedSize = 10;

// A plan, or why the file does not fit the recipe (a phrase such as "its section count is 0",
// for a sentence "<path> was not healed: <reason>").
struct RecipeResult {
    std::optional<RepairPlan> plan;
    std::string refusal;

    bool Refused() const { return !plan.has_value(); }
    static RecipeResult Refuse(std::string reason) { return RecipeResult{std::nullopt, std::move(reason)}; }
};

// Windows_9x: the last PE section goes, the entry point is set back.
RecipeResult PlanWindows9x(ByteSource& file);
// Parasitic: the DOS header's initial SS, SP, IP and CS come back from the body in the last
// 815 bytes, the body is zeroed, and 815 bytes come off the length the header records.
RecipeResult PlanParasitic(ByteSource& file);
// COM: the first three bytes come back from the body in the last 733 bytes, which become one
// 0xFF byte and 732 zeros.
RecipeResult PlanCom(ByteSource& file);
// Companion: the host's first 10 bytes inverted back.
RecipeResult PlanCompanionHost(ByteSource& host);

// The recipe of an in-place repair (Windows_9x, Parasitic, COM); nullopt for the others.
std::optional<RecipeResult> PlanInPlace(Category category, ByteSource& file);

// The Companion host of an infected path: the path without its last three characters, then
// "ovl" in lower case (c:\GAMES\RUN.EXE gives c:\GAMES\RUN.ovl).
std::string CompanionHostName(std::string_view infectedPath);
