// The quarantine's host on Windows: the store under the user's local application data folder.
#include "cure/QuarantineHost.h"

#include <windows.h>

#include <cstdlib>

std::string DefaultStoreFolder() {
    const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
    if (base == nullptr || *base == L'\0') return {};
    const std::wstring wide = std::wstring(base) + L"\\vomarel\\quarantine";
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                            nullptr);
    return out;
}
