// Runs a fuzz target over files, for builds without libFuzzer: every seed and
// every former finding is replayed by the ordinary tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::size_t Replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // gives size 0 and is still run.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // Counts the file. A finding aborts inside the target, so it never gets here.
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (!std::filesystem::is_directory(path)) {
            // A path that does not exist is passed over and not counted.
            if (std::filesystem::exists(path)) inputs += Replay(path);
            continue;
        }
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                files.push_back(entry.path());
        // Directory order is unspecified; sorting makes each replay run in the same order.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) inputs += Replay(file);
    }
    std::printf("%zu inputs replayed\n", inputs);
    // With nothing replayed the program fails, so a wrong path does not pass as success.
    return inputs > 0 ? 0 : 1;
}
