#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "components/archive/DeferredSyncs.h"
#include "components/archive/Format.h"
#include "components/archive/ItemAttributes.h"
#include "components/archive/RecordReader.h"
#include "components/archive/RestoreWay.h"
#include "components/archive/SpecialItems.h"
#include "components/archive/StagedFile.h"
#include "components/utils/Error.h"
#include "components/utils/FileIdentity.h"

namespace tkw::archive {

// The folder the last item was written to, kept open for the next one: items restored in the order
// of their names mostly share their folder, which is then opened once rather than once per item.
// Below a chosen folder the folders on the way to it are kept open too, so that the next folder is
// opened from the deepest one the two share. A kept folder is used only while its path still leads
// to it; a folder removed, moved or replaced since is opened afresh, with every check.
class FolderCache {
public:
    // The folder `base`/`folders`, each of `folders` opened (or created) in the one before as
    // OpenOrCreateFolderIn does, from the deepest folder of the way that is kept; `openBase` gives
    // `base` when it is not kept. -1 with `error` set when a folder cannot be opened.
    // A `fixedBase` is the folder chosen for the run, opened once: it is kept whatever becomes of
    // its path, so that a folder swapped in there cannot redirect the run.
    // With `create` false missing folders are not made.
    int OpenBelow(const std::filesystem::path& base, const std::vector<std::string>& folders,
                  const std::function<UniqueFd()>& openBase, Error& error, bool fixedBase = false,
                  bool create = true);
    // Forgets every kept folder: a new run opens its folders afresh.
    void Clear() {
        m_levels.clear();
        m_beyond.Reset();
        m_clearedInRun = false;
    }
    // The path of the folder OpenBelow gave last, as it was opened.
    const std::filesystem::path& DeepestPath() const {
        return m_beyond.Valid() ? m_beyondPath : m_levels.back().path;
    }
    // Whether `fd` is the kept folder and was found clear of left-over temporaries in this run
    // (ClearedInRun): it is not asked again for each item written there.
    bool ClearedInRun(int fd) const { return m_clearedInRun && IsDeepest(fd); }
    void NoteClearedInRun(int fd) { m_clearedInRun = m_clearedInRun || IsDeepest(fd); }

private:
    struct Level {
        std::string name;  // the whole path for the first level
        std::filesystem::path path;
        UniqueFd fd;
        dev_t device = 0;
        ino_t inode = 0;
        bool fixed = false;  // the folder chosen for the run
    };
    // Whether the kept level `index` is still what its name leads to (in the level above it).
    bool StillAt(std::size_t index) const;
    // Whether the whole path of the kept level `index` leads to it, through no symbolic link: the
    // file then lands where its name says, as when each level above is checked in its own. One
    // lookup instead of one per level.
    bool LeadsStraightTo(std::size_t index) const;
    // Up to this many kept levels, checking each costs no more than one lookup of the whole path.
    static constexpr std::size_t kLevelsCheckedOneByOne = 3;
    // Adds the level; false when its identity cannot be read.
    bool Push(std::string name, std::filesystem::path path, UniqueFd fd);
    bool IsDeepest(int fd) const {
        return !m_beyond.Valid() && !m_levels.empty() && m_levels.back().fd.Get() == fd;
    }

