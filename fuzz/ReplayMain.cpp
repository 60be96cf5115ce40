// Replays inputs through a fuzz target's entry point without libFuzzer (any compiler): every
// file named on the command line, and every file of every folder named, in name order. A
// violated property aborts with its reason; the file being replayed is printed before it runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/FXFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        std::error_code ec;
        if (fs::is_directory(argv[i], ec))
        {
            std::vector<std::string> inFolder;
            for (const fs::directory_entry& e : fs::directory_iterator(argv[i], ec))
                if (e.is_regular_file())
                    inFolder.push_back(e.path().string());
            std::sort(inFolder.begin(), inFolder.end());
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        }
        else
            files.push_back(argv[i]);
    }
    if (files.empty())
    {
        fprintf(stderr, "usage: %s FILE-OR-FOLDER... (no input found)\n", argv[0]);
        return 2;
    }
    for (const std::string& file : files)
    {
        std::string data;
        CZuError e = FXFile::ReadWholeFile(file, data);
        if (e.IsError())
        {
            fprintf(stderr, "cannot read %s\n", file.c_str());
            return 2;
        }
        fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), data.size());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    fprintf(stderr, "%zu inputs replayed without a finding\n", files.size());
    return 0;
}
