#pragma once
// The page's own files, built into the program.
#include <string_view>

namespace korva::lab {

struct WebFile {
    std::string_view path;  // "/lab.js"
    std::string_view type;  // its Content-Type
    std::string_view body;
};

const WebFile* webFile(std::string_view path);

}  // namespace korva::lab
