/*
 * Gives each test a uniquely named scratch folder that is removed with everything in it on
 * destruction, plus helpers that read or write a whole file as raw bytes and bind a Unix stream
 * socket at a path.
 */
#include "tests/support/TempDir.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tkw::test {

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").native();
    // mkdtemp fills in the six X characters in place, so the pattern must be a writable string;
    // the filled-in string then becomes the folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code error;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Symlinked folders are passed over, so no permission is added to a folder a link points
        // at.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
        }
    }
    // Errors are collected rather than thrown, so a destructor run during a failing test cannot
    // throw.
    std::filesystem::remove_all(m_path, error);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

UniqueFd BindSocket(const std::filesystem::path& path) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must be strictly shorter than sun_path so that the zero-initialised address still
    // ends in a NUL after the copy.
    if (!socket.Valid() || path.native().size() >= sizeof(address.sun_path)) {
        return UniqueFd();
    }
    path.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return UniqueFd();
    }
    return socket;
}

}  // namespace tkw::test
