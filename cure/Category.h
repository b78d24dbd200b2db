// Category: the six cure categories that signature names stand for, which of them can be
// healed, and the action chosen for a file (None, Heal, Kill).
#pragma once

#include <optional>
#include <string_view>

enum class Category { com, companion, overwrite1, overwrite2, parasitic, windows9x };

// The chosen action of an action group; "no button checked" counts as none.
enum class CureAction { none, heal, kill };

// The category a signature name stands for, compared whole and case-sensitively with "COM",
// "Companion", "Overwrite1", "Overwrite2", "Parasitic" and "Windows_9x"; nullopt for any
// other name (a lower-case "com" included).
std::optional<Category> CategoryFromName(std::string_view name);

// The signature name of a category.
std::string_view CategoryName(Category category);

// Curable categories have a repair; the two overwrite categories can only be deleted.
bool IsCurable(Category category);
