#include "components/archive/PackedItem.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "components/archive/DataCompressor.h"
#include "components/archive/ItemSource.h"

namespace tkw::archive {
namespace {

// Reads up to `limit` + 1 bytes of the opened source: the whole of a file of at most `limit`.
bool ReadHead(ItemSource& input, std::uint64_t limit, std::string& head, Error& error) {
    // Read into a buffer of the thread's, then copied: a string made the limit's size would be
    // filled with zeros first for every small file.
    thread_local std::vector<char> buffer;
    buffer.resize(std::max<std::size_t>(buffer.size(), static_cast<std::size_t>(limit) + 1));
    const std::size_t wanted = static_cast<std::size_t>(limit) + 1;
    std::size_t got = 0;
    while (got < wanted) {
        const long n = input.Read(buffer.data() + got, wanted - got);
        if (n < 0) {
            error = SystemFailure("cannot read the source");
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    head.assign(buffer.data(), got);
    return true;
}

void TakeSourceState(const ItemSource& input, PackedItem& packed) {
    packed.changedWhileRead = input.ChangedWhileRead(packed.item.size);
    packed.identity = input.Identity();
    packed.attributes = input.Attributes();
}

// Compresses the bytes already read (`head`), then the rest of the source, into the packed item.
void CompressFrom(const std::string& head, const std::function<long(char*, std::size_t)>& rest,
                  DataCompressor& compressor, PackedItem& packed, Error& error) {
    AppendWriter writer = AppendWriter::InMemory();
    std::size_t given = 0;
    const auto trailer = compressor.Write(
        [&](char* buffer, std::size_t size) -> long {
            if (given < head.size()) {
                const std::size_t n = std::min(size, head.size() - given);
                std::copy_n(head.data() + given, n, buffer);
                given += n;
                return static_cast<long>(n);
            }
            return rest(buffer, size);
        },
        writer, error);
    if (trailer) {
        packed.trailer = *trailer;
        packed.item.size = trailer->originalSize;
        packed.data = writer.TakeBytes();
    }
}

// Reads the opened source to its end into the packed item: raw when it holds at most `rawLimit`
// bytes, else compressed.
void Compress(const std::filesystem::path& source, ItemSource& input, DataCompressor& compressor,
              PackedItem& packed, std::uint64_t rawLimit) {
    Error error;
    std::string head;
    if (rawLimit > 0 && !ReadHead(input, rawLimit, head, error)) {
        packed.error = {error.code, source.native() + ": " + error.text};
        return;
    }
    if (rawLimit > 0 && head.size() <= rawLimit) {
        packed.item.size = head.size();
        packed.raw = std::move(head);
        TakeSourceState(input, packed);
        return;
    }
    CompressFrom(
        head, [&](char* buffer, std::size_t size) { return input.Read(buffer, size); }, compressor,
        packed, error);
    if (error.Failed()) {
        packed.error = {error.code, source.native() + ": " + error.text};
        return;
    }
    TakeSourceState(input, packed);
}

}  // namespace

PackedItem PackItem(const std::filesystem::path& source, std::string name,
                    DataCompressor& compressor, std::uint64_t rawLimit) {
    PackedItem packed;
    packed.item.name = std::move(name);
    ItemSource input;
    if (input.Open(source, packed.item, packed.error)) {
        Compress(source, input, compressor, packed, rawLimit);
    }
    return packed;
}

PackedItem PackOpenFile(const std::filesystem::path& source, UniqueFd file,
                        const struct stat& status, std::string name, DataCompressor& compressor,
                        std::uint64_t rawLimit) {
    PackedItem packed;
    packed.item.name = std::move(name);
    ItemSource input;
    input.Adopt(std::move(file), status, packed.item);
    Compress(source, input, compressor, packed, rawLimit);
    return packed;
}

void CompressRaw(PackedItem& packed, DataCompressor& compressor) {
    if (!packed.raw) {
        return;
    }
    const std::string bytes = std::move(*packed.raw);
    packed.raw.reset();
    Error error;
    CompressFrom(
        bytes, [](char*, std::size_t) -> long { return 0; }, compressor, packed, error);
    if (error.Failed()) {
        packed.error = std::move(error);
    }
}

}  // namespace tkw::archive
