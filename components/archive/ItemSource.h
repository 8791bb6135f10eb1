#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "components/archive/FileIo.h"
#include "components/archive/Format.h"
#include "components/archive/ItemAttributes.h"
#include "components/utils/Error.h"
#include "components/utils/FileIdentity.h"
#include "components/utils/UniqueFd.h"

namespace tkw::archive {

// A file, symbolic link, folder, FIFO or device to be stored as an item: its kind and metadata,
// and its bytes (a link's target, a device's number; none for a folder or FIFO) read once from
// start to end.
class ItemSource {
public:
    // Opens `source` and fills the kind and metadata of `item`; false with `error` set when it
    // cannot be read or is a socket. Only a regular file is opened: a FIFO swapped in for one
    // between the look and the open is refused without waiting on it.
    bool Open(const std::filesystem::path& source, ItemInfo& item, Error& error);
    // Takes a folder, FIFO or device from what stat said of it, without opening anything; false
    // for any other kind.
    bool TakeStatus(const struct stat& status, ItemInfo& item,
                    const ItemAttributes& attributes = {});
    // Takes a second name of the regular file `status` describes, stored as a link to the item
    // `firstName` that holds its bytes.
    void TakeHardLink(const struct stat& status, std::string_view firstName, ItemInfo& item);
    // Takes the regular file `source` as already opened: `status` is what fstat said of `file`.
    void Adopt(UniqueFd file, const struct stat& status, ItemInfo& item);
    // Reads up to `size` bytes: the count, 0 at the end, -1 on error (errno set).
    long Read(char* buffer, std::size_t size);
    // Whether the file is not what it was when it was opened: another size or modification time
    // now, or it gave fewer bytes than it had then. A link never changes once read.
    bool ChangedWhileRead(std::uint64_t bytesRead) const;
    // The file as it was when it was opened (a regular file by what fstat said of the descriptor
    // its bytes are read from, a link by lstat): the one a later deletion must still find.
    FileIdentity Identity() const { return FileIdentity::Of(m_opened); }
    // What the file, folder or node has beyond its metadata (none for a link).
    const ItemAttributes& Attributes() const { return m_attributes; }
    // Takes the attributes block of `owner` as the bytes of an Attributes item.
    void TakeAttributesOf(const ItemInfo& owner, const ItemAttributes& attributes, ItemInfo& item);

private:
    void TakeRegularFile(UniqueFd file);
    void FillMetadata(ItemInfo& item) const;
    bool TakeOtherKind(ItemInfo& item);

    UniqueFd m_input;
    struct stat m_opened {};
    SourceReader m_reader{-1, 0, 0};
    ItemAttributes m_attributes;
    std::string m_inline;  // a link's target, a device's number
    std::size_t m_inlinePosition = 0;
};

}  // namespace tkw::archive
