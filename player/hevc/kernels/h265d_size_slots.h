// Filling the four size slots (4, 8, 16, 32) of a kernel group from a kernel template.
#pragma once

namespace h265d {

// K<P, N>::fn is the kernel for samples P and size N; see H265D_SIZED_KERNEL.
template <template <typename, int> class K, typename P, typename Fn>
void h265d_fill_sizes(Fn** slots) {
    slots[0] = K<P, 4>::fn;
    slots[1] = K<P, 8>::fn;
    slots[2] = K<P, 16>::fn;
    slots[3] = K<P, 32>::fn;
}

// Wraps the function template name<P, N> as name_k<P, N>::fn for h265d_fill_sizes.
#define H265D_SIZED_KERNEL(name)               \
    template <typename P, int N>               \
    struct name##_k {                          \
        static constexpr auto fn = name<P, N>; \
    };

}  // namespace h265d
