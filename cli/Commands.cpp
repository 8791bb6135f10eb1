/*
 * Runs one command-line invocation. RunCommand picks the command from the first argument and hands
 * the rest to Backup, List, Restore, Verify or Settings. Each of these parses its own options,
 * drives a CBackupRestoreManager or a CVerifyRun through a CCliHost, prints its results and maps
 * the outcome to an exit code. Usage problems print the command's usage text to standard error,
 * and failures print a single line there. Run wraps everything, so an unexpected exception also
 * ends as a failure.
 */
#include "cli/Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "cli/CliHost.h"
#include "components/archive/Format.h"
#include "components/utils/FileVersionInfo.h"
#include "components/utils/StringUtils.h"
#include "components/utils/UserFolders.h"
#include "engine/BackupLaunch.h"
#include "engine/BackupRestoreManager.h"
#include "engine/BackupTarget.h"
#include "engine/ItemSelection.h"
#include "engine/OperationEdge.h"
#include "engine/StatusTexts.h"
#include "engine/TreeOrder.h"
#include "engine/VerifyRun.h"
#include "shell/logger/Logger.h"
#include "shell/profile/FileTypeList.h"
#include "shell/profile/ProfileKeys.h"
#include "shell/profile/ProfileStore.h"

namespace tkw::cli {
namespace fs = std::filesystem;
namespace {

using Args = std::vector<std::string>;

// Keyed by command name. Being a key here is also what makes a command known to RunCommand, so a
// new command needs an entry here as well as a branch there.
const std::map<std::string, std::string> kUsage = {
    {"backup",
     "usage: tarnwick-cli backup [--to FOLDER] [--name NAME] [--append | --overwrite] PATH...\n"
     "  Backs up the files and folders into FOLDER/NAME.tkw (by default the stored backup\n"
     "  folder and name). An existing backup file is appended to with --append or replaced\n"
     "  with --overwrite. SIGINT or SIGTERM cancels at the next file (or inside a large one).\n"},
    {"list",
     "usage: tarnwick-cli list [-0] FILE [PATH...]\n"
     "  Prints one line per item: index, size in bytes, name, separated by tabs. Control\n"
     "  characters and backslashes in names are escaped (\\t, \\n, \\\\, \\xHH); with -0 the\n"
     "  names alone are printed as they are, each ended by a NUL byte. With PATHs, only the\n"
     "  items named so or lying below them (a relative PATH is taken from the current folder).\n"},
    {"restore",
     "usage: tarnwick-cli restore FILE [--under FOLDER] [--on-exists overwrite|skip] "
     "(--all | INDEX... | PATH...)\n"
     "  Restores items to their original paths, or below FOLDER: all of them, those of the\n"
     "  given indexes, or those named by a PATH or lying below it (names compared byte for\n"
     "  byte; a relative PATH is taken from the current folder, and one of digits only is an\n"
     "  INDEX: write it ./123). A PATH that names nothing is said, and the exit code is 4.\n"
     "  Without --on-exists, existing files are treated as the restore options say\n"
     "  (RestoreOptions ActionToTakeWhenFileAlreadyExists: 0 overwrite, 1 skip); the tool\n"
     "  cannot ask, so where they say ask (2, the default), existing files are skipped.\n"},
    {"verify",
     "usage: tarnwick-cli verify FILE\n"
     "  Reads every item and checks its checksum. Exit code 3 when any item is damaged or can\n"
     "  no longer be found, or the file is damaged (a damaged index, bytes skipped or cut off).\n"},
    {"settings",
     "usage: tarnwick-cli settings list\n"
     "       tarnwick-cli settings get SECTION KEY\n"
     "       tarnwick-cli settings set SECTION KEY VALUE\n"
     "       tarnwick-cli settings set-file-types [EXT...]\n"},
};

std::string AllUsage() {
    std::string text;
    // The fixed order in which the full usage text lists the commands.
    for (const char* command : {"backup", "list", "restore", "verify", "settings"}) {
        text += kUsage.at(command);
    }
    return text + "usage: tarnwick-cli --version\n";
}

int UsageError(const std::string& command, const std::string& problem) {
    // An empty command name means the problem came before any command was known, so the usage of
    // every command is printed.
    std::fprintf(stderr, "tarnwick-cli: %s\n%s", problem.c_str(),
                 (command.empty() ? AllUsage() : kUsage.at(command)).c_str());
    return kExitUsage;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "tarnwick-cli: %s\n", message.c_str());
    return kExitFailed;
}

bool WantsHelp(const Args& args) {
    // Looks for --help anywhere in the command's arguments, so "restore FILE --help" prints the
    // usage instead of restoring.
    return std::find(args.begin(), args.end(), "--help") != args.end();
}

// A finished run that left out files it was asked for is not a success.
int ExitCodeOf(int result, bool leftOut) {
    // A finished run maps to kExitLeftOut when work was left out, and to kExitOk otherwise. A
    // cancelled run maps to kExitCancelled, and every other result maps to kExitFailed.
    switch (result) {
        case CBackupRestoreManager::kFinished:
            return leftOut ? kExitLeftOut : kExitOk;
        case CBackupRestoreManager::kCancelled:
            return kExitCancelled;
        default:
            return kExitFailed;
    }
}

int LoadFailure(const CBackupRestoreManager& engine, const std::string& file) {
    return Failure("cannot load " + file + ": " + engine.LastError());
}

// Whether standard output and standard error go to the same file, as with `> out 2>&1`.
bool OutputSharesErrorFile() {
    struct stat out {};
    struct stat err {};
    // The same device and inode numbers mean the same file. If either fstat fails, the answer is
    // false.
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

// Every log line is also printed, without its line break. Lines are written out as the standard
// output buffers them (each at once on a terminal): a restore prints tens of thousands. Only when
// errors go to the same file is each line written at once, so that they stay in order there.
void PrintLogLines() {
    // Decided once, when the sink is installed. A redirection made later is not seen.
    const bool eachAtOnce = OutputSharesErrorFile();
    SetLogSink([eachAtOnce](const std::string& entry) {
        std::printf("%s\n", entry.c_str());
        if (eachAtOnce) {
            std::fflush(stdout);
        }
    });
}

// The tool's answers for a backup file that exists: what --append or --overwrite said, or a refusal
// that says how to choose.
class CBackupCliHost : public CCliHost {
public:
    CBackupCliHost(bool append, bool overwrite) : m_append(append), m_overwrite(overwrite) {}

    BackupFileAnswer AskBackupFileExists(std::string_view backupFile, int storageType) override {
        // A storage type other than 0 is refused for --append, and the refusal text names that
        // case.
        if (m_append && storageType != 0) {
            m_refusal = "only a .tkw backup file can be appended to";
        } else if (m_append) {
            return BackupFileAnswer::Append;
        } else if (m_overwrite && !m_overwriteTried) {
            // Once: a file that could not be removed is not tried again and again.
            m_overwriteTried = true;
            return BackupFileAnswer::Overwrite;
        } else if (m_overwrite) {
            m_refusal = std::string(backupFile) + " could not be overwritten";
        } else {
            m_refusal = std::string(backupFile) +
                        " exists: give --append to add to it or --overwrite to replace it";
        }
        // Every refusal returns Cancelled with m_refusal set, which tells Backup to print the
        // refusal rather than the engine's error.
        return BackupFileAnswer::Cancelled;
    }
    // Why the launch was refused; empty when it was not.
    const std::string& Refusal() const { return m_refusal; }

private:
    bool m_append;
    bool m_overwrite;
    bool m_overwriteTried = false;
    std::string m_refusal;
};

// Absolute, without trailing separators, without repeats, in the order given.
std::vector<fs::path> SelectionFrom(const Args& paths) {
    std::vector<fs::path> selection;
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        // For example, run from /home/u, "docs/" and "./docs" both become /home/u/docs and are
        // kept once. The size test keeps the root "/" intact.
        std::string absolute = fs::absolute(path).lexically_normal().native();
        while (absolute.size() > 1 && absolute.back() == '/') {
            absolute.pop_back();
        }
        if (seen.insert(absolute).second) {
            selection.emplace_back(absolute);
        }
    }
    return selection;
}

int Backup(const Args& args) {
    std::optional<std::string> folder, name;
    bool append = false, overwrite = false;
    Args paths;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option that needs a value but comes last falls through to the unknown-option branch
        // and is reported as incomplete.
        if ((arg == "--to" || arg == "--name") && i + 1 < args.size()) {
            (arg == "--to" ? folder : name) = args[++i];
        } else if (arg == "--append") {
            append = true;
        } else if (arg == "--overwrite") {
            overwrite = true;
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("backup", "unknown or incomplete option " + arg);
        } else {
            paths.push_back(arg);
        }
    }
    if (append && overwrite) {
        return UsageError("backup", "--append and --overwrite exclude each other");
    }
    if (paths.empty()) {
        return UsageError("backup", "no PATH to back up");
    }
    // Stored values as the program fills them in on its first start, without storing them here.
    const std::string storedFolder = GetProfileString(profile::kBrowseForFolderPath);
    const std::string storedName = GetProfileString(profile::kBackupFilename);
    // The --to and --name values win; otherwise the stored values are used, and when those are
    // empty, the documents folder and the name "Backup".
    const BackupTarget target = ResolveBackupTarget(
        folder.value_or(storedFolder.empty() ? GetMyDocumentsDirectory().native() : storedFolder),
        name.value_or(storedName.empty() ? "Backup" : storedName),
        GetProfileInt(profile::kBackupStorageType));

