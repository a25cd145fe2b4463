#pragma once
// The project's source folder and the build folder the tests were built in, as CMake
// configured them: the tests read files of the source tree from the first and leave what
// a person may want to look at (plots, rendered sheets) in the second.

#include <filesystem>

namespace stimresp::testing {

inline std::filesystem::path SourceFolder() {
    return STIMRESP_TEST_SOURCE_DIR;
}

inline std::filesystem::path BuildFolder() {
    return STIMRESP_TEST_BINARY_DIR;
}

}  // namespace stimresp::testing
