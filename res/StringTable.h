// The program's string table: texts found by number (Strings.cpp).
#pragma once

#include <string>

// The string with number `id`; empty when there is none.
std::string LoadResString(int id);
