// The signature file loader: reads a signature file into a signature list.
//
// The file is read through a buffer and taken apart as it is read, by a small tokenizer that
// behaves like the stream formats the file was designed for: "%d" skips white space and reads
// an optional sign and digits, leaving whatever follows; "%s" skips white space and reads a
// run of non-white-space; a blank in a format skips white space; "/n" takes a "/" if it is
// next and then an "n" if it is next. Nothing behind the last announced record is read, so
// memory follows what is loaded, not the size of the file. A UTF-8 byte-order mark at the
// start is skipped. Input outside the format stops the load at the record where it is met:
// the complete records before it stay loaded, the count says how many those are, and the
// report says where. A read error keeps nothing (the result is that of a file that cannot be
// opened).
//
// A record of the usual form ("NAME COUNT HH HH ... HH /n") that the buffer holds whole is
// taken in one piece (Input::TakeRecord), with exactly what the tokenizer would take; any
// other record, and any fault, goes token by token, where the rules are.
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/HostFileReader.h"
#include "signatures/LoaderPaths.h"
#include "signatures/SignatureList.h"

namespace {

constexpr std::size_t kMaxName = sizeof(SignatureRecord::name) - 1;  // 19 significant characters

// White space as the stream formats see it: space, tab, line feed, vertical tab, form feed, CR.
constexpr auto kWhite = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
    return table;
}();

inline bool IsWhite(char c) { return kWhite[static_cast<unsigned char>(c)]; }

// A byte token's value: the high digit h = c1 + 9 from "A" (65) on, else c1, of which only the
// low four bits count; the low digit l = c2 - 55 from "A" on, else c2 - 48. Both characters are
// taken as signed 8-bit codes, as stored files expect ("0a" is 0x2A, "ff" is 0x1F).
constexpr unsigned char ConvertByteToken(char first, char second) {
    const int c1 = static_cast<signed char>(first);
    const int c2 = static_cast<signed char>(second);
    const int h = c1 >= 65 ? c1 + 9 : c1;
    const int l = c2 >= 65 ? c2 - 55 : c2 - 48;
    return static_cast<unsigned char>(((h * 16) + l) & 0xFF);
}

// ConvertByteToken as two tables, one for each character of a token, which also say whether
// the character is white space: the sum of a token's two entries is its value in the low 8
// bits (the high digit does not depend on the second character nor the low digit on the
// first, and the sum of the two is taken modulo 256), and above bit 8 a kFirstWhite or a
// kSecondWhite flag where a character is white space (the carry of the low parts reaches bit
// 8 only). A third table flags the byte after a token where it is not a blank.
constexpr unsigned kFirstWhite = 0x200;
constexpr unsigned kSecondWhite = 0x400;
constexpr unsigned kNotBlank = 0x800;
struct TokenHalves {
    std::array<std::uint16_t, 256> first{};     // ConvertByteToken(c, '0'): the low digit of "0" is 0
    std::array<std::uint16_t, 256> second{};    // ConvertByteToken('\0', c): the high digit of NUL is 0
    std::array<std::uint16_t, 256> notBlank{};  // kNotBlank for all but " " (after a token)
};
constexpr TokenHalves kTokenHalves = [] {
    TokenHalves t;
    for (std::size_t c = 0; c < 256; ++c) {
        t.first[c] = static_cast<std::uint16_t>(ConvertByteToken(static_cast<char>(c), '0') |
                                                (kWhite[c] ? kFirstWhite : 0));
        t.second[c] = static_cast<std::uint16_t>(ConvertByteToken('\0', static_cast<char>(c)) |
                                                 (kWhite[c] ? kSecondWhite : 0));
        t.notBlank[c] = static_cast<std::uint16_t>(c == ' ' ? 0 : kNotBlank);
    }
    return t;
}();
constexpr unsigned TokenSum(unsigned char first, unsigned char second) {
    return unsigned{kTokenHalves.first[first]} + unsigned{kTokenHalves.second[second]};
}
// The tables give ConvertByteToken's value and the white-space flags for every pair whose
// first character is in [from, to) (checked in pieces, within the compilers' step limits).
constexpr bool TokenHalvesHold(unsigned from, unsigned to) {
    for (unsigned a = from; a < to; ++a)
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned sum = TokenSum(static_cast<unsigned char>(a), static_cast<unsigned char>(b));
            if (static_cast<unsigned char>(sum) !=
                    ConvertByteToken(static_cast<char>(a), static_cast<char>(b)) ||
                ((sum & kFirstWhite) != 0) != kWhite[a] || ((sum & kSecondWhite) != 0) != kWhite[b])
                return false;
        }
    return true;
}
static_assert(TokenHalvesHold(0, 32) && TokenHalvesHold(32, 64) && TokenHalvesHold(64, 96));
static_assert(TokenHalvesHold(96, 128) && TokenHalvesHold(128, 160) && TokenHalvesHold(160, 192));
static_assert(TokenHalvesHold(192, 224) && TokenHalvesHold(224, 256));

