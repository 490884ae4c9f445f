// qrv-bankc: compiles the readable factory-bank source into the 128 program records of the library.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/bankc/FactoryBankSource.h"

namespace {

void usage(std::FILE* out)
{
    std::fputs(
        "usage: qrv-bankc SOURCE.txt OUTPUT.bin\n"
        "Reads the factory bank source (one program a line: name | sound-set code | scale | values)\n"
        "and writes its 128 program records, 37376 bytes, to OUTPUT.bin.\n"
        "A fault in the source is reported with its line number and nothing is written.\n",
        out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        usage(stdout);
        return 0;
    }
    if (argc != 3) {
        usage(stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qrv-bankc: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bankc::FactoryPrograms programs;
    std::string error;
    if (!bankc::parseFactoryBank(text, programs, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // Written beside the target and renamed over it, so a failed build never leaves half a bank.
    const std::filesystem::path target = argv[2];
    const std::filesystem::path temporary = target.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(programs.data()), sizeof programs);
        if (!out.flush()) {
            std::fprintf(stderr, "qrv-bankc: cannot write %s\n", temporary.string().c_str());
            return 1;
        }
    }
    std::error_code failure;
    std::filesystem::rename(temporary, target, failure);
    if (failure) {
        std::fprintf(stderr, "qrv-bankc: cannot replace %s: %s\n", target.string().c_str(), failure.message().c_str());
        return 1;
    }
    return 0;
}
