// The string table.
#include "res/StringTable.h"
#include "res/Resource.h"

// Looks texts up by number; IDS_ABOUT is the only entry.
std::string LoadResString(int id) {
    if (id == IDS_ABOUT) return "&About Vomarel...";
    return {};
}
