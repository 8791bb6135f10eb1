/*
 * Picks archive items by command-line paths. ItemPathOf turns a typed path into an absolute item
 * name; SelectItemsByPath passes every item name through one PathMatch, which marks each path the
 * name is or lies below, then puts the chosen indexes in tree order and returns the paths no name
 * marked.
 */
#include "engine/ItemSelection.h"

#include <utility>

#include "engine/TreeOrder.h"

namespace tkw {
namespace {

bool IsOrLiesBelow(std::string_view name, std::string_view path) {
    // The general test below would ask for a '/' right after the root, and "/x" has 'x' there.
    if (path == "/") {
        return name.starts_with('/');
    }
    // The next byte must be a separator: with path "/a/b", "/a/b/c" matches but "/a/bc" does not.
    return name.starts_with(path) && (name.size() == path.size() || name[path.size()] == '/');
}

}  // namespace

std::string ItemPathOf(std::string_view text, std::string_view currentFolder) {
    std::string path(text);
    if (!path.starts_with('/')) {
        std::string base(currentFolder);
        if (!base.ends_with('/')) {
            base += '/';
        }
        path = base + path;
    }
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

PathMatch::PathMatch(std::vector<std::string> paths)
    : m_paths(std::move(paths)), m_matched(m_paths.size(), false) {}

bool PathMatch::Take(std::string_view name) {
    bool any = false;
    // Every path is tried, not just the first match, so overlapping paths such as "/a" and "/a/b"
    // are both marked.
    for (std::size_t p = 0; p < m_paths.size(); ++p) {
        if (IsOrLiesBelow(name, m_paths[p])) {
            m_matched[p] = true;
            any = true;
        }
    }
    return any;
}

std::vector<std::string> PathMatch::Unmatched() const {
    std::vector<std::string> unmatched;
    for (std::size_t p = 0; p < m_paths.size(); ++p) {
        if (!m_matched[p]) {
            unmatched.push_back(m_paths[p]);
        }
    }
    return unmatched;
}

ItemsByPath SelectItemsByPath(const std::vector<std::string>& itemNames,
                              const std::vector<std::string>& paths) {
    ItemsByPath selection;
    PathMatch match(paths);
    std::vector<int> chosen;
    std::vector<std::string> chosenNames;
    for (std::size_t i = 0; i < itemNames.size(); ++i) {
        if (match.Take(itemNames[i])) {
            chosen.push_back(static_cast<int>(i));
            chosenNames.push_back(itemNames[i]);
        }
    }
    // ItemsInTreeOrder gives positions within chosenNames; chosen maps each back to its archive
    // index.
    for (const int position : ItemsInTreeOrder(chosenNames)) {
        selection.indexes.push_back(chosen[static_cast<std::size_t>(position)]);
    }
    selection.unmatched = match.Unmatched();
    return selection;
}

}  // namespace tkw