    CBackupCliHost host(append, overwrite);
    CCliHost::InstallCancelSignals();
    CBackupRestoreManager engine;
    engine.SetHost(&host);
    PrintLogLines();
    BackupCounters counters;
    // The selection and the target are passed as functions that LaunchBackup calls, so the paths
    // are resolved inside the launch. An empty result means the launch did not go ahead.
    const auto result = LaunchBackup(
        engine, [&paths] { return SelectionFrom(paths); }, counters, [&target] { return target; });
    if (!result) {
        return host.Refusal().empty() ? LoadFailure(engine, target.backupFile)
                                      : Failure(host.Refusal());
    }
    // The count of failed files is printed for every launched run, even a cancelled one.
    std::printf("%u failed\n", counters.failed);
    if (!engine.LastError().empty()) {
        std::fprintf(stderr, "tarnwick-cli: %s\n", engine.LastError().c_str());
    }
    return ExitCodeOf(*result, counters.LeftWorkUndone());
}

std::vector<std::string> ItemNames(CZipEx& archive) {
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(archive.GetNrOfFiles()));
    for (int i = 0; i < archive.GetNrOfFiles(); ++i) {
        names.push_back(archive.GetItemFileName(i));
    }
    return names;
}

// The command line's PATHs as item names.
std::vector<std::string> ItemPathsOf(const Args& texts) {
    // If the current folder cannot be read, an empty string is passed as the base for relative
    // paths.
    std::error_code error;
    const std::string current = fs::current_path(error).native();
    std::vector<std::string> paths;
    for (const std::string& text : texts) {
        paths.push_back(ItemPathOf(text, current));
    }
    return paths;
}

