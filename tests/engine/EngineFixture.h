// Shared helpers of the engine tests: a temporary drive c:, files with planted signatures,
// signature lists built in memory, and a control that records what a scan asked of it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DriveTable.h"
#include "platform/FaultInjection.h"
#include "scan/FileScan.h"
#include "scan/Matcher.h"

using Bytes = std::vector<unsigned char>;

// Signature bytes are 0x80..0xFF, filler bytes 0x00..0x7F: a signature never occurs by chance.
inline Bytes SigBytes(std::size_t n, unsigned seed)
{
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<unsigned char>(0x80 | (x >> 16));
    }
    return b;
}

inline Bytes Filler(std::size_t n)
{
    Bytes b(n);
    uint32_t x = 7;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<unsigned char>((x >> 16) & 0x7F);
    }
    return b;
}

inline void Plant(Bytes& file, const Bytes& sig, std::size_t offset)
{
    ASSERT_LE(offset + sig.size(), file.size());
    std::copy(sig.begin(), sig.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
}

struct Sig {
    std::string name;
    Bytes bytes;
};

// A signature list in memory, laid out as the loader lays it out (with a trailing record).
class Sigs {
public:
    explicit Sigs(const std::vector<Sig>& sigs)
    {
        for (const Sig& s : sigs) {
            blocks_.push_back(s.bytes);
            SignatureRecord& r = records_.emplace_back();
            std::snprintf(r.name, sizeof r.name, "%s", s.name.c_str());
            r.byteCount = static_cast<int32_t>(s.bytes.size());
            r.bytes = s.bytes.empty() ? nullptr : blocks_.back().data();
        }
        records_.emplace_back();
        for (std::size_t i = 0; i + 1 < records_.size(); ++i) records_[i].next = &records_[i + 1];
        records_.back().next = nullptr;
        matcher_ = std::make_unique<SignatureMatcher>(records_.data(), static_cast<int32_t>(sigs.size()));
    }
    const SignatureMatcher& Matcher() const { return *matcher_; }

private:
    std::deque<Bytes> blocks_;
    std::vector<SignatureRecord> records_;
    std::unique_ptr<SignatureMatcher> matcher_;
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
    int OnRead(std::string_view, std::uint64_t, std::uint32_t size, std::uint32_t& part) override
    {
        if (reads++ != failAt) return 0;
        part = partial < size ? partial : size;
        return error;
    }
    int OnOpen(std::string_view, unsigned) override
    {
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

// A temporary folder that is drive c: for the test's life.
class TempDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vomarel-engine-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        DriveTable::Get().Replace({{'c', root_}});
    }
    void TearDown() override
    {
        SetFileFaultHook(nullptr);
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
        }
        std::filesystem::remove_all(root_, ec);
    }
    // Writes host file root/rel ("/"-separated) and returns its Windows-style path.
    std::string Write(const std::string& rel, const Bytes& bytes)
    {
        const std::filesystem::path p = std::filesystem::path(root_) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return Win(rel);
    }
    std::string Folder(const std::string& rel)
    {
        std::filesystem::create_directories(std::filesystem::path(root_) / rel);
        return Win(rel);
    }
    static std::string Win(const std::string& rel)
    {
        std::string w = "c:\\" + rel;
        for (char& c : w)
            if (c == '/') c = '\\';
        return w;
    }
    std::string Host(const std::string& rel) const { return root_ + "/" + rel; }
    std::string root_;
};
