// The version record: file and product version 1.0.0.1, U.S. English (0x0409), code page
// 1200 (0x04b0), and its texts. The application name and version come from here.
#pragma once

struct VersionInfo {
    int fileVersion[4];
    int productVersion[4];
    unsigned language;
    unsigned codePage;
    const char* fileVersionText;
    const char* productVersionText;
    const char* fileDescription;
    const char* internalName;
    const char* originalFilename;
    const char* productName;
    const char* companyName;
    const char* legalTrademarks;
};

inline constexpr VersionInfo kVersionInfo{
    {1, 0, 0, 1},
    {1, 0, 0, 1},
    0x0409,
    0x04b0,
    "1, 0, 0, 1",
    "1, 0, 0, 1",
    "Vomarel MFC Application",
    "Vomarel",
    "Vomarel.EXE",
    "Vomarel Application",
    "",
    "",
};

// The application's name and its version as dotted text.
inline constexpr const char* kApplicationName = "Vomarel";
inline constexpr const char* kApplicationVersion = "1.0.0.1";