// An error line for each PATH that names nothing; true when there was one.
bool SayUnmatched(const std::vector<std::string>& paths, const std::string& file) {
    for (const std::string& path : paths) {
        std::fprintf(stderr, "tarnwick-cli: nothing in %s is named %s or lies below it\n",
                     file.c_str(), EscapeField(path).c_str());
    }
    // An empty list prints nothing and returns false.
    return !paths.empty();
}

int List(const Args& args) {
    // -0 is recognised only as the first argument; anywhere else it counts as FILE or as a PATH.
    const bool nulSeparated = !args.empty() && args[0] == "-0";
    if (args.size() < (nulSeparated ? 2u : 1u)) {
        return UsageError("list", "no FILE given");
    }
    const std::string& file = args[nulSeparated ? 1 : 0];
    bool unmatched = false;
    const std::vector<std::string> paths =
        ItemPathsOf(Args(args.begin() + (nulSeparated ? 2 : 1), args.end()));
    CCliHost host;
    CBackupRestoreManager engine;
    engine.SetHost(&host);
    // A listing holds no item: it reads the index once more, printing as it goes, so that a
    // backup of millions of files is listed in little memory.
    if (!engine.LoadBackupFile(file, [](std::size_t, const archive::ItemInfo&) { return false; })) {
        return LoadFailure(engine, file);
    }
    // A null archive leaves nothing to list, so any given PATHs are all reported as unmatched.
    if (CZipEx* archive = engine.LoadedArchive()) {
        PathMatch match(paths);
        const bool read =
            archive->ForEachStoredItem([&](std::size_t i, const archive::ItemInfo& item) {
                // Match.Take is called only for non-attribute items when PATHs were given; items
                // that match nothing are skipped silently.
                if (item.kind == archive::ItemKind::Attributes ||
                    (!paths.empty() && !match.Take(item.name))) {
                    return;  // attributes are part of the item after them
                }
                if (nulSeparated) {
                    // Writes size + 1 bytes, so the NUL that ends the c_str buffer becomes the
                    // separator.
                    std::fwrite(item.name.c_str(), 1, item.name.size() + 1, stdout);
                } else {
                    // The printed index is the item's stored position, the same numbering that
                    // restore takes as an INDEX.
                    std::printf("%zu\t%llu\t%s\n", i, static_cast<unsigned long long>(item.size),
                                EscapeField(item.name).c_str());
                }
            });
        if (!read) {
            return Failure(archive->GetLastError());
        }
        unmatched = SayUnmatched(match.Unmatched(), file);
    } else if (!paths.empty()) {
        unmatched = SayUnmatched(paths, file);
    }
    return unmatched ? kExitLeftOut : kExitOk;
}