// Two tokens and their blanks ("HH HH ") as the first six bytes of an 8-byte word read from
// memory: the byte `i` of the word, and the word's blanks (bytes 2 and 5) and where they are.
constexpr unsigned WordByte(std::uint64_t word, int i) {
    return static_cast<unsigned>(word >> (std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i)) &
           0xFF;
}
constexpr std::uint64_t kPairBlankMask =
    std::bit_cast<std::uint64_t>(std::array<unsigned char, 8>{0, 0, 0xFF, 0, 0, 0xFF, 0, 0});
constexpr std::uint64_t kPairBlanks =
    std::bit_cast<std::uint64_t>(std::array<unsigned char, 8>{0, 0, ' ', 0, 0, ' ', 0, 0});

// The byte tokens of a record in the usual layout, `count` (at least 1) of them from `in`:
// two non-white characters and one blank each, the last one's blank any white space. Their
// values go to `out`; false when a token is of another form (`out` is then of no use). No
// branch a token: the form is in the flags of the table entries and in the blanks of the
// words, looked at once at the end. Two tokens a word, each word read from within the tokens
// (the last one comes after them).
inline bool TakeUsualTokens(const unsigned char* in, std::size_t count, unsigned char* out) {
    unsigned odd = 0;  // above bit 8: a character is white space or a blank is not one
    std::uint64_t wrong = 0;
    std::size_t k = 0;
    for (; k + 2 < count; k += 2, in += 6) {
        std::uint64_t word;
        std::memcpy(&word, in, sizeof word);
        wrong |= (word & kPairBlankMask) ^ kPairBlanks;
        const unsigned first = TokenSum(static_cast<unsigned char>(WordByte(word, 0)),
                                        static_cast<unsigned char>(WordByte(word, 1)));
        const unsigned second = TokenSum(static_cast<unsigned char>(WordByte(word, 3)),
                                         static_cast<unsigned char>(WordByte(word, 4)));
        out[k] = static_cast<unsigned char>(first);
        out[k + 1] = static_cast<unsigned char>(second);
        odd |= first | second;
    }
    for (; k + 1 < count; ++k, in += 3) {
        const unsigned sum = TokenSum(in[0], in[1]) + unsigned{kTokenHalves.notBlank[in[2]]};
        out[k] = static_cast<unsigned char>(sum);
        odd |= sum;
    }
    const unsigned sum = TokenSum(in[0], in[1]);
    out[k] = static_cast<unsigned char>(sum);
    odd |= sum;
    return wrong == 0 && (odd & ~0x1FFu) == 0 && kWhite[in[2]];
}

// The white space from `p` up to the next other byte, its line feeds counted in `line`: that
// byte, or null when the white space reaches `end`.
inline const char* SkipWhiteIn(const char* p, const char* end, long& line) {
    for (; p < end; ++p) {
        if (!IsWhite(*p)) return p;
        line += *p == '\n' ? 1 : 0;
    }
    return nullptr;
}

// The first byte of at most 0x20 in the 24 bytes from `p`, where it is white space and
// there is one: the end of a name of up to 23 characters, found eight bytes at a time. Null
// when there is none or it is another control character (the caller then looks byte by byte).
inline const char* NameEndIn24(const char* p) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    constexpr std::uint64_t kAbove20 = 0x5F5F5F5F5F5F5F5FULL;  // + 0x5F sets bit 7 from 0x21 on
    for (int i = 0; i < 3; ++i, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        // Bit 7 of each byte of at most 0x20, byte by byte (no carry crosses a byte).
        const std::uint64_t low = ~(((word & kLow7) + kAbove20) | word) & kHigh;
        if (low == 0) continue;
        const int at = std::endian::native == std::endian::little ? std::countr_zero(low) / 8
                                                                  : std::countl_zero(low) / 8;
        return IsWhite(p[at]) ? p + at : nullptr;
    }
    return nullptr;
}