    // Folders kept open at most, the chosen one included: a deeper name's folders below them are
    // opened one at a time for each item, so that a deep tree cannot use up the descriptors.
    static constexpr std::size_t kMaxKeptLevels = 16;
    std::vector<Level> m_levels;  // each one below the one before
    UniqueFd m_beyond;            // the folder OpenBelow gave last when it lies below them all
    std::filesystem::path m_beyondPath;
    bool m_clearedInRun = false;
};

// What the file systems a run writes to cannot hold (owners on FAT, say): the files are restored
// without it, and each such loss is said once per file system and run, not once per file.
class MetadataNotices {
public:
    // Keeps `text` unless a notice of `what` was kept for the file system `device` already.
    void Add(dev_t device, const std::string& what, std::string text);
    // Keeps `text`, a notice of one item, said however often such notices come.
    void AddLine(std::string text);
    // The notices kept since the last call.
    std::vector<std::string> Take();

private:
    std::mutex m_mutex;
    std::set<std::pair<dev_t, std::string>> m_said;
    std::vector<std::string> m_new;
};

// What a run of extractions keeps from one item to the next: the last folder written to, and the
// syncs of large new files still running.
struct ExtractionState {
    FolderCache folders;
    DeferredSyncs syncs;
    // For items written ahead of their turn: an entry that already has the item's name is left as
    // it is, no file of the item stays (folders made for it may), and `nameTaken` says so; the
    // item is judged again at its turn.
    bool newNamesOnly = false;
    bool nameTaken = false;
    // Shared by the threads that write one run's items (see ClearedInRun); may be null.
    std::shared_ptr<ClearedInRun> cleared;
    // The links the run made and the folders chosen for it, shared by its threads; may be null
    // (then each call opens the chosen folder itself).
    std::shared_ptr<RestoreWay> way;
    // What the file systems written to could not hold (owners, permission bits), one text each,
    // for the run to say once; the writer adds to it and the run takes it.
    std::shared_ptr<MetadataNotices> notices;
    // For a second name of a file (ItemKind::HardLink), set for one extraction: the file written
    // for its first name in this run, opened only for its path, which the second name is linked
    // to; or, when that name was not written, the item whose bytes it gets as a file of its own.
    UniqueFd firstName;
    const ItemInfo* bytesOf = nullptr;
    // What the item has beyond its metadata, set for one extraction; null when it has nothing.
    const ItemAttributes* attributes = nullptr;
    // Keeps a warning of an attribute that could not be kept, for the run to say.
    void Warn(std::string text) const {
        if (notices) {
            notices->AddLine(std::move(text));
        }
    }
    // The regular file the last extraction wrote (or linked), as it is then, for a later second
    // name of it: its whole identity, so that a file put in its place (even one given the same
    // inode number once it was freed) is told apart. Looked up only while `keepWritten`: the
    // writers ahead of a run are never given a first name, and spare the look at every file.
    FileIdentity written;
    bool keepWritten = true;
};

// Writes one item at its original path `target`. The missing folders of the path are created;
// a link among them is followed only when it is the system's own (owned by root or by the user
// restoring, a /home that is a link, say) and was not made by this run (see
// OpenFolderOnOriginalPath); any other stops the item. The item's own name is never followed: an
// entry there is replaced, not written through (with `newNamesOnly`, not even replaced). The data
// goes to a temporary file in the target's folder and is checked while it is written; only a
// complete, verified item that is on disk replaces the target, with its modification time,
// permission bits and (for root) owner already set. A symbolic link is recreated as a link. On any
// failure nothing is left behind and an existing target is untouched. Before the first write into a
// folder, the temporaries killed restores left there are removed (only those no running restore
// holds).
bool ExtractItem(RecordReader& reader, const ItemInfo& item, const std::filesystem::path& target,
                 Error& error, ExtractionState* state = nullptr);

// Writes one item below the chosen folder `folder`, at folder + the item's name (as ExtractItem
// does). The chosen folder is created when missing (and, with a state that has a RestoreWay,
// opened once for the run and used as it was opened then); the folders of the name are created and
// opened below it one at a time without ever following a link, so nothing is created or written
// outside `folder`. A name that could leave the folder (see IsNameSafeUnderFolder), or whose way
// passes a link or something that is not a folder, is refused.
bool ExtractItemBelow(RecordReader& reader, const ItemInfo& item,
                      const std::filesystem::path& folder, Error& error,
                      ExtractionState* state = nullptr);

// The folder item `item` made at its target (at `path`, or below the folder `path` when
// `belowFolder`, reached as ExtractItem and ExtractItemBelow reach theirs) with owner-only access,
// or left as it is when a folder is there already (see MakeFolder). FinishFolderItem gives the
// folder made its stored owner, mode and time: a run does so at its end, deepest folders first,
// after everything below them is written.
FolderOutcome MakeFolderItem(RecordReader& reader, const ItemInfo& item,
                             const std::filesystem::path& path, bool belowFolder, MadeFolder& made,
                             Error& error, ExtractionState* state = nullptr);
bool FinishFolderItem(const ItemInfo& item, const std::filesystem::path& path, bool belowFolder,
                      const MadeFolder& made, Error& error, ExtractionState* state = nullptr);

// Opens, only for its path, the regular file written for `item` at its target (as ExtractItem or
// ExtractItemBelow reach it), when it is still the file `written`, unchanged; invalid with `error`
// set otherwise.
UniqueFd OpenWrittenFile(const ItemInfo& item, const std::filesystem::path& path, bool belowFolder,
                         const FileIdentity& written, Error& error, ExtractionState* state);

// What is at an item's target before it is written.
enum class TargetState {
    kMissing,  // nothing: the item takes a new name
    kExists,   // an entry of any kind has the name
    kRefused,  // the way there is refused (a link, something that is not a folder) or fails
};

// Opens (creating the missing folders) the folder an item goes to, as ExtractItem, or below
// `path` as ExtractItemBelow when `belowFolder`, and looks for the item's name there, never
// through a link. `error` says why when refused.
// The entry looked for: its folder (a descriptor of its own) and its name there.
struct ProbedEntry {
    UniqueFd folder;
    std::string name;
};
TargetState ProbeTarget(const ItemInfo& item, const std::filesystem::path& path, bool belowFolder,
                        Error& error, ExtractionState* state, ProbedEntry* entry = nullptr);

// Where an item goes: the entry `name` in the open folder `folderFd`; `shown` is its full path, for
// messages.
struct Placement {
    int folderFd;
    std::string name;
    std::string shown;
};

// Produces an item's bytes in order into the sink and checks them; false with `error` set when
// they fail their check or the sink stops.
using DataSource = std::function<bool(const RecordReader::Sink& sink, Error& error)>;

// Files of at least this size are synced on their own: their own data is most of the cost of a
// sync. Smaller new files are left to one sync of the file system at the end of the caller's run.
inline constexpr std::uint64_t kSyncedAloneSize = 1u << 20;

// Whether a new file for the item is left to the sync of its file system.
inline bool NeedsFileSystemSync(const ItemInfo& item) {
    return item.kind == ItemKind::RegularFile && item.size < kSyncedAloneSize;
}

// The regular-file part of the extraction: writes `source`'s bytes as the file `at` with the
// item's metadata and gives the file its name. A small new file is named at once, and the caller
// syncs the file system when its run ends (NeedsFileSystemSync); a large new file is named at once
// and synced among the state's syncs when a state is given, else before it is named. An existing
// entry is replaced at once, and only by a file already flushed to disk (never writing through a
// link there). On failure an existing entry is untouched and no temporary is left. Clears the
// folder of left-over temporaries first, as ExtractItem says. `state` (optional) gives the syncs of
// large new files and whether an existing entry may be replaced (ExtractionState::newNamesOnly).
bool WriteRegularFile(const Placement& at, const ItemInfo& item, const DataSource& source,
                      Staging staging, Error& error, ExtractionState* state = nullptr);

// Reads and checks the item's data without writing it anywhere.
bool VerifyItem(RecordReader& reader, const ItemInfo& item, Error& error);

}  // namespace tkw::archive
