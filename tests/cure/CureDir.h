// A temporary host folder mapped as drive c: for the cure tests, with byte-exact file
// helpers and a fault hook that fails the nth file operation of the kinds it watches.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/DriveTable.h"
#include "platform/FaultInjection.h"
#include "tests/cure/Bytes.h"

class CureDir {
public:
    CureDir() {
        char pattern[] = "/tmp/vomarel-cure-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        root_ = made != nullptr ? made : "/tmp";
        DriveTable::Get().Replace({Drive{'c', root_}});
    }
    ~CureDir() {
        std::error_code ec;
        for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ec)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
        }
        std::filesystem::remove_all(root_, ec);
    }
    CureDir(const CureDir&) = delete;
    CureDir& operator=(const CureDir&) = delete;

    const std::string& Root() const { return root_; }
    std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
    // The Windows-style path of a name relative to the folder ("sub/X.EXE" -> c:\sub\X.EXE).
    static std::string Path(std::string rel) {
        for (char& ch : rel) if (ch == '/') ch = '\\';
        return "c:\\" + rel;
    }

    void Write(const std::string& rel, const Bytes& bytes, mode_t mode = 0644) const {
        const std::string p = Host(rel);
        std::ofstream(p, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ::chmod(p.c_str(), mode);
    }
    Bytes Read(const std::string& rel) const {
        std::ifstream in(Host(rel), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Exists(const std::string& rel) const {
        struct stat st {};
        return ::lstat(Host(rel).c_str(), &st) == 0;
    }
    mode_t Mode(const std::string& rel) const {
        struct stat st {};
        ::lstat(Host(rel).c_str(), &st);
        return st.st_mode & 07777;
    }
    void MakeDir(const std::string& rel) const { ::mkdir(Host(rel).c_str(), 0755); }
    // Every name in the folder (hidden ones too), to see that no copy is left behind.
    std::set<std::string> Names(const std::string& rel = "") const {
        std::set<std::string> names;
        for (auto& entry : std::filesystem::directory_iterator(Host(rel))) names.insert(entry.path().filename());
        return names;
    }

private:
    std::string root_;
};

// Fails the nth call (1-based, counted over every watched kind together) with `error`.
class NthFault : public FileFaultHook {
public:
    enum Kind { write = 1, setLength = 2, flush = 4, rename = 8, remove = 16, close = 32 };
    NthFault(int n, unsigned kinds, int error) : n_(n), kinds_(kinds), error_(error) { SetFileFaultHook(this); }
    ~NthFault() override { SetFileFaultHook(nullptr); }
    NthFault(const NthFault&) = delete;
    NthFault& operator=(const NthFault&) = delete;

    bool Fired() const { return fired_; }

    int OnWrite(std::string_view, std::uint64_t, std::uint32_t size, std::uint32_t& partial) override {
        const int err = Count(write);
        if (err != 0) partial = size / 2;   // a part of the write reaches the disk first
        return err;
    }
    int OnSetLength(std::string_view, std::uint64_t) override { return Count(setLength); }
    int OnFlush(std::string_view) override { return Count(flush); }
    int OnRename(std::string_view, std::string_view) override { return Count(rename); }
    int OnRemove(std::string_view) override { return Count(remove); }
    int OnClose(std::string_view) override { return Count(close); }

private:
    int Count(Kind kind) {
        if ((kinds_ & kind) == 0) return 0;
        if (++seen_ != n_) return 0;
        fired_ = true;
        return error_;
    }
    int n_;
    unsigned kinds_;
    int error_;
    int seen_ = 0;
    bool fired_ = false;
};
