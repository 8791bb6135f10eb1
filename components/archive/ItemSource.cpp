/*
 * Turns a path, or a status the caller already took, into an item's kind and metadata plus a
 * one-pass byte source. Open lstats the path. It then reads a link target into m_inline, opens and
 * re-fstats a regular file, or takes a folder, FIFO or device from the status. TakeStatus,
 * TakeHardLink, TakeAttributesOf and Adopt fill the same fields from data given by the caller.
 * Read serves bytes from the descriptor's SourceReader when a file is open, otherwise from
 * m_inline. ChangedWhileRead compares a fresh fstat against m_opened, the status all metadata and
 * the identity come from.
 */
#include "components/archive/ItemSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "components/archive/DataCompressor.h"
#include "components/utils/QuietOpen.h"

namespace tkw::archive {
namespace fs = std::filesystem;
namespace {}  // namespace

bool ItemSource::Open(const fs::path& source, ItemInfo& item, Error& error) {
    // `info` aliases m_opened, so the lstat here and the fstat below become the stored status.
    struct stat& info = m_opened;
    if (::lstat(source.c_str(), &info) != 0) {
        error = SystemFailure("cannot read " + source.native());
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        item.kind = ItemKind::SymbolicLink;
        // One byte more than lstat reported, so a target that grew since then is caught: with
        // st_size 10 the buffer holds 11, and n == 11 fails. An n of zero or less fails too.
        m_inline.resize(static_cast<std::size_t>(info.st_size) + 1);
        const ssize_t n = ::readlink(source.c_str(), m_inline.data(), m_inline.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= m_inline.size()) {
            error = SystemFailure("cannot read the link " + source.native());
            return false;
        }
        m_inline.resize(static_cast<std::size_t>(n));
    } else if (S_ISREG(info.st_mode)) {
        // Non-blocking and judged by what was opened: a FIFO swapped in for the file after the
        // check above must not hold the backup up waiting for a writer.
        m_input.Reset(OpenQuietlyAt(AT_FDCWD, source.c_str(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // The fstat overwrites m_opened with the status of the descriptor actually opened, so the
        // size and metadata match the bytes that will be read.
        if (!m_input.Valid() || ::fstat(m_input.Get(), &info) != 0) {
            error = SystemFailure("cannot read " + source.native());
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            error = source.native() + " is no longer a regular file";
            return false;
        }
        // Moves the descriptor out and back into m_input, with the attributes and reader set up on
        // the way.
        TakeRegularFile(std::move(m_input));
    } else if (TakeOtherKind(item)) {
        // A folder is opened (its flags need a descriptor); a node never: read by its path.
        const UniqueFd folder(S_ISDIR(info.st_mode)
                                  ? OpenQuietlyAt(AT_FDCWD, source.c_str(),
                                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : -1);
        m_attributes =
            folder.Valid() ? ReadAttributes(folder.Get()) : ReadAttributesOfPath(source.c_str());
    } else {
        error = source.native() + " is a socket, which cannot be stored";
        return false;
    }
    // For a regular file, the metadata comes from the fstat of the opened descriptor, not the
    // earlier lstat.
    FillMetadata(item);
    return true;
}

// Folders, FIFOs and devices are stored from what lstat said, never opened: opening a device can
// itself be an act (a tape rewinds).
bool ItemSource::TakeOtherKind(ItemInfo& item) {
    // Only the kind (and a device's number, as bytes in m_inline) is set here; the metadata is
    // left to FillMetadata.
    const mode_t type = m_opened.st_mode & S_IFMT;
    switch (type) {
        case S_IFDIR:
            item.kind = ItemKind::Folder;
            return true;
        case S_IFIFO:
            item.kind = ItemKind::Fifo;
            return true;
        case S_IFCHR:
        case S_IFBLK:
            item.kind = type == S_IFCHR ? ItemKind::CharDevice : ItemKind::BlockDevice;
            m_inline = DeviceNumberBytes(static_cast<std::uint64_t>(m_opened.st_rdev));
            return true;
        default:
            return false;
    }
}

bool ItemSource::TakeStatus(const struct stat& status, ItemInfo& item,
                            const ItemAttributes& attributes) {
    m_opened = status;
    m_attributes = attributes;
    if (!TakeOtherKind(item)) {
        return false;
    }
    FillMetadata(item);
    return true;
}

void ItemSource::TakeHardLink(const struct stat& status, std::string_view firstName,
                              ItemInfo& item) {
    m_opened = status;
    item.kind = ItemKind::HardLink;
    // The link's bytes are the first item's name, served by Read from m_inline.
    m_inline = firstName;
    FillMetadata(item);
}

void ItemSource::TakeAttributesOf(const ItemInfo& owner, const ItemAttributes& attributes,
                                  ItemInfo& item) {
    // Copies the owner's name and metadata whole and changes only the kind; m_opened is left as it
    // was.
    item = owner;
    item.kind = ItemKind::Attributes;
    m_inline = EncodeAttributes(attributes);
}

void ItemSource::Adopt(UniqueFd file, const struct stat& status, ItemInfo& item) {
    m_opened = status;
    TakeRegularFile(std::move(file));
    FillMetadata(item);
}

void ItemSource::TakeRegularFile(UniqueFd file) {
    m_input = std::move(file);
    m_attributes = ReadAttributes(m_input.Get());
    // The sequential-read hint is given only to files larger than one compressor read.
    if (m_opened.st_size > static_cast<off_t>(DataCompressor::kReadSize)) {
        ::posix_fadvise(m_input.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // st_blocks counts 512-byte units, so 8 blocks give 4096 allocated bytes.
    m_reader = SourceReader(m_input.Get(), static_cast<std::uint64_t>(m_opened.st_size),
                            static_cast<std::uint64_t>(m_opened.st_blocks) * 512);
}

void ItemSource::FillMetadata(ItemInfo& item) const {
    item.mode = m_opened.st_mode & 07777;
    item.mtimeSeconds = m_opened.st_mtim.tv_sec;
    item.mtimeNanoseconds = static_cast<std::uint32_t>(m_opened.st_mtim.tv_nsec);
    item.uid = m_opened.st_uid;
    item.gid = m_opened.st_gid;
}

long ItemSource::Read(char* buffer, std::size_t size) {
    if (m_input.Valid()) {
        return m_reader.Read(buffer, size);
    }
    // Serves inline bytes from the current position: a 6-byte target read 4 at a time gives 4,
    // then 2, then 0 for the end.
    const std::size_t n = std::min(size, m_inline.size() - m_inlinePosition);
    std::memcpy(buffer, m_inline.data() + m_inlinePosition, n);
    m_inlinePosition += n;
    return static_cast<long>(n);
}

bool ItemSource::ChangedWhileRead(std::uint64_t bytesRead) const {
    // An inline source (a link or device number) was read in full during Open and is never checked
    // again.
    if (!m_input.Valid()) {
        return false;
    }
    struct stat after {};
    // Any of these counts as changed: fstat failing, a new size or modification time, or a byte
    // count other than the size taken at open.
    return ::fstat(m_input.Get(), &after) != 0 || after.st_size != m_opened.st_size ||
           after.st_mtim.tv_sec != m_opened.st_mtim.tv_sec ||
           after.st_mtim.tv_nsec != m_opened.st_mtim.tv_nsec ||
           bytesRead != static_cast<std::uint64_t>(m_opened.st_size);
}

}  // namespace tkw::archive
