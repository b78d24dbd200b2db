// ByteSource: positioned reads of the original bytes of a file under repair, so that a recipe
// and the copy that carries out its plan read the same bytes whether they come from an open
// file or, in tests and the fuzzer, from memory.
#pragma once

#include <cstdint>
#include <span>

class CFile;

class ByteSource {
public:
    virtual ~ByteSource();
    virtual std::uint64_t Length() const = 0;
    // Reads exactly `count` bytes at `pos`; the range lies inside Length(). Raises the
    // platform's file exception when the bytes cannot be read.
    virtual void ReadAt(std::uint64_t pos, void* out, std::uint32_t count) = 0;
};

class BufferSource final : public ByteSource {
public:
    explicit BufferSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t Length() const override { return bytes_.size(); }
    void ReadAt(std::uint64_t pos, void* out, std::uint32_t count) override;

private:
    std::span<const std::uint8_t> bytes_;
};

// An open file; its length is taken once, when the source is made.
class FileSource final : public ByteSource {
public:
    explicit FileSource(CFile& file);
    std::uint64_t Length() const override { return length_; }
    void ReadAt(std::uint64_t pos, void* out, std::uint32_t count) override;

private:
    CFile& file_;
    std::uint64_t length_;
};
