// Whether two file names lead to one file.
#ifndef KOVIX_SAME_FILE_HPP
#define KOVIX_SAME_FILE_HPP

#include <filesystem>
#include <system_error>

namespace kovix {

// Compared as the file system sees them (device and inode), since names may
// be relative or links. A name that does not exist (a destination still to
// be created) names another file than any.
inline bool same_file(const char *a, const char *b) noexcept
{
    if (!a || !b) return false;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace kovix

#endif