// The items a restore asks for, by position in the backup or by path.
CZipEx::ItemFilter AskedItems(std::vector<int> indexes, const std::vector<std::string>& paths) {
    // Sorted so that each item's position can be checked by binary_search.
    std::sort(indexes.begin(), indexes.end());
    // The matcher is shared by pointer because the filter's call operator is const while Take
    // changes the matcher, and copies of the filter then share one matcher. An index match
    // short-circuits, so Take is not called for that item.
    return [indexes = std::move(indexes), match = std::make_shared<PathMatch>(paths)](
               std::size_t position, const archive::ItemInfo& item) {
        return std::binary_search(indexes.begin(), indexes.end(), static_cast<int>(position)) ||
               match->Take(item.name);
    };
}

bool HoldsSecondName(const CZipEx& archive) {
    for (int i = 0; i < archive.GetNrOfFiles(); ++i) {
        if (archive.GetItemKind(i) == archive::ItemKind::HardLink) {
            return true;
        }
    }
    return false;
}

// For example, "007" gives 7, while "-1", "12a", an empty text, "./123" and values too large for
// int give nothing and are taken as PATHs.
std::optional<int> ParseIndex(const std::string& text) {
    int value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// What to do with existing files when the command line does not say: the stored choice, as the
// window would, except that the tool cannot ask and skips instead.
std::int32_t StoredExistingFilePolicy() {
    // Any stored value other than overwrite, including 2 (ask), becomes skip.
    return GetProfileInt(profile::kActionToTakeWhenFileAlreadyExists) == IRestoreOptions::kOverwrite
               ? IRestoreOptions::kOverwrite
               : IRestoreOptions::kSkip;
}

int Restore(const Args& args) {
    std::optional<std::string> under;
    std::int32_t policy = StoredExistingFilePolicy();
    bool all = false;
    Args rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--under" && i + 1 < args.size()) {
            under = args[++i];
        } else if (arg == "--on-exists" && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (value != "overwrite" && value != "skip") {
                return UsageError("restore", "--on-exists takes overwrite or skip");
            }
            policy = value == "overwrite" ? IRestoreOptions::kOverwrite : IRestoreOptions::kSkip;
        } else if (arg == "--all") {
            all = true;
        } else if (arg.rfind("--", 0) == 0) {
            return UsageError("restore", "unknown or incomplete option " + arg);
        } else {
            rest.push_back(arg);
        }
    }
    if (rest.empty()) {
        return UsageError("restore", "no FILE given");
    }
    const std::string file = rest.front();
    rest.erase(rest.begin());
    // Exactly one of the two must be given: --all together with items, or neither, is a usage
    // error.
    if (all == !rest.empty()) {
        return UsageError("restore", "give either --all, item INDEXes or PATHs");
    }
    std::vector<int> indexes;
    Args pathTexts;
    for (const std::string& text : rest) {
        if (const auto index = ParseIndex(text)) {
            indexes.push_back(*index);
        } else {
            pathTexts.push_back(text);
        }
    }
    const std::vector<std::string> paths = ItemPathsOf(pathTexts);
    bool unmatched = false;
    std::string folder;
    if (under) {
        std::error_code error;
        // A missing folder is created, with all its parents; an existing folder is used as it is.
        if (fs::exists(*under, error) && !fs::is_directory(*under, error)) {
            return UsageError("restore", *under + " is not a folder");
        }
        fs::create_directories(*under, error);
        if (error) {
            return Failure("cannot create the folder " + *under + ": " + error.message());
        }
        folder = fs::absolute(*under).native();
    }

    CCliHost host;
    CCliHost::InstallCancelSignals();
    CBackupRestoreManager engine;
    engine.SetHost(&host);
    PrintLogLines();
    // Without --all, only the asked-for items are loaded, through the filter from AskedItems.
    if (!engine.LoadBackupFile(file, all ? CZipEx::ItemFilter() : AskedItems(indexes, paths))) {
        return LoadFailure(engine, file);
    }
    CZipEx* archive = engine.LoadedArchive();
    // A second name is written from, or linked to, its first name, which may lie anywhere in the
    // backup: such a run holds every item.
    if (archive != nullptr && archive->HoldsPart() && HoldsSecondName(*archive)) {
        if (!engine.LoadBackupFile(file)) {
            return LoadFailure(engine, file);
        }
        archive = engine.LoadedArchive();
    }
    if (archive != nullptr) {
        for (int& index : indexes) {
            // INDEXes are checked against the stored items only now, after loading. Each valid one
            // is turned from a stored position into an index among the loaded items.
            if (static_cast<std::size_t>(index) >= archive->GetNrOfStoredItems()) {
                return UsageError("restore", "no item " + std::to_string(index) + " in " + file);
            }
            index = archive->ItemAtStoredPosition(static_cast<std::size_t>(index));
        }
        if (all) {
            // --all restores every loaded item, in the order ItemsInTreeOrder gives for their
            // names.
            indexes = ItemsInTreeOrder(ItemNames(*archive));
        } else if (!paths.empty()) {
            // PATH matches are appended after the INDEXes; unmatched PATHs are named on standard
            // error.
            const ItemsByPath selection = SelectItemsByPath(ItemNames(*archive), paths);
            unmatched = SayUnmatched(selection.unmatched, file);
            indexes.insert(indexes.end(), selection.indexes.begin(), selection.indexes.end());
        }
    } else if (!paths.empty()) {
        unmatched = SayUnmatched(paths, file);
    }
    const CFixedRestoreOptions options(
        under ? IRestoreOptions::kUnderFolder : IRestoreOptions::kOriginalPaths, folder, policy);
    RestoreCounters counters;
    const int result = engine.RestoreItems(indexes, counters, options);
    host.ShowStatus(RestoreStatusCaption(result, counters), RestoreStatusText(counters));
    // A finished restore exits with kExitLeftOut when a PATH matched nothing, or when any file
    // failed or was left out.
    return ExitCodeOf(result, unmatched || counters.failed > 0 || counters.leftOut > 0);
}