// The input of a load: a whole text in memory, or a file read through a buffer of
// kBufferSize bytes, refilled as the tokens are taken, so that only the part of the file that
// holds the records is ever read, and memory does not grow with the file. A read error ends
// the input (Failed() then says so). Lines are counted as bytes are taken.
class Input {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    explicit Input(std::string_view text) : data_(text.data()), end_(text.size()) {}
    explicit Input(HostFileReader& file)
        : file_(&file), buffer_(new char[kBufferSize]), data_(buffer_.get()) {}

    // The next byte, or -1 at the end of the input.
    int Peek() {
        if (pos_ == end_ && !Ensure(1)) return -1;
        return static_cast<unsigned char>(data_[pos_]);
    }
    // The byte `ahead` bytes after the next one (ahead < 4), or -1.
    int PeekAhead(std::size_t ahead) {
        if (end_ - pos_ <= ahead && !Ensure(ahead + 1)) return -1;
        return static_cast<unsigned char>(data_[pos_ + ahead]);
    }
    // Takes the next byte (there is one: Peek said so).
    void Take() {
        const char c = data_[pos_++];
        if (c == '\n') {
            ++line_;
        } else if (!IsWhite(c)) {
            lastLine_ = line_;
        }
    }

    // Takes white space up to the next other byte or the end.
    void SkipWhite() {
        for (;;) {
            while (pos_ < end_ && IsWhite(data_[pos_])) {
                if (data_[pos_] == '\n') ++line_;
                ++pos_;
            }
            if (pos_ < end_ || !Ensure(1)) return;
        }
    }

    // Takes the run of non-white bytes that starts here, keeping its first `keep` bytes in
    // `head`; its length.
    std::size_t TakeRun(char* head, std::size_t keep) {
        std::size_t size = 0;
        for (;;) {
            const std::size_t start = pos_;
            while (pos_ < end_ && !IsWhite(data_[pos_])) ++pos_;
            const std::size_t n = pos_ - start;
            if (size < keep) std::memcpy(head + size, data_ + start, n < keep - size ? n : keep - size);
            size += n;
            if (pos_ < end_ || !Ensure(1)) break;
        }
        if (size > 0) lastLine_ = line_;
        return size;
    }

    // A byte token of exactly two characters starting here, followed by white space, where the
    // buffer holds all three: taken (the white space not), its characters in `pair`. False,
    // with nothing taken, for anything else (the caller then takes the token the long way).
    bool TakePair(char* pair) {
        if (end_ - pos_ < 3) return false;
        const char* p = data_ + pos_;
        if (IsWhite(p[0]) || IsWhite(p[1]) || !IsWhite(p[2])) return false;
        pair[0] = p[0];
        pair[1] = p[1];
        pos_ += 2;
        lastLine_ = line_;
        return true;
    }

    // A record of the usual form as TakeRecord takes it: its name in the buffer (valid until the
    // next byte is asked for), its byte count and where its bytes were written.
    struct UsualRecord {
        const char* name = nullptr;
        std::size_t nameSize = 0;
        std::uint32_t byteCount = 0;
        const unsigned char* bytes = nullptr;
    };

