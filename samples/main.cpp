// vomarel-samples: writes the sample infections and what Heal makes of them.
#include <cstdio>
#include <fstream>
#include <string>

#include <CLI/CLI.hpp>

#include "samples/DemoSignatures.h"
#include "samples/Samples.h"

int main(int argc, char** argv) {
    CLI::App app{
        "Writes harmless sample infections of every cure category into FOLDER and the "
        "files that Heal leaves into FOLDER/expected."};
    std::string folder;
    std::string signatures;
    app.add_option("FOLDER", folder, "Folder to write the samples into")->required();
    app.add_option("--signatures", signatures, "Also write the matching signature file (sign.dat) here");
    // On a parse error or --help this macro returns from main with the library's exit code, before
    // anything is written.
    CLI11_PARSE(app, argc, argv);

    std::string error;
    if (!WriteSamples(folder, error)) {
        std::fprintf(stderr, "vomarel-samples: %s\n", error.c_str());
        return 1;
    }
    // Reached only once the samples are written; a missing parent folder is not created here and
    // ends in status 1.
    if (!signatures.empty()) {
        std::ofstream out(signatures, std::ios::binary | std::ios::trunc);
        out << DemoSignatureFileText();
        // Closing flushes what is still buffered, so the check below also catches a write that
        // fails only then.
        out.close();
        if (!out) {
            std::fprintf(stderr, "vomarel-samples: cannot write %s\n", signatures.c_str());
            return 1;
        }
    }
    return 0;
}