const char* NameSourceText(CZipEx::LostItem::NameSource source) {
    switch (source) {
        case CZipEx::LostItem::NameSource::kIndex:
            return "named by the damaged index";
        case CZipEx::LostItem::NameSource::kItemHeader:
            return "named by its own header";
        case CZipEx::LostItem::NameSource::kDamagedHeader:
            return "name read from its damaged header, a best guess";
        case CZipEx::LostItem::NameSource::kNone:
            break;
    }
    // Reached for kNone and for any value outside the enumeration.
    return "no name left";
}

// What the scan of an archive without a usable index found: how the index was, every stretch it
// skipped, the cut tail and every item it can no longer find.
void PrintRecovery(const CZipEx::RecoveryReport& recovery) {
    using Bytes = unsigned long long;
    // The first line states the index state and how many complete items the scan found; the lines
    // after it start with skipped, cut or lost, separated by tabs.
    if (recovery.index == CZipEx::IndexState::kDamaged) {
        std::printf("index damaged: %zu complete items were found by reading the items\n",
                    recovery.completeItems);
    } else if (recovery.index == CZipEx::IndexState::kCut) {
        std::printf(
            "the backup file was cut short after it was closed: its index is missing and items "
            "after the last complete one may be lost; %zu complete items were found\n",
            recovery.completeItems);
    } else {
        std::printf(
            "note: the index is missing (the backup file was not closed properly); %zu complete "
            "items were found\n",
            recovery.completeItems);
    }
    for (const auto& region : recovery.skippedRegions) {
        std::printf("skipped\t%llu\t%llu\tdamaged bytes between items\n",
                    static_cast<Bytes>(region.offset), static_cast<Bytes>(region.length));
    }
    if (recovery.tornTailDropped) {
        std::printf("cut\t%llu\t%llu\tan item cut short at the end\n",
                    static_cast<Bytes>(recovery.tornTailOffset),
                    static_cast<Bytes>(recovery.tornTailBytes));
    }
    for (const auto& lost : recovery.lostItems) {
        std::printf("lost\t%llu\t%s\t%s\n", static_cast<Bytes>(lost.recordOffset),
                    lost.name.empty() ? "?" : EscapeField(lost.name).c_str(),
                    NameSourceText(lost.nameSource));
    }
    if (!recovery.lostItems.empty()) {
        const std::size_t count = recovery.lostItems.size();
        // "at least" is added when the report says the count of lost items is not exact.
        std::printf("%s%zu item%s can no longer be found\n",
                    recovery.lostItemsExact ? "" : "at least ", count, count == 1 ? "" : "s");
    }
}

