// The directory search's part that is the same on every host: splitting the pattern, the
// wildcard match, the entry list and stepping through it. Listing a folder and examining an
// entry are the host's (platform/FileFind.cpp, platform/win32/FileFind.cpp).
#include "platform/FileFind.h"

#include <cctype>
#include <cerrno>

#include "platform/NameEscape.h"

namespace {

// Keeps the state of one directory search and steps through its entries. Start resets that state
// and splits the path, Add appends what the host's listing finds, and the FindNext methods move
// next_ and point current_ at an entry. The getters read through current_ and give empty, zero or
// false values while it is null. Names lie in one shared buffer and are reached by offset.
char Fold(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool CFileFind::IsAllPattern(std::string_view mask) { return mask == "*" || mask == "*.*"; }

// "*" any run, "?" one character, everything else itself, ASCII letters in either case.
bool CFileFind::WildcardMatch(std::string_view mask, std::string_view name) {
    // Taken before the loop because "*.*" must also accept a name without a dot, such as "README",
    // which the matching below would refuse.
    if (IsAllPattern(mask)) return true;
    std::size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || Fold(mask[m]) == Fold(name[n]))) {
            ++m;
            ++n;
        } else if (m < mask.size() && mask[m] == '*') {
            // Remembers the star and lets it take nothing at first; a later mismatch returns here
            // and gives it one more character. With "*ab" and "aab", "b" fails against the second
            // "a", so the star takes the first "a" and "ab" then matches the rest.
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    // The name is used up here, so the match holds only if nothing but stars was left in the mask.
    return m == mask.size();
}

bool CFileFind::Start(std::string_view path, std::string_view& last) {
    Close();
    // Set in advance, so that a caller returning false without an errno of its own, as when the
    // path has no host form, still reports ENOENT.
    lastError_ = ENOENT;
    listError_ = 0;
    const std::size_t sep = path.find_last_of("\\/");
    if (sep == std::string_view::npos) return false;
    // A view into the caller's path, valid only as long as that text is.
    last = path.substr(sep + 1);
    if (last.empty()) return false;
    folder_ = std::string(path.substr(0, sep + 1));
    return true;
}

void CFileFind::Add(std::string_view name, bool directory, bool readOnly, std::uint64_t length, FileId id) {
    Entry e;
    e.length = length;
    e.id = id;
    // Taken before the append, so it is where this name will begin. Adding "ab" and then "c" gives
    // offsets 0 and 3, the terminator counting as one. Offsets stay right when names_ reallocates.
    e.nameAt = static_cast<std::uint32_t>(names_.size());
    e.nameSize = static_cast<std::uint32_t>(name.size());
    e.directory = directory;
    e.readOnly = readOnly;
    names_.append(name);
    names_.push_back('\0');  // so that a host call can take the name as it stands
    entries_.push_back(e);
}

CFileFind::~CFileFind() { CloseFolder(); }

bool CFileFind::FindNextExamined() {
    while (next_ < entries_.size()) {
        // next_ moves on before the examination, so an entry that is passed over is not tried
        // again.
        Entry& e = entries_[next_++];
        if (!e.examined) ExamineEntry(e);
        if (e.reported) {
            current_ = &e;
            return true;
        }
    }
    current_ = nullptr;
    // Nothing is left to examine, so the folder's descriptor can go without waiting for Close.
    CloseFolder();
    return false;
}

void CFileFind::ExamineAll() {
    // Entries that drop out are only marked, not erased, so next_ and current_ stay valid.
    for (std::size_t i = next_; i < entries_.size(); ++i)
        if (!entries_[i].examined) ExamineEntry(entries_[i]);
    CloseFolder();
}

bool CFileFind::FindNextFile() {
    if (next_ >= entries_.size()) return false;
    current_ = &entries_[next_++];
    // With three entries the calls give true, true, false, and the third is current after that
    // false; a loop must handle the entry before it tests the result.
    return next_ < entries_.size();
}

std::string CFileFind::GetFileName() const {
    if (current_ == nullptr) return {};
    // An exact search stored the shown name already; escaping it again could change it.
    return exact_ ? std::string(NameOf(*current_)) : EscapeHostName(NameOf(*current_));
}

std::string CFileFind::GetFilePath() const {
    if (current_ == nullptr) return {};
    if (exact_) return exactPath_;
    return folder_ + EscapeHostName(NameOf(*current_));
}

std::string CFileFind::GetRoot() const { return folder_; }

bool CFileFind::IsDirectory() const { return current_ != nullptr && current_->directory; }

bool CFileFind::IsDots() const {
    if (current_ == nullptr || !current_->directory) return false;
    const std::string_view name = NameOf(*current_);
    return name == "." || name == "..";
}

bool CFileFind::IsReadOnly() const { return current_ != nullptr && current_->readOnly; }

bool CFileFind::MatchesMask(std::uint32_t mask) const {
    if (current_ == nullptr) return false;
    std::uint32_t attributes = 0;
    if (current_->directory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (current_->readOnly) attributes |= FILE_ATTRIBUTE_READONLY;
    // NORMAL stands only for an entry with no other bit: a read-only file has 0x01 and does not
    // match a mask of 0x80.
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    return (attributes & mask) != 0;
}

std::uint64_t CFileFind::GetLength64() const { return current_ ? current_->length : 0; }

// A length of 4294967301 (2^32 + 5) comes back as 5.
std::uint32_t CFileFind::GetLength() const { return static_cast<std::uint32_t>(GetLength64() & 0xFFFFFFFFu); }

FileId CFileFind::GetId() const { return current_ ? current_->id : FileId{}; }

// Leaves lastError_ and listError_ alone, so both can still be read after closing; Start resets
// them.
void CFileFind::Close() {
    CloseFolder();
    entries_.clear();
    names_.clear();
    next_ = 0;
    // Pointed into entries_, which was just cleared.
    current_ = nullptr;
    folder_.clear();
    exactPath_.clear();
    exact_ = false;
}
