#include "cure/Recipes.h"

#include <array>

#include "cure/ByteSource.h"

namespace {

constexpr std::array<std::uint8_t, 2> kMz{'M', 'Z'};
constexpr std::array<std::uint8_t, 4> kPe{'P', 'E', 0, 0};

// Positions in the PE image, from the PE header at P.
constexpr std::uint64_t kDosPeOffset = 60;      // the DOS header's pointer to the PE header
constexpr std::uint64_t kSectionCountAt = 6;    // NumberOfSections
constexpr std::uint64_t kEntryPointAt = 40;     // AddressOfEntryPoint
constexpr std::uint64_t kSizeOfImageAt = 80;    // SizeOfImage
constexpr std::uint64_t kSectionTableAt = 248;  // signature, file header, 224-byte optional header
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kVirtualSizeAt = 8;  // in a section header
constexpr std::uint64_t kRawDataAt = 20;     // PointerToRawData, in a section header
constexpr std::uint64_t kSavedDeltaAt = 9;   // D, 9 bytes into the virus's section

// The Parasitic body keeps the host's IP, CS, SP and SS as an 8-byte block at L - 729.
constexpr std::uint64_t kSavedSsFromEnd = 723;
constexpr std::uint64_t kSavedSpFromEnd = 725;
constexpr std::uint64_t kSavedIpFromEnd = 729;
constexpr std::uint64_t kSavedCsFromEnd = 727;
constexpr std::uint16_t kPageSize = 512;
constexpr std::uint16_t kBodyBeyondPage = kParasiticBodySize - kPageSize;  // 303

// The COM body keeps the host's first three bytes at L - 427.
constexpr std::uint64_t kSavedHeadFromEnd = 427;

const char* const kDoesNotFit = "it does not have the layout of its infection";

}  // namespace

RecipeResult PlanWindows9x(ByteSource& source) {
    RecipeFile file(source);
    if (!file.HasBytes(0, kMz)) return RecipeResult::Refuse("it has no \"MZ\" header");
    const auto p = file.ReadU32(kDosPeOffset);
    if (!p) return RecipeResult::Refuse("it is too short for a DOS header");
    const std::uint64_t pe = *p;
    if (!file.HasBytes(pe, kPe))
        return RecipeResult::Refuse("it has no \"PE\" header where its DOS header points");
    const auto n = file.ReadU16(pe + kSectionCountAt);
    if (!n) return RecipeResult::Refuse("its PE header runs past the end of the file");
    if (*n == 0) return RecipeResult::Refuse("its section count is 0");
    const std::uint64_t h = pe + kSectionTableAt + kSectionHeaderSize * (*n - 1u);
    std::array<std::uint8_t, kSectionHeaderSize> header{};
    if (!file.Read(h, header.data(), kSectionHeaderSize))
        return RecipeResult::Refuse("its section table runs past the end of the file");
    const auto r = file.ReadU32(h + kRawDataAt);
    if (!r) return RecipeResult::Refuse(kDoesNotFit);
    if (*r < h + kSectionHeaderSize)
        return RecipeResult::Refuse("its last section's data begins inside its headers");
    if (!file.ReadU32(*r + kSavedDeltaAt))
        return RecipeResult::Refuse("its last section's data lies past the end of the file");

    // The checks above guarantee every step below; each is still checked, so that a recipe
    // that cannot be carried out never gives a plan.
    bool ok = file.WriteU16(pe + kSectionCountAt, static_cast<std::uint16_t>(*n - 1u));
    const auto d = file.ReadU32(*r + kSavedDeltaAt);  // before the cut: it lies in the cut part
    const auto e = file.ReadU32(pe + kEntryPointAt);
    ok = ok && d && e && file.WriteU32(pe + kEntryPointAt, *e + 5u - *d);
    ok = ok && file.SetLength(*r);
    const auto v = file.ReadU32(h + kVirtualSizeAt);  // after the cut, from the header that stays
    const auto s = file.ReadU32(pe + kSizeOfImageAt);
    ok = ok && v && s && file.WriteU32(pe + kSizeOfImageAt, *s - *v);
    ok = ok && file.Fill(h, kSectionHeaderSize, 0);
    if (!ok) return RecipeResult::Refuse(kDoesNotFit);
    return RecipeResult{file.Plan(), {}};
}