// Items a newer version wrote, of a kind this one cannot restore: their bytes are checked like any
// other's, and each is named so nobody takes the archive for fully restorable by this version.
void PrintUnknownKinds(const CZipEx& archive) {
    int unknown = 0;
    for (int index = 0; index < archive.GetNrOfFiles(); ++index) {
        const auto item = archive.GetItemInfo(index);
        // Only items whose information can be read and whose kind WhyKindUnknown flags are listed,
        // each by its index and name.
        if (item.has_value() && archive::WhyKindUnknown(item->kind)) {
            std::printf("unknown\t%d\t%s\tkind %u\n", index, EscapeField(item->name).c_str(),
                        static_cast<unsigned>(item->kind));
            ++unknown;
        }
    }
    if (unknown > 0) {
        std::printf(
            "note: %d item%s of a kind this version of Tarnwick does not know (a newer version "
            "wrote %s): %s checked but cannot be restored by this version\n",
            unknown, unknown == 1 ? " is" : "s are", unknown == 1 ? "it" : "them",
            unknown == 1 ? "its bytes are" : "their bytes are");
    }
}

int Verify(const Args& args) {
    if (args.size() != 1) {
        return UsageError("verify", "give exactly one FILE");
    }
    CVerifyRun run;
    // Any run that does not finish, for example because the file cannot be opened, exits as a
    // failure with the run's failure text.
    if (run.Run(args[0]) != kRunFinished) {
        return Failure(run.Failure().text);
    }
    const CZipEx& archive = *run.Archive();
    const auto& recovery = archive.GetRecoveryReport();
    // A file without a complete header is reported alone; otherwise the recovery details are
    // printed only when the archive was recovered by a scan.
    if (recovery.headerMissing) {
        std::printf("the backup file holds no complete header and no items\n");
    } else if (recovery.recovered) {
        PrintRecovery(recovery);
    }
    for (const CVerifyRun::DamagedItem& damaged : run.Damaged()) {
        std::printf("damaged\t%d\t%s\t%s\n", damaged.index, EscapeField(damaged.item).c_str(),
                    damaged.error.text.c_str());
    }
    PrintUnknownKinds(archive);
    std::printf("%zu items checked, %zu damaged\n", run.ItemsTotal(), run.Damaged().size());
    // kExitDamaged is returned whenever the run found damage, whether in an item or in the file
    // itself.
    return run.FoundDamage() ? kExitDamaged : kExitOk;
}

