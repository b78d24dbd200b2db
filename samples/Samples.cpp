#include "samples/Samples.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "samples/DemoSignatures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Filler bytes of the clean hosts and the virus bodies.
constexpr std::uint32_t kFillerSeed = 20261222;

class Filler {
public:
    explicit Filler(std::uint32_t seed) : random_(seed) {}
    Bytes Take(std::size_t size) {
        Bytes out(size);
        for (auto& byte : out) byte = static_cast<std::uint8_t>(random_() >> 24);
        return out;
    }

private:
    std::mt19937 random_;
};

void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutBytes(Bytes& b, std::size_t at, const Bytes& what) {
    if (at + what.size() > b.size()) throw std::logic_error("sample layout");
    std::copy(what.begin(), what.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

const Bytes& SignatureBytes(const char* name, int which = 0) {
    for (const DemoSignature& s : DemoSignatures()) {
        if (s.name == name && which-- == 0) return s.bytes;
    }
    throw std::logic_error("no such demonstration signature");
}

Bytes Append(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A DOS EXE of `length` bytes with a 32-byte header recording that length.
Bytes DosExe(Filler& filler, std::size_t length, std::uint16_t ss, std::uint16_t sp, std::uint16_t ip,
             std::uint16_t cs) {
    Bytes b = filler.Take(length);
    std::fill(b.begin(), b.begin() + 32, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put16(b, 2, static_cast<std::uint16_t>(length % 512));          // bytes in the last page
    Put16(b, 4, static_cast<std::uint16_t>((length + 511) / 512));  // pages
    Put16(b, 8, 2);                                                 // header paragraphs
    Put16(b, 10, 0x0010);                                           // minimum allocation
    Put16(b, 12, 0xFFFF);                                           // maximum allocation
    Put16(b, 14, ss);
    Put16(b, 16, sp);
    Put16(b, 20, ip);
    Put16(b, 22, cs);
    Put16(b, 24, 0x001C);  // relocation table
    return b;
}

// The Parasitic infection: an 815-byte body appended, the host's IP, CS, SP, SS kept at
// L - 729, the header's registers pointing into the body and its length grown by 815.
Sample Parasitic(Filler& filler, const char* name, std::size_t hostLength, int signature) {
    const Bytes host = DosExe(filler, hostLength, 0x0250, 0x0100, 0x0000, 0x0000);
    Bytes body = filler.Take(815);
    // L - 729 is 86 bytes into the body.
    Bytes saved(8);
    Put16(saved, 0, 0x0000);  // IP
    Put16(saved, 2, 0x0000);  // CS
    Put16(saved, 4, 0x0100);  // SP
    Put16(saved, 6, 0x0250);  // SS
    PutBytes(body, 86, saved);
    PutBytes(body, 200, SignatureBytes("Parasitic", signature));
    Bytes infected = Append(host, body);
    const std::size_t length = infected.size();
    Put16(infected, 2, static_cast<std::uint16_t>(length % 512));
    Put16(infected, 4, static_cast<std::uint16_t>((length + 511) / 512));
    Put16(infected, 14, 0x0300);
    Put16(infected, 16, 0x0400);
    Put16(infected, 20, 0x0123);
    Put16(infected, 22, static_cast<std::uint16_t>(hostLength / 16));
    return Sample{"Parasitic", {{name, infected}}, {{name, Append(host, Bytes(815, 0))}}};
}

// A PE32 image: DOS header and stub, the PE header at 0x80, a 224-byte optional header,
// room for three section headers, sections at 0x200 and 0x400 (0x200 bytes each).
Sample Windows9x(Filler& filler) {
    constexpr std::size_t pe = 0x80;
    constexpr std::uint32_t entry = 0x1010;
    Bytes host = filler.Take(0x600);
    std::fill(host.begin(), host.begin() + 0x200, 0);
    host[0] = 'M';
    host[1] = 'Z';
    Put32(host, 60, pe);
    PutBytes(host, 64, filler.Take(pe - 64));  // the DOS stub
    PutBytes(host, pe, {'P', 'E', 0, 0});
    Put16(host, pe + 4, 0x014C);       // i386
    Put16(host, pe + 6, 2);            // NumberOfSections
    Put32(host, pe + 8, 0x5F5E1000);   // TimeDateStamp
    Put16(host, pe + 20, 224);         // SizeOfOptionalHeader
    Put16(host, pe + 22, 0x010F);      // Characteristics
    Put16(host, pe + 24, 0x010B);      // PE32
    Put32(host, pe + 28, 0x200);       // SizeOfCode
    Put32(host, pe + 40, entry);       // AddressOfEntryPoint
    Put32(host, pe + 44, 0x1000);      // BaseOfCode
    Put32(host, pe + 52, 0x00400000);  // ImageBase
    Put32(host, pe + 56, 0x1000);      // SectionAlignment
    Put32(host, pe + 60, 0x200);       // FileAlignment
    Put16(host, pe + 64, 4);           // OS version
    Put16(host, pe + 72, 4);           // subsystem version
    Put32(host, pe + 80, 0x3000);      // SizeOfImage
    Put32(host, pe + 84, 0x200);       // SizeOfHeaders
    Put16(host, pe + 92, 2);           // GUI subsystem
    Put32(host, pe + 116, 16);         // NumberOfRvaAndSizes
    auto section = [&](int index, const char* sname, std::uint32_t vsize, std::uint32_t va, std::uint32_t raw,
                       Bytes& into) {
        const std::size_t h = pe + 248 + 40 * static_cast<std::size_t>(index);
        for (std::size_t i = 0; sname[i] != 0; ++i) into[h + i] = static_cast<std::uint8_t>(sname[i]);
        Put32(into, h + 8, vsize);
        Put32(into, h + 12, va);
        Put32(into, h + 16, 0x200);  // SizeOfRawData
        Put32(into, h + 20, raw);
        Put32(into, h + 36, 0x60000020);
    };
    section(0, ".text", 0x180, 0x1000, 0x200, host);
    section(1, ".data", 0x100, 0x2000, 0x400, host);

    // The virus adds a third section at the end, enters there, and keeps at 9 bytes into its
    // data the D that gives the host's entry point back as E + 5 - D.
    constexpr std::uint32_t virusEntry = 0x3000;
    constexpr std::uint32_t virusSize = 0x1F0;
    Bytes infected = host;
    Bytes data = filler.Take(0x200);
    data[0] = 0xE8;
    Put32(data, 9, virusEntry + 5 - entry);
    PutBytes(data, 48, SignatureBytes("Windows_9x"));
    infected = Append(infected, data);
    section(2, ".vomarel", virusSize, 0x3000, 0x600, infected);
    Put16(infected, pe + 6, 3);
    Put32(infected, pe + 40, virusEntry);
    Put32(infected, pe + 80, 0x3000 + virusSize);
    return Sample{"Windows_9x", {{"WIN9X.EXE", infected}}, {{"WIN9X.EXE", host}}};
}

// The COM infection: a 733-byte body appended, the host's first three bytes kept at L - 427
// (306 bytes into the body), a jump to the body in their place. 267 + 733 = 1000 bytes.
Sample Com(Filler& filler) {
    Bytes host = filler.Take(267);
    host[0] = 0xB4;  // the host begins with its own instruction
    host[1] = 0x09;
    host[2] = 0xBA;
    Bytes body = filler.Take(733);
    PutBytes(body, 306, {host[0], host[1], host[2]});
    PutBytes(body, 40, SignatureBytes("COM"));
    Bytes infected = Append(host, body);
    infected[0] = 0xE9;
    Put16(infected, 1, static_cast<std::uint16_t>(host.size() - 3));
    Bytes tail(733, 0);
    tail[0] = 0xFF;
    return Sample{"COM", {{"HOST.COM", infected}}, {{"HOST.COM", Append(host, tail)}}};
}

// The Companion infection: the virus takes the host's name; the host is kept as RUN.ovl with
// its first 10 bytes inverted (so it begins 0xB2 0xA5 instead of "MZ").
Sample Companion(Filler& filler) {
    const Bytes host = DosExe(filler, 600, 0x0040, 0x0200, 0x0000, 0x0000);
    Bytes stored = host;
    for (std::size_t i = 0; i < 10; ++i) stored[i] = static_cast<std::uint8_t>(~stored[i]);
    Bytes virus = filler.Take(512);
    PutBytes(virus, 100, SignatureBytes("Companion"));
    return Sample{"Companion", {{"RUN.EXE", virus}, {"RUN.ovl", stored}}, {{"RUN.EXE", host}}};
}

Sample Overwritten(Filler& filler, const char* category, const char* name, std::size_t size, std::size_t at) {
    Bytes file = filler.Take(size);
    PutBytes(file, at, SignatureBytes(category));
    return Sample{category, {{name, file}}, {}};
}

std::vector<Sample> Build() {
    Filler filler(kFillerSeed);
    std::vector<Sample> out;
    out.push_back(Windows9x(filler));
    out.push_back(Parasitic(filler, "PARASIT.EXE", 10128 - 815, 0));  // infected: B = 400, C = 20
    out.push_back(Parasitic(filler, "BORROW.EXE", 4000, 1));          // infected: B = 207, C = 10
    out.push_back(Com(filler));
    out.push_back(Companion(filler));
    out.push_back(Overwritten(filler, "Overwrite1", "OVER1.COM", 400, 10));
    out.push_back(Overwritten(filler, "Overwrite2", "OVER2.EXE", 700, 600));
    return out;
}

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

const std::vector<Sample>& Samples() {
    static const std::vector<Sample> samples = Build();
    return samples;
}

bool WriteSamples(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path root(folder);
    fs::create_directories(root / "expected", ec);
    if (ec) {
        error = "cannot make " + (root / "expected").string() + ": " + ec.message();
        return false;
    }
    for (const Sample& sample : Samples()) {
        for (const SampleFile& file : sample.infected) {
            if (!WriteFile(root / file.name, file.bytes, error)) return false;
        }
        for (const SampleFile& file : sample.healed) {
            if (!WriteFile(root / "expected" / file.name, file.bytes, error)) return false;
        }
    }
    return true;
}
