#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <memory>
#include <new>

namespace tkw {

// An allocator for arrays that may grow to hundreds of megabytes (the items of a backup of
// millions of files): a block of kLargeBytes or more is mapped on its own and asked to be backed
// by huge pages, so filling it costs one page fault per 2 MiB instead of one per 4 KiB (a fault
// costs several microseconds on a virtual machine). Smaller blocks come from the heap.
template <typename T>
class LargeAllocator {
public:
    using value_type = T;
    static constexpr std::size_t kLargeBytes = std::size_t{4} << 20;

    LargeAllocator() = default;
    template <typename U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargeBytes) {
            return std::allocator<T>().allocate(count);
        }
        void* block =
            ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            throw std::bad_alloc();
        }
        ::madvise(block, bytes, MADV_HUGEPAGE);  // a hint: without huge pages it works as well
        return static_cast<T*>(block);
    }

    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargeBytes) {
            std::allocator<T>().deallocate(block, count);
            return;
        }
        ::munmap(block, bytes);
    }

    template <typename U>
    bool operator==(const LargeAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace tkw
