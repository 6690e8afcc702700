#pragma once
// An allocator whose blocks start on an Alignment-byte boundary (a cache line
// for 64): the scaler's vector stores then never straddle two lines at a row's
// start.

#include <cstddef>
#include <new>

namespace qlx {

template <class T, std::size_t Alignment>
class AlignedAllocator {
public:
    static_assert(Alignment >= alignof(T) && (Alignment & (Alignment - 1)) == 0);
    using value_type = T;
    template <class U>
    struct rebind {
        using other = AlignedAllocator<U, Alignment>;
    };

    AlignedAllocator() = default;
    template <class U>
    AlignedAllocator(const AlignedAllocator<U, Alignment>& /*other*/) noexcept {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{Alignment}));
    }
    void deallocate(T* p, std::size_t /*n*/) noexcept {
        ::operator delete(p, std::align_val_t{Alignment});
    }

    template <class U>
    friend bool operator==(const AlignedAllocator& /*a*/, const AlignedAllocator<U, Alignment>& /*b*/) noexcept {
        return true;
    }
};

}  // namespace qlx
