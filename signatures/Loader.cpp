// The signature file loader: reads a signature file into a signature list.
//
// The file is read whole and taken apart by a small tokenizer that behaves like the stream
// formats the file was designed for: "%d" skips white space and reads an optional sign and
// digits, leaving whatever follows; "%s" skips white space and reads a run of non-white-space;
// a blank in a format skips white space; "/n" takes a "/" if it is next and then an "n" if it is
// next. Input outside the format stops the load at the record where it is met: the complete
// records before it stay loaded, the count says how many those are, and the report says where.
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/File.h"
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

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    void SkipWhite() {
        while (pos_ < text_.size() && IsWhite(text_[pos_])) ++pos_;
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    std::size_t Position() const { return pos_; }

    // "%s": a run of non-white-space after white space; empty at the end of the text.
    std::string_view Token() {
        SkipWhite();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !IsWhite(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // The token that starts here, without taking it (for reports).
    std::string_view PeekToken() {
        const std::size_t save = pos_;
        const std::string_view t = Token();
        pos_ = save;
        return t;
    }

    enum class Number { ok, notANumber, end };

    // "%d": white space, an optional sign, then digits. Values beyond 32 bits are clamped and
    // flagged. On notANumber nothing but white space is taken.
    Number Integer(std::int64_t& value, bool& outOfRange) {
        SkipWhite();
        outOfRange = false;
        if (AtEnd()) return Number::end;
        std::size_t p = pos_;
        bool negative = false;
        if (text_[p] == '+' || text_[p] == '-') {
            negative = text_[p] == '-';
            ++p;
        }
        if (p >= text_.size() || text_[p] < '0' || text_[p] > '9') return Number::notANumber;
        std::int64_t v = 0;
        constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
        while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
            if (v <= kLimit) v = v * 10 + (text_[p] - '0');
            ++p;
        }
        if (negative) v = -v;
        if (v > std::numeric_limits<std::int32_t>::max()) {
            v = std::numeric_limits<std::int32_t>::max();
            outOfRange = true;
        } else if (v < std::numeric_limits<std::int32_t>::min()) {
            v = std::numeric_limits<std::int32_t>::min();
            outOfRange = true;
        }
        pos_ = p;
        value = v;
        return Number::ok;
    }

    // "/n": a "/" if it is next, and then an "n" if it is next.
    void Marker() {
        if (pos_ < text_.size() && text_[pos_] == '/') {
            ++pos_;
            if (pos_ < text_.size() && text_[pos_] == 'n') ++pos_;
        }
    }

    // 1-based line of a position.
    long LineOf(std::size_t position) const {
        long line = 1;
        const std::size_t end = position < text_.size() ? position : text_.size();
        for (std::size_t i = 0; i < end; ++i)
            if (text_[i] == '\n') ++line;
        return line;
    }

    // The line of the last non-white character (where a file that ends early stops).
    long LastLine() const {
        std::size_t end = text_.size();
        while (end > 0 && IsWhite(text_[end - 1])) --end;
        return LineOf(end == 0 ? 0 : end - 1);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A byte token's value: the high digit h = c1 + 9 from "A" (65) on, else c1, of which only the
// low four bits count; the low digit l = c2 - 55 from "A" on, else c2 - 48. Both characters are
// taken as signed 8-bit codes, as stored files expect ("0a" is 0x2A, "ff" is 0x1F).
unsigned char ConvertByteToken(char first, char second) {
    const int c1 = static_cast<signed char>(first);
    const int c2 = static_cast<signed char>(second);
    const int h = c1 >= 65 ? c1 + 9 : c1;
    const int l = c2 >= 65 ? c2 - 55 : c2 - 48;
    return static_cast<unsigned char>(((h * 16) + l) & 0xFF);
}

// Text for a report: at most 24 characters, anything unprintable as "?".
std::string Shown(std::string_view token) {
    std::string out;
    for (std::size_t i = 0; i < token.size() && i < 24; ++i) {
        const auto c = static_cast<unsigned char>(token[i]);
        out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
    if (token.size() > 24) out += "...";
    return out;
}

void Load(std::string_view text, SignatureList& list, LoadReport& report) {
    Tokenizer in(text);

    // Header: "%d/n".
    std::int64_t announced = 0;
    bool outOfRange = false;
    const auto header = in.Integer(announced, outOfRange);
    if (header == Tokenizer::Number::ok) in.Marker();

    SignatureRecord* first = list.NewRecord();
    list.first = first;
    list.cursor = first;

    if (header != Tokenizer::Number::ok) {
        report.complete = false;
        report.line = header == Tokenizer::Number::end ? 1 : in.LineOf(in.Position());
        report.fault = header == Tokenizer::Number::end
                           ? "the file holds no signature count"
                           : "the signature count \"" + Shown(in.PeekToken()) + "\" is not a number";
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

    std::string scratch;  // the bytes of the record being read, before it is known complete
    for (std::int32_t index = 0; index < report.announced; ++index) {
        const auto recordNo = [index] { return std::to_string(index + 1); };

        // "%s %d "
        in.SkipWhite();
        const std::size_t nameAt = in.Position();
        const std::string_view name = in.Token();
        if (name.empty()) {
            stop(index, in.LastLine(),
                 "the file ends early: " + std::to_string(index) + " of " + std::to_string(report.announced) +
                     " signatures read");
            return;
        }
        if (name.size() > kMaxName) {
            stop(index, in.LineOf(nameAt),
                 "signature " + recordNo() + ": the name \"" + Shown(name) + "\" has 20 or more characters");
            return;
        }
        std::int64_t byteCount = 0;
        in.SkipWhite();
        const std::size_t countAt = in.Position();
        const auto number = in.Integer(byteCount, outOfRange);
        if (number == Tokenizer::Number::end) {
            stop(index, in.LastLine(), "the file ends early: signature " + recordNo() + " has no byte count");
            return;
        }
        if (number == Tokenizer::Number::notANumber) {
            stop(index, in.LineOf(countAt),
                 "signature " + recordNo() + ": the byte count \"" + Shown(in.PeekToken()) + "\" is not a number");
            return;
        }
        if (outOfRange || byteCount < 0) {
            stop(index, in.LineOf(countAt),
                 "signature " + recordNo() + ": the byte count " + Shown(text.substr(countAt, in.Position() - countAt)) +
                     (byteCount < 0 ? " is negative" : " is too large"));
            return;
        }
        in.SkipWhite();

        // byteCount times "%s "
        scratch.clear();
        for (std::int64_t k = 0; k < byteCount; ++k) {
            const std::size_t tokenAt = in.Position();
            const std::string_view token = in.Token();
            if (token.empty()) {
                stop(index, in.LastLine(),
                     "the file ends early: signature " + recordNo() + " has " + std::to_string(k) + " of " +
                         std::to_string(byteCount) + " bytes");
                return;
            }
            if (token.size() != 2) {
                stop(index, in.LineOf(tokenAt),
                     "signature " + recordNo() + ": the byte token \"" + Shown(token) + "\" is not two characters");
                return;
            }
            scratch.push_back(static_cast<char>(ConvertByteToken(token[0], token[1])));
            in.SkipWhite();
        }
        in.Marker();

        // The record is complete: fill the cursor and open a new trailing record.
        SignatureRecord* record = list.cursor;
        std::memcpy(record->name, name.data(), name.size());
        record->name[name.size()] = '\0';
        record->byteCount = static_cast<std::int32_t>(byteCount);
        record->bytes = list.NewBlock(scratch.size());
        if (!scratch.empty()) std::memcpy(record->bytes, scratch.data(), scratch.size());
        SignatureRecord* trailing = list.NewRecord();
        record->next = trailing;
        list.cursor = trailing;
    }
    report.loaded = list.count > 0 ? list.count : 0;
}

}  // namespace

int LoadSignatureFile(const char* hostPath, SignatureList& into, LoadReport* report) {
    LoadReport local;
    LoadReport& r = report != nullptr ? *report : local;
    r = LoadReport{};
    into.Clear();

    std::string text;
    if (hostPath == nullptr || !CFile::ReadWholeHostFile(hostPath, text)) {
        r.complete = false;
        r.fault = "the file cannot be opened";
        return 1;
    }
    Load(text, into, r);
    return 0;
}

void LoadSignatureText(std::string_view text, SignatureList& into, LoadReport* report) {
    LoadReport local;
    LoadReport& r = report != nullptr ? *report : local;
    r = LoadReport{};
    into.Clear();
    Load(text, into, r);
}

int LoadSignatures() { return LoadSignatureFile("sign.dat", TheSignatureList(), nullptr); }
