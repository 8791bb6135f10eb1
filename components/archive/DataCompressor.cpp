/*
 * Compresses a source stream into chunks and hashes the original bytes with XXH3-128 on the way.
 * Each chunk is a header followed by one zstd frame, and a zero header ends the item. Write
 * alternates two preallocated blocks: the block read ahead decides whether the current one ends
 * the frame. CompressBlock drains the context through m_output into the writer, and the chunk
 * header is patched once the frame's lengths are known.
 */
#include "components/archive/DataCompressor.h"

#include <xxhash.h>
#include <zstd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tkw::archive {
namespace {

// Lets the unique_ptr in Write free the hash state on every return path, errors included.
struct HashStateDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

DataCompressor::DataCompressor(int workers)
    : m_context(ZSTD_createCCtx()), m_output(ZSTD_CStreamOutSize(), '\0') {
    ZSTD_CCtx_setParameter(m_context, ZSTD_c_compressionLevel, kLevel);
    // Without thread support in the library the call fails and compression stays single-threaded.
    if (workers > 0) {
        ZSTD_CCtx_setParameter(m_context, ZSTD_c_nbWorkers, workers);
    }
}

DataCompressor::~DataCompressor() {
    ZSTD_freeCCtx(m_context);
}

bool DataCompressor::Fill(const Source& source, Block& block, Error& error) {
    block.size = 0;
    // A source may return fewer bytes than asked, so reads repeat; a block left short of kReadSize
    // means the source has ended, which Write relies on to skip reading ahead.
    while (block.size < kReadSize) {
        const long n = source(block.data.get() + block.size, kReadSize - block.size);
        if (n < 0) {
            error = SystemFailure("cannot read the source");
            return false;
        }
        if (n == 0) {
            break;
        }
        block.size += static_cast<std::size_t>(n);
    }
    return true;
}

bool DataCompressor::CompressBlock(std::string_view input, bool endFrame, AppendWriter& writer,
                                   std::uint64_t& stored, Error& error) {
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    const ZSTD_EndDirective mode = endFrame ? ZSTD_e_end : ZSTD_e_continue;
    while (true) {
        ZSTD_outBuffer out{m_output.data(), m_output.size(), 0};
        // With ZSTD_e_end, `left` counts bytes still to flush, so the loop runs until it reaches
        // 0; with ZSTD_e_continue it stops once all input is consumed, and data buffered in the
        // context waits for later calls.
        const std::size_t left = ZSTD_compressStream2(m_context, &out, &in, mode);
        if (ZSTD_isError(left)) {
            error = std::string("compression failed: ") + ZSTD_getErrorName(left);
            return false;
        }
        if (!writer.Append(std::string_view(m_output.data(), out.pos))) {
            error = SystemFailure("cannot write the archive");
            return false;
        }
        stored += out.pos;
        const bool done = endFrame ? left == 0 : in.pos == in.size;
        if (done) {
            return true;
        }
    }
}

std::optional<Trailer> DataCompressor::Write(const Source& source, AppendWriter& writer,
                                             Error& error) {
    std::unique_ptr<XXH3_state_t, HashStateDeleter> hash(XXH3_createState());
    XXH3_128bits_reset(hash.get());
    Trailer trailer;
    Block* current = &m_current;
    Block* next = &m_next;
    if (!Fill(source, *current, error)) {
        return std::nullopt;
    }
    while (current->size > 0) {
        // One chunk: a frame of up to kMaxChunkOriginal bytes, whose stored length is filled in
        // once it is known. A record cut short here has zeros there and reads as incomplete.
        const std::uint64_t chunkHeader = writer.Position();
        if (!writer.Append(EncodeChunkHeader(0, 0))) {
            error = SystemFailure("cannot write the archive");
            return std::nullopt;
        }
        // Only the session is reset, so the level and worker count set in the constructor hold for
        // every frame.
        ZSTD_CCtx_reset(m_context, ZSTD_reset_session_only);
        std::uint64_t frameOriginal = 0;
        std::uint64_t frameStored = 0;
        bool frameEnded = false;
        while (!frameEnded) {
            XXH3_128bits_update(hash.get(), current->data.get(), current->size);
            // Reading ahead tells whether this block is the frame's last: a small file is then
            // compressed in a single call, which zstd keeps on this thread.
            next->size = 0;
            // A short block already reached the source's end, so next stays empty and the frame
            // ends with this block.
            if (current->size == kReadSize && !Fill(source, *next, error)) {
                return std::nullopt;
            }
            // For a 1.5 MiB source: current holds 1 MiB and next 0.5 MiB, so the frame goes on
            // unless the limit would be passed. After the swap, current holds 0.5 MiB and is
            // short, so next stays empty and the frame ends. The next swap leaves the empty block
            // current, which ends the outer loop.
            frameEnded =
                next->size == 0 || frameOriginal + current->size + next->size > kMaxChunkOriginal;
            if (!CompressBlock(current->View(), frameEnded, writer, frameStored, error)) {
                return std::nullopt;
            }
            frameOriginal += current->size;
            // Swapping pointers copies nothing; the read-ahead block becomes current, so it starts
            // the next frame.
            std::swap(current, next);
        }
        if (!writer.Patch(chunkHeader,
                          EncodeChunkHeader(static_cast<std::uint32_t>(frameStored),
                                            static_cast<std::uint32_t>(frameOriginal)))) {
            error = SystemFailure("cannot write the archive");
            return std::nullopt;
        }
        ++trailer.chunkCount;
        trailer.originalSize += frameOriginal;
    }
    // The zero header ends the item; an empty source writes only this, and chunkCount stays 0.
    if (!writer.Append(EncodeChunkHeader(0, 0))) {
        error = SystemFailure("cannot write the archive");
        return std::nullopt;
    }
    const XXH128_hash_t digest = XXH3_128bits_digest(hash.get());
    trailer.hash = {digest.low64, digest.high64};
    return trailer;
}

}  // namespace tkw::archive
