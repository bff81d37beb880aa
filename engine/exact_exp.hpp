// e^(a t[i]) for whole arrays, giving the C library's exp to the last bit, four at a time.
//
// Contract:
// - e[i] is bit for bit std::exp(a * t[i]) for every i, whatever the arguments.
// - The vector path repeats the C library's own exp (glibc on processors with FMA and AVX2,
//   where glibc takes its FMA variant): the same table of 2^(j/128), the same polynomial
//   and the same fused multiply-adds. It is used only on such processors and only after a
//   check at first use that it gives the library's doubles; otherwise, and for arguments
//   outside the library's main path (|x| below 2^-54 or from 512 on, not a number), the
//   library's exp is called.
// - It raises no floating-point exception that the library's exp would not raise.
#pragma once

#include <cstddef>

namespace tavrell {

void exp_of_scaled(double a, const double* t, double* e, std::size_t n);

// Whether the vector path is in use on this machine.
bool exact_vector_exp_in_use();

}  // namespace tavrell