    // A whole record of the usual form where the buffer holds it: white space, a name of at
    // most kMaxName characters, white space, a count of at most 9 digits without a sign, white
    // space, that many byte tokens of two characters each followed by white space, and a "/n"
    // or a part of one. Taken exactly as the token-by-token path takes it (the same bytes, the
    // same lines, the same line of the last non-white byte), its bytes written where the list
    // will carve their block (SignatureList::NextBlock), or else in `scratch` (grown when it is
    // too small). False, with nothing taken, for anything else: a token or a
    // count of another form, or a record that the buffer does not hold up to the byte after its
    // end (that path may have to read for it). The caller then takes the record token by
    // token, which also finds and reports any fault; no rule of the format is decided here.
    bool TakeRecord(UsualRecord& record, const SignatureList& list, std::string& scratch) {
        const char* const end = data_ + end_;
        long line = line_;
        const char* p = SkipWhiteIn(data_ + pos_, end, line);
        if (p == nullptr) return false;
        const char* const name = p;
        if (end - p >= 24) {
            p = NameEndIn24(p);  // the name is at most kMaxName characters, found in 24 bytes
            if (p == nullptr) return false;
        } else {
            while (p < end && !IsWhite(*p)) ++p;
        }
        const auto nameSize = static_cast<std::size_t>(p - name);
        if (nameSize > kMaxName || (p = SkipWhiteIn(p, end, line)) == nullptr) return false;

        const char* const digits = p;
        std::uint32_t count = 0;
        for (; p < end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
            if (p - digits == 9) return false;  // may not fit: left to the long way
            count = count * 10 + static_cast<std::uint32_t>(*p - '0');
        }
        if (p == digits) return false;
        long last = line;
        if ((p = SkipWhiteIn(p, end, line)) == nullptr) return false;

        // Each token takes three bytes at least: a count the buffer cannot hold is not tried.
        if (count > static_cast<std::size_t>(end - p) / 3) return false;
        unsigned char* out = list.NextBlock(count);
        if (out == nullptr) {
            if (scratch.size() < count) scratch.resize(count);
            out = reinterpret_cast<unsigned char*>(scratch.data());
        }
        std::uint32_t k = 0;
        if (count > 0 && TakeUsualTokens(reinterpret_cast<const unsigned char*>(p), count, out)) {
            // The usual layout, decoded at once; the white space after the last token is left.
            last = line;
            if ((p = SkipWhiteIn(p + 3 * count - 1, end, line)) == nullptr) return false;
            k = count;
        }
        // Any other: token by token, from the first one again.
        for (; k < count; ++k) {
            // Here *p is in the buffer and not white.
            if (end - p < 3 || IsWhite(p[1]) || !IsWhite(p[2])) return false;
            out[k] = static_cast<unsigned char>(
                TokenSum(static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[1])));
            last = line;
            if ((p = SkipWhiteIn(p + 2, end, line)) == nullptr) return false;
        }

        // "/n": a "/" if it is next, and then an "n" if it is next.
        if (*p == '/') {
            last = line;
            if (++p == end) return false;
            if (*p == 'n') ++p;
        }

        record.name = name;
        record.nameSize = nameSize;
        record.byteCount = count;
        record.bytes = out;
        pos_ = static_cast<std::size_t>(p - data_);
        line_ = line;
        lastLine_ = last;
        return true;
    }

    // The 1-based line of the next byte.
    long Line() const { return line_; }
    // The line of the last non-white byte taken (where a file that ends early stops).
    long LastLine() const { return lastLine_; }
    bool Failed() const { return error_ != 0; }
    int Error() const { return error_; }

