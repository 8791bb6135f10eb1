/*
 * Opens folders to restore into by walking a path one component at a time with openat. Each
 * symbolic link on the way is caught, judged by MayFollowLink, and read through the one descriptor
 * that was judged; its target's components are then put in front of the rest. RestoreWay is shared
 * between threads under one mutex. It holds the links this restore made, keyed by device and
 * inode, and the descriptors of chosen folders, each opened once by its path text and kept for the
 * object's life. Messages name the path actually walked, built with Joined.
 */
#include "components/archive/RestoreWay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <system_error>

#include "components/archive/SafeNames.h"

namespace tkw::archive {
namespace fs = std::filesystem;
namespace {

// As the kernel allows when it resolves a path itself.
constexpr int kMaxLinksFollowed = 40;

UniqueFd OpenFolderIn(int at, const char* name) {
    // With O_NOFOLLOW and O_DIRECTORY a symbolic link fails with ELOOP or ENOTDIR, and the walk
    // then handles it as a link.
    return UniqueFd(::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Puts the non-empty components of `path` in front of `queue`, in order.
void PushFront(std::deque<std::string>& queue, std::string_view path) {
    // Gathered first so they keep their order at the front: queue [c] with path "a/b" becomes [a,
    // b, c].
    std::deque<std::string> components;
    ForEachComponent(path, [&](std::string_view component) { components.emplace_back(component); });
    queue.insert(queue.begin(), components.begin(), components.end());
}

// The path of the entry `name` in the folder `walked`, as messages name it: the folder it really
// is in, after the links and ".." on the way.
std::string Joined(const std::string& walked, const std::string& name) {
    // Examples: "/srv/data" with ".." gives "/srv", "/srv" gives "/", and "" stays "".
    if (name == ".") {
        return walked;
    }
    if (name == "..") {
        const std::size_t slash = walked.rfind('/');
        return slash == std::string::npos ? std::string()
               : slash == 0               ? std::string("/")
                                          : walked.substr(0, slash);
    }
    // Avoids a double slash after "/".
    return walked.empty() || walked.ends_with('/') ? walked + name : walked + '/' + name;
}

// The target of the link open (O_PATH) as `link`: read from the very link that was judged, not
// looked up again by its name.
std::optional<std::string> ReadLinkTarget(int link) {
    std::string target(PATH_MAX, '\0');
    // An empty path on an O_PATH descriptor makes readlinkat read the link that descriptor is for.
    const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
    // A target filling the whole buffer may be cut short, so it is refused, as is an empty one.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// Root, or the effective user this process runs as.
bool OwnedBySystem(const struct stat& entry) {
    return entry.st_uid == 0 || entry.st_uid == ::geteuid();
}

}  // namespace

void RestoreWay::NoteLinkMade(dev_t device, ino_t inode) {
    const std::lock_guard lock(m_mutex);
    m_linksMade.emplace(device, inode);
}

bool RestoreWay::MadeInRun(dev_t device, ino_t inode) const {
    const std::lock_guard lock(m_mutex);
    return m_linksMade.count({device, inode}) != 0;
}

// Keyed by the path's text, so two spellings of one folder get two descriptors. The returned
// descriptor belongs to the map.
int RestoreWay::ChosenFolder(const fs::path& folder, Error& error) {
    const std::lock_guard lock(m_mutex);
    auto found = m_chosen.find(folder.native());
    if (found == m_chosen.end()) {
        UniqueFd fd = OpenChosenFolder(folder, error);
        if (!fd.Valid()) {
            return -1;
        }
        found = m_chosen.emplace(folder.native(), std::move(fd)).first;
    }
    return found->second.Get();
}

bool RestoreWay::SyncChosenFileSystems() const {
    const std::lock_guard lock(m_mutex);
    for (const auto& [chosen, fd] : m_chosen) {
        // A descriptor opened only for its path cannot be synced.
        const UniqueFd readable(::openat(fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!readable.Valid() || ::syncfs(readable.Get()) != 0) {
            return false;
        }
    }
    return true;
}

bool RestoreWay::HoldsChosenFolderOf(const std::string& shown) const {
    const std::lock_guard lock(m_mutex);
    for (const auto& [chosen, fd] : m_chosen) {
        // Drops a trailing slash, except for "/" itself.
        const std::string_view folder = std::string_view(chosen).substr(
            0, chosen.size() > 1 && chosen.ends_with('/') ? chosen.size() - 1 : chosen.size());
        // Chosen "/srv/out/": "/srv/out" and "/srv/out/a" match, "/srv/outer" does not. Chosen "/"
        // matches every absolute path.
        if (shown == folder || (shown.starts_with(folder) && shown.size() > folder.size() &&
                                (folder.ends_with('/') || shown[folder.size()] == '/'))) {
            return true;
        }
    }
    return false;
}

bool MayFollowLink(const struct stat& link, const struct stat& folder, const RestoreWay* way,
                   std::string& why) {
    // Tested first, so no ownership rule lets the walk through a link this run created.
    if (way != nullptr && way->MadeInRun(link.st_dev, link.st_ino)) {
        why = "a symbolic link this restore made";
        return false;
    }
    if (!OwnedBySystem(link)) {
        why = "a symbolic link owned by user " + std::to_string(link.st_uid);
        return false;
    }
    // A link of root's in a folder another user may change could have been put there by them.
    if (!OwnedBySystem(folder) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = "a symbolic link in a folder other users can change";
        return false;
    }
    return true;
}

UniqueFd OpenFolderOnOriginalPath(const fs::path& path, const RestoreWay* way, Error& error,
                                  bool create) {
    const std::string& text = path.native();
    // Relative paths start from the working folder; `walked` stays empty for them.
    UniqueFd at(::open(text.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!at.Valid()) {
        error = SystemFailure("cannot open the folder " + text);
        return UniqueFd();
    }
    std::deque<std::string> rest;
    PushFront(rest, text);
    std::string walked = text.starts_with('/') ? "/" : "";
    int linksFollowed = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        const std::string shown = Joined(walked, name);
        UniqueFd next = OpenFolderIn(at.Get(), name.c_str());
        // errno still comes from the failed open.
        if (!next.Valid() && errno == ENOENT && create) {
            // EEXIST is accepted because another thread may have made the folder first; the folder
            // is then opened again.
            if (::mkdirat(at.Get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
                error = SystemFailure("cannot create the folder " + shown);
                return UniqueFd();
            }
            next = OpenFolderIn(at.Get(), name.c_str());
        }
        if (next.Valid()) {
            at = std::move(next);
            walked = shown;
            continue;
        }
        // Any other failure, or a reopen that failed after mkdirat, ends the walk here.
        if (errno != ELOOP && errno != ENOTDIR) {
            error = SystemFailure("cannot open the folder " + shown);
            return UniqueFd();
        }
        // The link is opened once and judged, and read, through that one descriptor.
        const UniqueFd link(::openat(at.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat entry {};
        struct stat folder {};
        // The entry must really be a link. The folder it lies in is examined through `at`, not
        // looked up again.
        if (!link.Valid() || ::fstat(link.Get(), &entry) != 0 || !S_ISLNK(entry.st_mode) ||
            ::fstat(at.Get(), &folder) != 0) {
            error = shown + " is not a folder";
            return UniqueFd();
        }
        std::string why;
        if (!MayFollowLink(entry, folder, way, why)) {
            error = shown + " is " + why + ": nothing is restored through it";
            return UniqueFd();
        }
        // Counts every link on the whole walk, links within targets included.
        if (++linksFollowed > kMaxLinksFollowed) {
            error = "too many symbolic links on the way to " + text;
            return UniqueFd();
        }
        const auto target = ReadLinkTarget(link.Get());
        if (!target) {
            error = SystemFailure("cannot read the symbolic link " + shown);
            return UniqueFd();
        }
        // An absolute target restarts at the root. A relative one is walked from the folder
        // holding the link, since its components go in front of the rest: "a/b/c" with b pointing
        // to "../x" continues from a with [.., x, c].
        if (target->starts_with('/')) {
            at = UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!at.Valid()) {
                error = SystemFailure("cannot open the folder /");
                return UniqueFd();
            }
            walked = "/";
        }
        PushFront(rest, *target);
    }
    return at;
}

UniqueFd OpenChosenFolder(const fs::path& folder, Error& error) {
    std::error_code fsError;
    // Unlike the walk above, the kernel resolves this path and follows any links in it without
    // MayFollowLink.
    fs::create_directories(folder, fsError);
    if (fsError) {
        error = {fsError.value(),
                 "cannot create the folder " + folder.native() + ": " + fsError.message()};
        return UniqueFd();
    }
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) {
        error = SystemFailure("cannot open the folder " + folder.native());
    }
    return fd;
}

}  // namespace tkw::archive
