#pragma once

#include <QString>
#include <optional>
#include <string>

namespace tkw {

// The file system's bytes for a path a file dialog gave back. A name whose bytes are not UTF-8
// shows with replacement characters, and encoding that text again names another file or none; so
// each component stands for the one entry of its folder that shows as it does. Nothing when two
// entries show alike, as the user's choice cannot be told. A component that does not exist yet
// (the name of a new file) is encoded as it stands.
std::optional<std::string> NativePathOf(const QString& shown);

// The bytes to store for a path field that was filled from `storedBytes`: those same bytes while
// the text still shows them, so a name that is not UTF-8 survives the dialog; otherwise the bytes
// the edited or browsed text stands for.
std::string PathBytesToStore(const QString& text, const std::string& storedBytes);

// Where the open and save dialogs for backup files start: the folder the backups go to, or the
// home folder while that does not exist yet.
QString BackupFolderShown();

}  // namespace tkw
