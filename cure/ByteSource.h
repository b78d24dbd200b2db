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
    // The first byte of data at or after `pos` (Length() when only a hole follows) and the
    // first hole at or after it (Length() when none), so that a copy keeps the holes; by
    // default everything is data.
    virtual std::uint64_t NextData(std::uint64_t pos) { return pos; }
    virtual std::uint64_t NextHole(std::uint64_t) { return Length(); }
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
    std::uint64_t NextData(std::uint64_t pos) override;
    std::uint64_t NextHole(std::uint64_t pos) override;

private:
    CFile& file_;
    std::uint64_t length_;
};
