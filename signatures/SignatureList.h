// The signature list: the records loaded from a signature file, in file order.
// A SignatureList owns its records and their byte blocks; the dialog's list is the
// process-wide one returned by TheSignatureList(), loaded once at start and only read after.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct SignatureRecord {
    char name[20];          // NUL-terminated, at most 19 significant characters
    int32_t byteCount;      // as written in the file
    unsigned char* bytes;   // exactly byteCount bytes (null when byteCount <= 0)
    SignatureRecord* next;  // null in the trailing record
};

class SignatureList {
public:
    SignatureList();
    SignatureList(const SignatureList&) = delete;
    SignatureList& operator=(const SignatureList&) = delete;
    ~SignatureList();

    int32_t count = 0;                  // records to walk from `first`
    SignatureRecord* first = nullptr;   // null before a load and when the file could not be opened
    SignatureRecord* cursor = nullptr;  // the record the loader fills next (the trailing record)

    // The first `count` records, in list order (empty when count <= 0).
    std::vector<const SignatureRecord*> Records() const;

    // Storage, owned by the list (carved from the newest slab inline, a slab made out of line).
    SignatureRecord* NewRecord() {
        if (recordsLeft_ == 0) NewRecordSlab();
        SignatureRecord* record = recordNext_++;
        --recordsLeft_;
        *record = SignatureRecord{};
        return record;
    }
    // Where NewBlock(size) will carve its block from, when it is called next with no other
    // carving between; null where it would make a slab (or size is 0). The loader writes a
    // record's bytes there before it knows the record complete, and carves the block after.
    unsigned char* NextBlock(std::size_t size) const {
        return size == 0 || size > slabLeft_ || size > kOwnSlab ? nullptr : slabNext_;
    }
    unsigned char* NewBlock(std::size_t size) {  // null for size 0
        if (size == 0 || size > slabLeft_ || size > kOwnSlab) return NewBlockSlab(size);
        unsigned char* block = slabNext_;
        slabNext_ += size;
        slabLeft_ -= size;
        return block;
    }

    // Drops every record and block: the state before a load (count 0, first and cursor null).
    void Clear();

private:
    static constexpr std::size_t kOwnSlab = 64 * 1024;  // larger blocks get a slab of their own

    void NewRecordSlab();
    unsigned char* NewBlockSlab(std::size_t size);  // a block that the newest slab has no room for

    // Records are carved from slabs of a few thousand, as blocks are: no allocation per record.
    std::vector<std::unique_ptr<SignatureRecord[]>> recordSlabs_;
    SignatureRecord* recordNext_ = nullptr;                 // the first free record of the newest one
    std::size_t recordsLeft_ = 0;                           // free records in the newest record slab
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;  // slabs that blocks are carved from
    unsigned char* slabNext_ = nullptr;                     // free part of the newest slab
    std::size_t slabLeft_ = 0;
};

// Where a malformed signature file stopped being read; the records before it are loaded.
struct LoadReport {
    bool complete = true;   // false when the file ended early or held a malformed field
    int32_t announced = 0;  // the count in the header
    int32_t loaded = 0;     // complete records kept (the list's count)
    long line = 0;          // 1-based line of the fault, 0 when complete
    std::string fault;      // e.g. "byte token \"ABC\" is not two characters"
};

// The process-wide list the dialog scans with.
SignatureList& TheSignatureList();

// Loads "sign.dat" from the current directory into TheSignatureList().
// 1 when the file cannot be opened (nothing loaded), 0 otherwise.
int LoadSignatures();

// The same rules for any file (a host path) into any list; the command line and tests use it.
// The file is read only as far as its records go. 1, with nothing loaded, when it cannot be
// opened or a read fails part-way; 0 otherwise.
int LoadSignatureFile(const char* hostPath, SignatureList& into, LoadReport* report = nullptr);

// The same rules for the text of a signature file already in memory (fuzzing and tests).
void LoadSignatureText(std::string_view text, SignatureList& into, LoadReport* report = nullptr);