std::string ValueText(const profile::ProfileKey& key) {
    switch (key.kind) {
        case profile::KeyKind::Int:
            return std::to_string(GetProfileInt(key));
        case profile::KeyKind::String:
            return GetProfileString(key);
        // A binary key is shown as the file-type list read through ReadFileTypeList, joined by
        // single spaces.
        case profile::KeyKind::Binary: {
            std::string text;
            for (const std::string& type : ReadFileTypeList()) {
                text += (text.empty() ? "" : " ") + type;
            }
            return text;
        }
    }
    return {};
}

int Settings(const Args& args) {
    if (args.empty()) {
        return UsageError("settings", "no settings command");
    }
    const std::string& command = args[0];
    // list takes no further arguments; with any extra argument it falls through to the usage
    // error.
    if (command == "list" && args.size() == 1) {
        for (const profile::ProfileKey& key : profile::kAllProfileKeys) {
            std::printf("%.*s\t%.*s\t%s\n", static_cast<int>(key.section.size()),
                        key.section.data(), static_cast<int>(key.name.size()), key.name.data(),
                        ValueText(key).c_str());
        }
        return kExitOk;
    }
    if (command == "set-file-types") {
        // With no EXT, an empty list is written.
        WriteFileTypeList(Args(args.begin() + 1, args.end()));
        return kExitOk;
    }
    if ((command == "get" && args.size() == 3) || (command == "set" && args.size() == 4)) {
        const profile::ProfileKey* key = profile::FindProfileKey(args[1], args[2]);
        if (key == nullptr) {
            return Failure("no setting \"" + args[2] + "\" in section \"" + args[1] + "\"");
        }
        if (command == "get") {
            std::printf("%s\n", ValueText(*key).c_str());
            return kExitOk;
        }
        switch (key->kind) {
            case profile::KeyKind::Int: {
                std::int32_t value = 0;
                const std::string& text = args[3];
                // The whole text must be a 32-bit whole number: a leading "+" or space, trailing
                // text, or a value out of range is refused.
                const auto [end, error] =
                    std::from_chars(text.data(), text.data() + text.size(), value);
                if (error != std::errc() || end != text.data() + text.size()) {
                    return Failure(args[2] + " takes a whole number, not \"" + text + "\"");
                }
                WriteProfileInt(*key, value);
                return kExitOk;
            }
            case profile::KeyKind::String:
                WriteProfileString(*key, args[3]);
                return kExitOk;
            case profile::KeyKind::Binary:
                return Failure("the file-type list is set with: settings set-file-types [EXT...]");
        }
    }
    return UsageError("settings", "unknown settings command or wrong number of arguments");
}

int RunCommand(const Args& arguments) {
    // --version counts only as the first argument.
    if (!arguments.empty() && arguments[0] == "--version") {
        std::printf("%s\n", ProgramNameAndVersion().c_str());
        return kExitOk;
    }
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "help") {
        // Help that was asked for goes to standard output with exit code OK; no arguments at all
        // print it to standard error as a usage error.
        std::fputs(AllUsage().c_str(), arguments.empty() ? stderr : stdout);
        return arguments.empty() ? kExitUsage : kExitOk;
    }
    const std::string command = arguments[0];
    const Args rest(arguments.begin() + 1, arguments.end());
    if (kUsage.count(command) == 0) {
        return UsageError("", "unknown command " + command);
    }
    if (WantsHelp(rest)) {
        std::fputs(kUsage.at(command).c_str(), stdout);
        return kExitOk;
    }
    if (command == "backup") {
        return Backup(rest);
    }
    if (command == "list") {
        return List(rest);
    }
    if (command == "restore") {
        return Restore(rest);
    }
    if (command == "verify") {
        return Verify(rest);
    }
    // Only settings is left among the known commands at this point.
    return Settings(rest);
}

}  // namespace

int Run(const Args& arguments) {
    try {
        // The try block covers every command, so no exception leaves Run.
        return RunCommand(arguments);
    } catch (...) {
        // What a command did not expect ends it as a failure, said on standard error; a backup or
        // restore in progress has already closed its backup file with its index.
        ReportOperationFailure("tarnwick-cli " +
                               (arguments.empty() ? std::string() : arguments[0]));
        return kExitFailed;
    }
}

}  // namespace tkw::cli