RecipeResult PlanParasitic(ByteSource& source) {
    RecipeFile file(source);
    const std::uint64_t l = file.Length();
    if (l < kParasiticBodySize)
        return RecipeResult::Refuse("it is shorter than the 815 bytes of the virus body");
    if (!file.HasBytes(0, kMz)) return RecipeResult::Refuse("it has no \"MZ\" header");

    bool ok = true;
    // SS, SP, IP, CS: each word read and written before the next one is read.
    const std::array<std::pair<std::uint64_t, std::uint64_t>, 4> copies{
        {{kSavedSsFromEnd, 14}, {kSavedSpFromEnd, 16}, {kSavedIpFromEnd, 20}, {kSavedCsFromEnd, 22}}};
    for (const auto& [fromEnd, to] : copies) {
        const auto word = file.ReadU16(l - fromEnd);
        ok = ok && word && file.WriteU16(to, *word);
    }
    ok = ok && file.Fill(l - kParasiticBodySize, kParasiticBodySize, 0);
    const auto b = file.ReadU16(2);  // bytes used in the last page
    const auto c = file.ReadU16(4);  // pages
    if (!ok || !b || !c) return RecipeResult::Refuse(kDoesNotFit);
    if (*c == 0) return RecipeResult::Refuse("its page count is 0");
    // The length the header records; a last page of 0 bytes is a full page.
    const std::uint32_t lastPage = (*b == 0) ? kPageSize : *b;
    const std::uint32_t recorded = (std::uint32_t{*c} - 1u) * kPageSize + lastPage;
    if (recorded < kParasiticBodySize)
        return RecipeResult::Refuse("its header records fewer than the 815 bytes of the virus body");

    // Exactly 815 bytes (one page and 303) come off the recorded length. A last page of
    // fewer than 303 bytes borrows a page; one of exactly 303 leaves full pages only.
    std::uint16_t newB = 0;
    std::uint16_t newC = 0;
    if (lastPage > kBodyBeyondPage) {
        newB = static_cast<std::uint16_t>(lastPage - kBodyBeyondPage);
        newC = static_cast<std::uint16_t>(*c - 1u);
    } else if (lastPage == kBodyBeyondPage) {
        newB = 0;
        newC = static_cast<std::uint16_t>(*c - 2u);
    } else {
        newB = static_cast<std::uint16_t>(lastPage + kPageSize - kBodyBeyondPage);
        newC = static_cast<std::uint16_t>(*c - 2u);
    }
    ok = file.WriteU16(2, newB) && file.WriteU16(4, newC);
    if (!ok) return RecipeResult::Refuse(kDoesNotFit);
    return RecipeResult{file.Plan(), {}};
}

RecipeResult PlanCom(ByteSource& source) {
    RecipeFile file(source);
    const std::uint64_t l = file.Length();
    if (l < kComBodySize) return RecipeResult::Refuse("it is shorter than the 733 bytes of the virus body");
    std::vector<std::uint8_t> head(3);
    bool ok = file.Read(l - kSavedHeadFromEnd, head.data(), 3);  // before the body is zeroed
    ok = ok && file.Write(0, std::move(head));
    ok = ok && file.Fill(l - kComBodySize, kComBodySize, 0);
    ok = ok && file.Write(l - kComBodySize, {0xFF});
    if (!ok) return RecipeResult::Refuse(kDoesNotFit);
    return RecipeResult{file.Plan(), {}};
}

RecipeResult PlanCompanionHost(ByteSource& source) {
    RecipeFile file(source);
    std::vector<std::uint8_t> head(kCompanionInvertedSize);
    if (!file.Read(0, head.data(), kCompanionInvertedSize))
        return RecipeResult::Refuse("its host is shorter than 10 bytes");
    for (std::uint8_t& byte : head) byte = static_cast<std::uint8_t>(~byte);
    file.Write(0, std::move(head));
    return RecipeResult{file.Plan(), {}};
}

std::optional<RecipeResult> PlanInPlace(Category category, ByteSource& file) {
    switch (category) {
        case Category::windows9x:
            return PlanWindows9x(file);
        case Category::parasitic:
            return PlanParasitic(file);
        case Category::com:
            return PlanCom(file);
        default:
            return std::nullopt;
    }
}

std::string CompanionHostName(std::string_view infectedPath) {
    const std::size_t keep = infectedPath.size() >= 3 ? infectedPath.size() - 3 : 0;
    return std::string(infectedPath.substr(0, keep)) + "ovl";
}
