#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tkw {

// Items chosen by the paths a person names, as the command-line tool takes them.
struct ItemsByPath {
    std::vector<int> indexes;            // each once, in the tree's order
    std::vector<std::string> unmatched;  // the paths that name no item and have none below them
};

// The item name a PATH of the command line stands for: a relative one lies below
// `currentFolder`; trailing slashes are dropped ("/" stays "/"). Nothing else is changed: names are
// compared byte for byte.
std::string ItemPathOf(std::string_view text, std::string_view currentFolder);

// Which of some paths item names are, or lie below, name by name.
class PathMatch {
public:
    explicit PathMatch(std::vector<std::string> paths);
    // Whether `name` is one of the paths or lies below one ("/" holds every absolute name).
    bool Take(std::string_view name);
    // The paths no name taken so far matched.
    std::vector<std::string> Unmatched() const;

private:
    std::vector<std::string> m_paths;
    std::vector<bool> m_matched;
};

// The items of `itemNames` (one per archive index) named exactly as one of `paths`, or lying below
// one of them ("/" holds every absolute name).
ItemsByPath SelectItemsByPath(const std::vector<std::string>& itemNames,
                              const std::vector<std::string>& paths);

}  // namespace tkw