private:
    // At least `count` bytes from the next one in the buffer; false when the input ends first.
    bool Ensure(std::size_t count) {
        if (file_ == nullptr || error_ != 0) return end_ - pos_ >= count;
        while (end_ - pos_ < count) {
            if (pos_ > 0) {
                std::memmove(buffer_.get(), data_ + pos_, end_ - pos_);
                end_ -= pos_;
                pos_ = 0;
            }
            int error = 0;
            const std::ptrdiff_t n = file_->Read(buffer_.get() + end_, kBufferSize - end_, error);
            if (n < 0) {
                error_ = error != 0 ? error : EIO;
                return false;
            }
            if (n == 0) return false;
            end_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    HostFileReader* file_ = nullptr;
    std::unique_ptr<char[]> buffer_;
    const char* data_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    long line_ = 1;
    long lastLine_ = 1;
    int error_ = 0;
};

// A token as the loader needs it: its first characters (enough for a name, a byte token or a
// report) and its full length, so that a token of any length takes no memory.
struct Token {
    static constexpr std::size_t kKept = 25;
    std::array<char, kKept> head{};
    std::size_t size = 0;
    bool Empty() const { return size == 0; }
    std::string_view Kept() const { return {head.data(), size < kKept ? size : kKept}; }
};

class Tokenizer {
public:
    explicit Tokenizer(Input& in) : in_(in) {}

    void SkipWhite() { in_.SkipWhite(); }

    // A UTF-8 byte-order mark at the very start, as editors on Windows write it: skipped.
    void SkipByteOrderMark() {
        if (in_.Peek() == 0xEF && in_.PeekAhead(1) == 0xBB && in_.PeekAhead(2) == 0xBF)
            for (int i = 0; i < 3; ++i) in_.Take();
    }

    long Line() const { return in_.Line(); }
    long LastLine() const { return in_.LastLine(); }

    // "%s": a run of non-white-space after white space; empty at the end of the input.
    Token Next() {
        SkipWhite();
        Token t;
        t.size = in_.TakeRun(t.head.data(), Token::kKept);
        return t;
    }

    enum class Number { ok, notANumber, end };

    // "%d": white space, an optional sign, then digits. Values beyond 32 bits are clamped and
    // flagged. On notANumber nothing but white space is taken. `text` gets the number's first
    // characters, as written, for reports.
    Number Integer(std::int64_t& value, bool& outOfRange, std::string& text) {
        SkipWhite();
        outOfRange = false;
        text.clear();
        int c = in_.Peek();
        if (c < 0) return Number::end;
        const bool sign = c == '+' || c == '-';
        const int digit = sign ? in_.PeekAhead(1) : c;
        if (digit < '0' || digit > '9') return Number::notANumber;
        const bool negative = c == '-';
        if (sign) {
            text.push_back(static_cast<char>(c));
            in_.Take();
        }
        std::int64_t v = 0;
        constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        for (c = in_.Peek(); c >= '0' && c <= '9'; c = in_.Peek()) {
            if (v <= kLimit) v = v * 10 + (c - '0');
            if (text.size() < Token::kKept) text.push_back(static_cast<char>(c));
            in_.Take();
        }
        if (negative) v = -v;
        if (v > std::numeric_limits<std::int32_t>::max()) {
            v = std::numeric_limits<std::int32_t>::max();
            outOfRange = true;
        } else if (v < std::numeric_limits<std::int32_t>::min()) {
            v = std::numeric_limits<std::int32_t>::min();
            outOfRange = true;
        }
        value = v;
        return Number::ok;
    }

    // "/n": a "/" if it is next, and then an "n" if it is next.
    void Marker() {
        if (in_.Peek() == '/') {
            in_.Take();
            if (in_.Peek() == 'n') in_.Take();
        }
    }

private:
    Input& in_;
};

// Text for a report: at most 24 characters, anything unprintable as "?"; "..." when the
// text had more (`size` is its full length).
std::string Shown(std::string_view kept, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < kept.size() && i < 24; ++i) {
        const auto c = static_cast<unsigned char>(kept[i]);
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    if (size > 24) out += "...";
    return out;
}
std::string Shown(const Token& token) { return Shown(token.Kept(), token.size); }

// Loads the records; `fast` takes each record of the usual form in one piece
// (Input::TakeRecord), else every record is taken token by token (the reference the tests
// and the fuzzer compare the fast path with).
void Load(Input& input, SignatureList& list, LoadReport& report, bool fast) {
    Tokenizer in(input);
    in.SkipByteOrderMark();

    // Header: "%d/n".
    std::int64_t announced = 0;
    bool outOfRange = false;
    std::string numberText;
    const auto header = in.Integer(announced, outOfRange, numberText);
    if (header == Tokenizer::Number::ok) in.Marker();

    SignatureRecord* first = list.NewRecord();
    list.first = first;
    list.cursor = first;

    if (header != Tokenizer::Number::ok) {
        report.complete = false;
        report.line = header == Tokenizer::Number::end ? 1 : in.Line();
        report.fault = header == Tokenizer::Number::end
                           ? "the file holds no signature count"
                           : "the signature count \"" + Shown(in.Next()) + "\" is not a number";
        return;
    }
    list.count = static_cast<std::int32_t>(announced);
    report.announced = list.count;

    auto stop = [&](std::int32_t loaded, long line, std::string fault) {
        list.count = loaded;
        report.complete = false;
        report.loaded = loaded;
        report.line = line;
        report.fault = std::move(fault);
    };

    // The record is complete: fill the cursor and open a new trailing record. Its bytes may
    // already be where its block is carved from.
    const auto keep = [&list](const char* name, std::size_t nameSize, std::int32_t byteCount,
                              const void* bytes, std::size_t size) {
        SignatureRecord* record = list.cursor;
        std::memcpy(record->name, name, nameSize);
        record->name[nameSize] = '\0';
        record->byteCount = byteCount;
        record->bytes = list.NewBlock(size);
        if (size != 0 && record->bytes != bytes) std::memcpy(record->bytes, bytes, size);
        SignatureRecord* trailing = list.NewRecord();
        record->next = trailing;
        list.cursor = trailing;
    };

    std::string scratch;  // the bytes of the record being read, before it is known complete
    for (std::int32_t index = 0; index < report.announced; ++index) {
        if (fast) {
            Input::UsualRecord usual;
            if (input.TakeRecord(usual, list, scratch)) {
                keep(usual.name, usual.nameSize, static_cast<std::int32_t>(usual.byteCount), usual.bytes,
                     usual.byteCount);
                continue;
            }
        }
        const auto recordNo = [index] { return std::to_string(index + 1); };

        // "%s %d "
        in.SkipWhite();
        const long nameLine = in.Line();
        const Token name = in.Next();
        if (name.Empty()) {
            stop(index, in.LastLine(),
                 "the file ends early: " + std::to_string(index) + " of " + std::to_string(report.announced) +
                     " signatures read");
            return;
        }
        if (name.size > kMaxName) {
            stop(index, nameLine,
                 "signature " + recordNo() + ": the name \"" + Shown(name) + "\" has 20 or more characters");
            return;
        }
        std::int64_t byteCount = 0;
        in.SkipWhite();
        const long countLine = in.Line();
        const auto number = in.Integer(byteCount, outOfRange, numberText);
        if (number == Tokenizer::Number::end) {
            stop(index, in.LastLine(), "the file ends early: signature " + recordNo() + " has no byte count");
            return;
        }
        if (number == Tokenizer::Number::notANumber) {
            stop(index, countLine,
                 "signature " + recordNo() + ": the byte count \"" + Shown(in.Next()) + "\" is not a number");
            return;
        }
        if (outOfRange || byteCount < 0) {
            stop(index, countLine,
                 "signature " + recordNo() + ": the byte count " + Shown(numberText, numberText.size()) +
                     (byteCount < 0 ? " is negative" : " is too large"));
            return;
        }
        in.SkipWhite();

        // byteCount times "%s "
        scratch.clear();
        for (std::int64_t k = 0; k < byteCount; ++k) {
            char pair[2];
            if (input.TakePair(pair)) {
                scratch.push_back(static_cast<char>(ConvertByteToken(pair[0], pair[1])));
                in.SkipWhite();
                continue;
            }
            const long tokenLine = in.Line();
            const Token token = in.Next();
            if (token.Empty()) {
                stop(index, in.LastLine(),
                     "the file ends early: signature " + recordNo() + " has " + std::to_string(k) + " of " +
                         std::to_string(byteCount) + " bytes");
                return;
            }
            if (token.size != 2) {
                stop(index, tokenLine,
                     "signature " + recordNo() + ": the byte token \"" + Shown(token) +
                         "\" is not two characters");
                return;
            }
            scratch.push_back(static_cast<char>(ConvertByteToken(token.head[0], token.head[1])));
            in.SkipWhite();
        }
        in.Marker();

        keep(name.head.data(), name.size, static_cast<std::int32_t>(byteCount), scratch.data(),
             scratch.size());
    }
    report.loaded = list.count > 0 ? list.count : 0;
}

}  // namespace

