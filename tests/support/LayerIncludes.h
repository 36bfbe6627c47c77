#pragma once
// The check that keeps a library of src/ from reaching up the layers: which lines of its files
// include a header of a folder above it.

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace LayerIncludes {

// The included path when Line is an #include of a header under one of Folders; empty otherwise.
inline std::string UpperInclude(const std::string &Line, const std::vector<std::string> &Folders)
{
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::smatch match;
    if (!std::regex_search(Line, match, include))
        return {};
    const std::filesystem::path path(match[1].str());
    for (const std::filesystem::path &part : path.parent_path()) {
        for (const std::string &folder : Folders) {
            if (part == folder)
                return match[1].str();
        }
    }
    return {};
}

struct TScan
{
    // Every source file read (.h, .cpp, .in), relative to the folder scanned.
    std::vector<std::string> Files;
    // "<file>:<line>: <text>" for each include of a folder above.
    std::vector<std::string> Offenders;
};

inline TScan Scan(const std::filesystem::path &Root, const std::vector<std::string> &Folders)
{
    TScan scan;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(Root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".in"))
            continue;
        const std::string relative = std::filesystem::relative(entry.path(), Root).string();
        scan.Files.push_back(relative);
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (!UpperInclude(line, Folders).empty())
                scan.Offenders.push_back(relative + ":" + std::to_string(number) + ": " + line);
        }
    }
    return scan;
}

} // namespace LayerIncludes
