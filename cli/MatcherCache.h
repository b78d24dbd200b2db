// MatcherCache: the command line's cache of compiled matcher tables (scan/MatcherTables.h),
// one entry a signature list, so that a scan with a list seen before reads its tables in a few
// milliseconds instead of compiling them.
//
// The folder: $VOMAREL_CACHE_DIR when set (empty: no cache), else the user's cache folder
// (cli/CacheFolder.cpp: $XDG_CACHE_HOME/vomarel, else ~/.cache/vomarel; on Windows
// %LOCALAPPDATA%\Vomarel\cache). It is opened from "/" down and made 0700 where missing; one
// that is a link, is owned by another user or may be written by others is not used. An entry
// is "<key>.tables" (the key in hex: TablesKeyOf the list), written 0600 to a temporary name
// in the folder and renamed over, so that a reader sees the old entry, none or the complete
// new one, whichever processes run at once; only the newest few entries are kept.
//
// Nothing here ever fails a scan or changes its output: an entry that cannot be read or is
// refused is a miss, and a write that fails leaves the folder as it was. Status() says what
// happened, for --explain-matcher.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FolderPath.h"
#include "scan/MatcherTables.h"

class SignatureList;

// The folder the cache would use; nullopt for none (VOMAREL_CACHE_DIR set empty, no home).
std::optional<std::string> MatcherCacheFolder();
// The platform's own cache folder for this user (cli/CacheFolder.cpp); empty when none.
std::string DefaultMatcherCacheFolder();

class MatcherCache {
public:
    // Entries kept when one is written: the newest ones.
    static constexpr std::size_t kKeptEntries = 4;
    // An entry larger than this is not read (at 100,000 signatures an entry is about 20 MB).
    static constexpr std::uint64_t kMaxEntryBytes = 1ull << 30;

    // The cache in `folder` (none when nullopt) for `list`, compiled with the default strategies.
    MatcherCache(const std::optional<std::string>& folder, const SignatureList& list);

    // The matcher read from the list's entry; null on a miss. The list's key is computed
    // here, so that a matcher that calls it on its builder thread (Source) has the start-up
    // free of it.
    std::unique_ptr<SignatureMatcher> Load();
    // Load, as MatcherBuild::tables: a matcher built with it takes its tables from the entry
    // on its builder thread, or compiles on a miss. The cache must outlive that matcher.
    std::function<std::unique_ptr<SignatureMatcher>()> Source() {
        return [this] { return Load(); };
    }
    // Writes the list's entry from a matcher compiled from it (waits until it is ready), then
    // removes all but the newest kKeptEntries entries. Silent on failure.
    void Store(const SignatureMatcher& matcher);

    // "read from the cache in FOLDER", "compiled; ...": what Load and Store did. Where Load
    // runs on a matcher's builder thread, these are read once that matcher is ready.
    const std::string& Status() const { return status_; }
    bool Hit() const { return hit_; }

private:
    const SignatureList& list_;
    std::string folderPath_;
    OpenFolder folder_;
    MatcherTablesKey key_{};
    std::string entry_;
    std::string status_;
    bool hit_ = false;
};
