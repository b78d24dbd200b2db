// The string table.
#include "platform/qt/StringTable.h"
#include "res/Resource.h"

std::string LoadResString(int id) {
    if (id == IDS_ABOUT) return "&About Vomarel...";
    return {};
}
