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

class TestDir {
public:
    TestDir() {
        char pattern[] = "/tmp/vomarel-platform-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        root_ = made != nullptr ? made : "/tmp";
        DriveTable::Get().Replace({Drive{'c', root_}});
    }
    ~TestDir() {
        std::system(("chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'").c_str());
    }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    const std::string& root() const { return root_; }
    std::string Host(const std::string& rel) const { return root_ + "/" + rel; }

    std::string Write(const std::string& rel, const std::string& bytes, mode_t mode = 0644) const {
        const std::string p = Host(rel);
        { std::ofstream(p, std::ios::binary) << bytes; }
        ::chmod(p.c_str(), mode);
        return p;
    }
    void MakeDir(const std::string& rel) const { ::mkdir(Host(rel).c_str(), 0755); }

    std::string Read(const std::string& rel) const {
        std::ifstream in(Host(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& rel) const {
        struct stat st {};
        return ::lstat(Host(rel).c_str(), &st) == 0;
    }

private:
    std::string root_;
};
