// Measures byte, byte-pair and 4-byte-gram frequencies over the files named on standard
// input (one path a line) and prints them as the C++ table the matcher ships
// (scan/matcher/gram_freq.inc). bench/engine/make_gram_freq.sh runs it over the machine's own
// ELF programs and libraries. A gram is the little-endian value of its consecutive bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::size_t kTop = argc > 1 ? std::stoul(argv[1]) : 8192;
    const std::size_t kMaxBytes = (argc > 2 ? std::stoul(argv[2]) : 320) << 20;
    std::vector<uint32_t> grams;
    std::vector<uint64_t> bytes(256, 0), pairs(65536, 0);
    std::size_t files = 0, total = 0;
    std::string path;
    while (std::getline(std::cin, path) && total < kMaxBytes) {
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (d.size() < 4 || d[0] != 0x7F || d[1] != 'E' || d[2] != 'L' || d[3] != 'F') continue;
        ++files;
        total += d.size();
        for (std::size_t i = 0; i < d.size(); ++i) ++bytes[d[i]];
        for (std::size_t i = 0; i + 1 < d.size(); ++i) ++pairs[d[i] | (d[i + 1] << 8)];
        for (std::size_t i = 0; i + 4 <= d.size(); ++i)
            grams.push_back(uint32_t(d[i]) | uint32_t(d[i + 1]) << 8 | uint32_t(d[i + 2]) << 16 |
                            uint32_t(d[i + 3]) << 24);
    }
    const uint64_t positions = grams.size();
    std::sort(grams.begin(), grams.end());
    std::vector<std::pair<uint64_t, uint32_t>> counted;  // (count, gram)
    for (std::size_t i = 0; i < grams.size();) {
        std::size_t j = i;
        while (j < grams.size() && grams[j] == grams[i]) ++j;
        counted.emplace_back(j - i, grams[i]);
        i = j;
    }
    const std::size_t top = std::min(kTop, counted.size());
    std::partial_sort(counted.begin(), counted.begin() + top, counted.end(),
                      [](const auto& a, const auto& b) {
                          return a.first != b.first ? a.first > b.first : a.second < b.second;
                      });
    uint64_t covered = 0;
    for (std::size_t i = 0; i < top; ++i) covered += counted[i].first;

    std::printf("// Gram frequencies of real executables, measured by bench/engine/gram_freq_gen.cpp\n");
    std::printf("// (run by bench/engine/make_gram_freq.sh) over %zu ELF programs and libraries of a\n",
                files);
    std::printf("// Debian 12 machine, %llu positions. %zu distinct 4-byte grams; the %zu most common\n",
                static_cast<unsigned long long>(positions), counted.size(), top);
    std::printf("// below cover %.1f%% of all positions. Generated file: do not edit.\n",
                100.0 * static_cast<double>(covered) / static_cast<double>(positions));
    std::printf("constexpr uint64_t kGramPositions = %lluull;\n", static_cast<unsigned long long>(positions));
    std::printf(
        "// Byte pairs (first byte in the low half of the index): round(-8 * log2(share)), at most 255.\n");
    std::printf("constexpr unsigned char kPairCost[65536] = {\n");
    uint64_t pairTotal = 0;
    for (auto c : pairs) pairTotal += c;
    for (std::size_t i = 0; i < 65536; ++i) {
        double share = pairs[i] ? static_cast<double>(pairs[i]) / static_cast<double>(pairTotal) : 0.0;
        long v = share > 0 ? std::lround(-8.0 * std::log2(share)) : 255;
        v = std::clamp(v, 0L, 255L);
        std::printf("%ld,%s", v, (i % 32 == 31) ? "\n" : "");
    }
    std::printf("};\n");
    std::printf("// The most common 4-byte grams with their counts, most common first.\n");
    std::printf("constexpr CommonGram kCommonGrams[%zu] = {\n", top);
    for (std::size_t i = 0; i < top; ++i)
        std::printf("{0x%08Xu,%lluu},%s", counted[i].second,
                    static_cast<unsigned long long>(counted[i].first), (i % 6 == 5) ? "\n" : "");
    std::printf("};\n");
    std::fprintf(stderr, "%zu files, %llu positions, %zu distinct grams, top %zu cover %.1f%%\n", files,
                 static_cast<unsigned long long>(positions), counted.size(), top,
                 100.0 * static_cast<double>(covered) / static_cast<double>(positions));
    return 0;
}
