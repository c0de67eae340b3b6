// Replays fuzz inputs through a fuzz target without libFuzzer, so the normal
// build (and its sanitizer builds) runs every committed corpus and regression
// input on every test run:
//   fuzz-replay-TARGET [--prefix=HEX] DIR_OR_FILE...
// --prefix puts the given bytes before each input: bare media files (found
// elsewhere, kept as they are) then play behind the control bytes a target
// reads first. Prints each input before running it, so a crash names it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

// "0a1B..." as bytes; false when it is not an even run of hex digits.
bool parseHex(const std::string& hex, std::vector<uint8_t>& out) {
    if (hex.size() % 2) return false;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string pair = hex.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        out.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    std::vector<uint8_t> prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string text = argv[i];
        const fs::path arg = text;
        if (text.rfind("--prefix=", 0) == 0) {
            if (!parseHex(text.substr(9), prefix)) {
                std::fprintf(stderr, "not hex: %s\n", argv[i]);
                return 2;
            }
        } else if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (fs::is_regular_file(arg)) {
            inputs.push_back(arg);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs given\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& path : inputs) {
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes = prefix;
        bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
