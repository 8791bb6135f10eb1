#include "engine/ItemSelection.h"

#include "engine/TreeOrder.h"

namespace tkw {
namespace {

bool IsOrLiesBelow(std::string_view name, std::string_view path) {
    if (path == "/") {
        return name.starts_with('/');
    }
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

ItemsByPath SelectItemsByPath(const std::vector<std::string>& itemNames,
                              const std::vector<std::string>& paths) {
    ItemsByPath selection;
    std::vector<bool> matched(paths.size(), false);
    std::vector<int> chosen;
    std::vector<std::string> chosenNames;
    for (std::size_t i = 0; i < itemNames.size(); ++i) {
        bool any = false;
        for (std::size_t p = 0; p < paths.size(); ++p) {
            if (IsOrLiesBelow(itemNames[i], paths[p])) {
                matched[p] = true;
                any = true;
            }
        }
        if (any) {
            chosen.push_back(static_cast<int>(i));
            chosenNames.push_back(itemNames[i]);
        }
    }
    for (const int position : ItemsInTreeOrder(chosenNames)) {
        selection.indexes.push_back(chosen[static_cast<std::size_t>(position)]);
    }
    for (std::size_t p = 0; p < paths.size(); ++p) {
        if (!matched[p]) {
            selection.unmatched.push_back(paths[p]);
        }
    }
    return selection;
}

}  // namespace tkw
