// A temporary host folder for a test, mapped as drive c: (and optionally more drives),
// removed with everything in it when the test ends.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/DriveTable.h"
#include "tests/support/DriveTree.h"

class TestDir : public support::DriveTree {
public:
    const std::string& root() const { return Root(); }
};
