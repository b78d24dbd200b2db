// The program's string table: texts found by number. Defined by the resource library (res/).
#pragma once

#include <string>

// The string with number `id`; empty when there is none.
std::string LoadResString(int id);
