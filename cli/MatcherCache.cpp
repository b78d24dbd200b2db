#include "cli/MatcherCache.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/File.h"
#include "signatures/SignatureList.h"

namespace {

constexpr const char* kEntrySuffix = ".tables";
constexpr const char* kTempPrefix = ".tables-";  // then "PID-START-N": the writing process
constexpr std::size_t kKeyDigits = 64;

bool IsEntryName(const std::string& name) {
    const std::string suffix = kEntrySuffix;
    if (name.size() != kKeyDigits + suffix.size() || name.compare(kKeyDigits, suffix.size(), suffix) != 0)
        return false;
    return std::all_of(name.begin(), name.begin() + kKeyDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The tag of the process that writes a temporary name, or empty for another name.
std::string TempWriter(const std::string& name) {
    const std::string prefix = kTempPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return {};
    const std::size_t last = name.rfind('-');
    if (last == std::string::npos || last <= prefix.size()) return {};
    return name.substr(prefix.size(), last - prefix.size());
}

}  // namespace

MatcherCache::MatcherCache(const std::optional<std::string>& folder, const SignatureList& list)
    : list_(list) {
    if (!folder) {
        status_ = "compiled (no cache folder)";
        return;
    }
    folderPath_ = *folder;
    std::string why;
    folder_ = OpenPrivateFolder(folderPath_, why, true);
    if (!folder_.IsOpen()) {
        status_ = "compiled (the cache folder is not used: " + why + ")";
        return;
    }
    status_ = "compiled (no entry in the cache " + folderPath_ + ")";
}

std::unique_ptr<SignatureMatcher> MatcherCache::Load() {
    if (!folder_.IsOpen()) return nullptr;
    key_ = TablesKeyOf(list_.first, list_.count, MatcherStrategies{});
    if (std::all_of(key_.begin(), key_.end(), [](unsigned char b) { return b == 0; })) {
        folder_ = OpenFolder();  // no digest to be had: no key to find an entry by
        status_ = "compiled (no key for the signatures)";
        return nullptr;
    }
    entry_ = KeyHex(key_) + kEntrySuffix;
    try {
        CFile file;
        if (!file.OpenAt(folder_, entry_, CFile::modeRead)) return nullptr;
        const std::uint64_t length = file.GetLength();
        if (length > kMaxEntryBytes) {
            status_ = "compiled (the cache entry is too large)";
            return nullptr;
        }
        // Read in pieces as the tables need them, the large ones straight into their place
        // (on the matcher's builder threads, by offset): the entry is never held whole beside
        // them. A read that fails is a short one, and so a refusal.
        const TablesAt at = [&file](unsigned char* to, std::size_t n, std::uint64_t from) -> std::size_t {
            const ReadFileResult r =
                file.ReadChunkAt(to, static_cast<std::uint32_t>(std::min<std::size_t>(n, 1u << 30)), from);
            return r.ok ? r.count : 0;
        };
        std::string refusal;
        auto matcher = ReadMatcherTables(list_.first, list_.count, MatcherStrategies{}, key_, at,
                                         static_cast<std::size_t>(length), 1, &refusal);
        file.Close();
        if (!matcher) {
            status_ = "compiled (the cache entry was refused: " + refusal + ")";
            return nullptr;
        }
        hit_ = true;
        status_ = "read from the cache " + folderPath_;
        return matcher;
    } catch (...) {
        status_ = "compiled (the cache entry could not be read)";
        return nullptr;
    }
}

void MatcherCache::Store(const SignatureMatcher& matcher) {
    try {
        matcher.WaitReady();  // its builder thread may be the one that ran Load
    } catch (...) {
        return;
    }
    if (!folder_.IsOpen() || hit_ || entry_.empty()) return;
    static std::atomic<unsigned> written{0};
    const std::string temp = kTempPrefix + ProcessTag() + "-" + std::to_string(written++);
    bool created = false;
    try {
        CFile file = CFile::CreateIn(folder_, temp, 0600);
        created = true;
        // In pieces, the header last over its place: the stream is never held whole.
        const auto header =
            WriteMatcherTables(matcher, key_, [&file](const unsigned char* bytes, std::size_t n) {
                for (std::size_t at = 0; at < n;) {
                    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(n - at, 1u << 30));
                    file.Write(bytes + at, piece);
                    at += piece;
                }
            });
        file.Seek(0);
        file.Write(header.data(), static_cast<std::uint32_t>(header.size()));
        // On the disk before it takes the entry's name, so that after a power cut the entry
        // is the old one or the whole new one (a torn one would fail its checksum and be
        // compiled again, but the folder should never hold one). Only a miss pays for it.
        file.Flush();
        file.Close();
        if (!RenameOwnFile(folder_, temp, entry_)) {
            RemoveOwnFile(folder_, temp);
            return;
        }
        created = false;
    } catch (...) {
        if (created) RemoveOwnFile(folder_, temp);
        return;
    }
    // The newest entries stay; older ones go, with what writers that died left behind.
    struct Entry {
        std::string name;
        FileTime modified;
    };
    std::vector<Entry> entries;
    for (const std::string& name : NamesIn(folder_)) {
        if (const std::string writer = TempWriter(name); !writer.empty()) {
            if (!ProcessRuns(writer)) RemoveOwnFile(folder_, name);
            continue;
        }
        if (!IsEntryName(name)) continue;
        try {
            CFile file;
            if (!file.OpenAt(folder_, name, CFile::modeRead)) continue;
            entries.push_back({name, file.GetAttributes().modified});
        } catch (...) {}
    }
    if (entries.size() <= kKeptEntries) return;
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        // The one just written first, whatever the clock says.
        if ((a.name == entry_) != (b.name == entry_)) return a.name == entry_;
        return a.modified.sec != b.modified.sec ? a.modified.sec > b.modified.sec
                                                : a.modified.nsec > b.modified.nsec;
    });
    for (std::size_t i = kKeptEntries; i < entries.size(); ++i) RemoveOwnFile(folder_, entries[i].name);
}
