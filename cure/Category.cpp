/*
 * Translates between signature names and cure categories by searching one table in both
 * directions, so the two lookups agree. Curability is decided apart from the table.
 */
#include "cure/Category.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<std::string_view, Category>, 6> kNames{{
    {"COM", Category::com},
    {"Companion", Category::companion},
    {"Overwrite1", Category::overwrite1},
    {"Overwrite2", Category::overwrite2},
    {"Parasitic", Category::parasitic},
    {"Windows_9x", Category::windows9x},
}};

}  // namespace

std::optional<Category> CategoryFromName(std::string_view name) {
    for (const auto& [text, category] : kNames) {
        if (name == text) return category;
    }
    return std::nullopt;
}

// Gives an empty view for a value that has no row in the table.
std::string_view CategoryName(Category category) {
    for (const auto& [text, value] : kNames) {
        if (value == category) return text;
    }
    return {};
}

// Works by exclusion: a category added to the enum counts as curable unless it is named here.
bool IsCurable(Category category) {
    return category != Category::overwrite1 && category != Category::overwrite2;
}
