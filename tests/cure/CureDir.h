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
#include "tests/support/DriveTree.h"

class CureDir : public support::DriveTree {
public:
    // The Windows-style path of a name relative to the folder ("sub/X.EXE" -> c:\sub\X.EXE).
    static std::string Path(std::string rel) { return Win(std::move(rel)); }
    Bytes Read(const std::string& rel) const { return ReadBytes(rel); }
};

// Fails the nth call (1-based, counted over every watched kind together) with `error`.
class NthFault : public FileFaultHook {
public:
    enum Kind { write = 1, setLength = 2, flush = 4, rename = 8, remove = 16, close = 32 };
    NthFault(int n, unsigned kinds, int error) : n_(n), kinds_(kinds), error_(error) {
        SetFileFaultHook(this);
    }
    ~NthFault() override { SetFileFaultHook(nullptr); }
    NthFault(const NthFault&) = delete;
    NthFault& operator=(const NthFault&) = delete;

    bool Fired() const { return fired_; }

    int OnWrite(std::string_view, std::uint64_t, std::uint32_t size, std::uint32_t& partial) override {
        const int err = Count(write);
        if (err != 0) partial = size / 2;  // a part of the write reaches the disk first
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
