// The file as the scan lists it, for the cure tests, and the samples by category.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "cure/Repairs.h"
#include "platform/File.h"
#include "samples/Samples.h"
#include "tests/cure/CureDir.h"
#include "tests/support/Demo.h"

// The file as a scan of the whole drive lists it: its id, size and times from the open
// file, and the ids of the folders from the drive's root down.
inline ScannedFile Scanned(const std::string& rel) {
    const std::string path = CureDir::Path(rel);
    CFile file;
    EXPECT_TRUE(file.Open(path, CFile::modeRead)) << path;
    ScannedFile scanned{path, file.GetId(), file.GetLength()};
    scanned.stamp = file.GetStamp();
    for (std::size_t sep = path.find('\\'); sep != std::string::npos; sep = path.find('\\', sep + 1)) {
        FileStatus folder;
        EXPECT_TRUE(CFile::GetStatus(path.substr(0, sep + 1), folder, false));
        scanned.folders.push_back(folder.id);
    }
    return scanned;
}

// The sample of a cure category.
using support::SampleOf;