int LoadSignatureFile(const char* hostPath, SignatureList& into, LoadReport* report, LoadPath path) {
    LoadReport local;
    LoadReport& r = report != nullptr ? *report : local;
    r = LoadReport{};
    into.Clear();

    HostFileReader file;
    if (hostPath == nullptr || !file.Open(hostPath)) {
        r.complete = false;
        r.fault = "the file cannot be opened";
        return 1;
    }
    Input input(file);
    Load(input, into, r, path == LoadPath::usual);
    if (input.Failed()) {
        // What was read may be any part of the file: nothing of it is kept.
        const int error = input.Error();
        into.Clear();
        r = LoadReport{};
        r.complete = false;
        r.fault = std::string("the file cannot be read: ") + std::strerror(error);
        return 1;
    }
    return 0;
}

void LoadSignatureText(std::string_view text, SignatureList& into, LoadReport* report, LoadPath path) {
    LoadReport local;
    LoadReport& r = report != nullptr ? *report : local;
    r = LoadReport{};
    into.Clear();
    Input input(text);
    Load(input, into, r, path == LoadPath::usual);
}

int LoadSignatureFile(const char* hostPath, SignatureList& into, LoadReport* report) {
    return LoadSignatureFile(hostPath, into, report, LoadPath::usual);
}

void LoadSignatureText(std::string_view text, SignatureList& into, LoadReport* report) {
    LoadSignatureText(text, into, report, LoadPath::usual);
}

int LoadSignatures() { return LoadSignatureFile("sign.dat", TheSignatureList(), nullptr); }
