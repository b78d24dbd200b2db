// Shared helpers of the engine tests: a temporary drive c: (on Windows a plain temporary
// folder, named by its own path), files with planted signatures, signature lists built in
// memory, and a control that records what a scan asked of it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DriveTable.h"
#include "platform/FaultInjection.h"
#include "scan/FileScan.h"
#include "scan/Matcher.h"
#include "tests/support/Signatures.h"
#ifdef _WIN32
#include "tests/support/TempTree.h"
#else
#include "tests/support/DriveTree.h"
#endif

using support::Bytes;

// Signature bytes are 0x80..0xFF, filler bytes 0x00..0x7F: a signature never occurs by chance.
inline Bytes SigBytes(std::size_t n, unsigned seed) { return support::SignatureBytes(n, seed); }
inline Bytes Filler(std::size_t n) { return support::FillerBytes(n); }

inline void Plant(Bytes& file, const Bytes& sig, std::size_t offset) {
    ASSERT_LE(offset + sig.size(), file.size());
    std::copy(sig.begin(), sig.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

using Sig = support::Signature;

// A signature list in memory, laid out as the loader lays it out, and its matcher.
class Sigs {
public:
    explicit Sigs(const std::vector<Sig>& sigs) : set_(sigs), matcher_(set_.First(), set_.Count()) {}
    const SignatureMatcher& Matcher() const { return matcher_; }

private:
    support::SignatureSet set_;
    SignatureMatcher matcher_;
};

// Records every stop check and every progress step; stops at the check numbered stopAt (0-based).
class RecordingControl : public ScanControl {
public:
    explicit RecordingControl(int stopAtCheck = -1) : stopAt(stopAtCheck) {}
    bool StopRequested() override { return checks++ == stopAt; }
    void Advance(uint32_t bytesRead) override { deltas.push_back(bytesRead); }
    int stopAt;
    int checks = 0;
    std::vector<uint32_t> deltas;
};

// Fails the read numbered failAt (0-based, counted over every file) after `partial` bytes,
// with the errno `error`.
class ReadFault : public FileFaultHook {
public:
    ReadFault(int failAtRead, uint32_t partialBytes, int errorNumber = EIO)
        : failAt(failAtRead), partial(partialBytes), error(errorNumber) {}
    int OnRead(std::string_view, std::uint64_t, std::uint32_t size, std::uint32_t& part) override {
        if (reads++ != failAt) return 0;
        part = partial < size ? partial : size;
        return error;
    }
    int OnOpen(std::string_view, unsigned) override {
        ++opens;
        return 0;
    }
    int failAt;
    uint32_t partial;
    int error;
    int reads = 0;
    int opens = 0;
};

class FaultScope {
public:
    explicit FaultScope(FileFaultHook* hook) { SetFileFaultHook(hook); }
    ~FaultScope() { SetFileFaultHook(nullptr); }
};

// A temporary folder that is drive c: for the test's life on Linux. On Windows it is a
// temporary folder of the system's own: the Windows file layer takes real paths, so a file's
// Windows-style path is its host path with "\\" for separators.
class TempDrive : public ::testing::Test {
protected:
#ifdef _WIN32
    using Tree = support::TempTree;
#else
    using Tree = support::DriveTree;
#endif
    void SetUp() override {
        tree_ = std::make_unique<Tree>();
        root_ = tree_->Root();
    }
    void TearDown() override {
        SetFileFaultHook(nullptr);
        tree_.reset();
    }
    // Writes host file root/rel ("/"-separated) and returns its Windows-style path.
    std::string Write(const std::string& rel, const Bytes& bytes) {
        tree_->Write(rel, bytes);
        return Win(rel);
    }
    std::string Folder(const std::string& rel) {
        tree_->MakeDir(rel);
        return Win(rel);
    }
#ifdef _WIN32
    std::string Win(const std::string& rel) const {
        std::string path = root_ + "\\" + rel;
        for (char& ch : path) {
            if (ch == '/') ch = '\\';
        }
        return path;
    }
    std::string Host(const std::string& rel) const { return Win(rel); }
#else
    static std::string Win(const std::string& rel) { return support::DriveTree::Win(rel); }
    std::string Host(const std::string& rel) const { return tree_->Host(rel); }
#endif
    std::unique_ptr<Tree> tree_;
    std::string root_;
};
