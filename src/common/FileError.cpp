#include "common/FileError.h"

namespace stimresp::common {

FileError::FileError(std::string file, std::string reason)
    : std::runtime_error(file.empty() ? reason : file + ": " + reason),
      m_file(std::move(file)),
      m_reason(std::move(reason)) {}

}  // namespace stimresp::common
