/*
 * Fills an array with e^(a t) for many t, by a four-lane AVX2 path where it can and by std::exp
 * otherwise, with the same bits either way. Each call first asks whether the vector path may be
 * used; that is settled once per process and kept in a function-local static. The vector path then
 * works in groups of four and gives up at the first group with an argument it does not cover,
 * after which the library loop computes the whole array again. That second pass reads the input
 * afresh, so t and e must not overlap.
 */
#include "engine/exact_exp.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The vector functions carry their own target attribute, so the file builds without AVX2 being
// switched on for the whole program.
#define TAVRELL_EXACT_EXP_VECTOR 1
#endif

namespace tavrell {

namespace {

// The reference for the vector path: one rounded multiplication, then std::exp. It takes any
// argument and any n, including 0.
void library_exp(double a, const double* t, double* e, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        e[i] = std::exp(a * t[i]);
}

#ifdef TAVRELL_EXACT_EXP_VECTOR

// The library's constants: 128/ln 2, -ln 2/128 in two parts, the polynomial's coefficients
// of r^2 to r^5, the shift that rounds to an integer, and pairs (tail, bits of 2^(j/128)
// less j << 45) for j = 0 ... 127.
constexpr std::uint64_t kInvLn2N = 0x40671547652b82feull;
constexpr std::uint64_t kNegLn2HiN = 0xbf762e42fefa0000ull;
constexpr std::uint64_t kNegLn2LoN = 0xbd0cf79abc9e3b3aull;
constexpr std::uint64_t kC2 = 0x3fdffffffffffdbdull;
constexpr std::uint64_t kC3 = 0x3fc555555555543cull;
constexpr std::uint64_t kC4 = 0x3fa55555cf172b91ull;
constexpr std::uint64_t kC5 = 0x3f81111167a4d017ull;
// Doubles of this size lie 1 apart, so adding it rounds to the nearest integer and leaves that
// integer in the low bits, in two's complement when negative.
constexpr std::uint64_t kShift = 0x4338000000000000ull;

// The tail of entry j is at index 2j and its bits at 2j + 1. Taking j << 45 off beforehand lets
// exp4 add the whole k << 45 without first removing j from k.
alignas(64) constexpr std::uint64_t kTable[256] = {
    0x0000000000000000ull, 0x3ff0000000000000ull, 0x3c9b3b4f1a88bf6eull, 0x3feff63da9fb3335ull,
    0xbc7160139cd8dc5dull, 0x3fefec9a3e778061ull, 0xbc905e7a108766d1ull, 0x3fefe315e86e7f85ull,
    0x3c8cd2523567f613ull, 0x3fefd9b0d3158574ull, 0xbc8bce8023f98efaull, 0x3fefd06b29ddf6deull,
    0x3c60f74e61e6c861ull, 0x3fefc74518759bc8ull, 0x3c90a3e45b33d399ull, 0x3fefbe3ecac6f383ull,
    0x3c979aa65d837b6dull, 0x3fefb5586cf9890full, 0x3c8eb51a92fdeffcull, 0x3fefac922b7247f7ull,
    0x3c3ebe3d702f9cd1ull, 0x3fefa3ec32d3d1a2ull, 0xbc6a033489906e0bull, 0x3fef9b66affed31bull,
    0xbc9556522a2fbd0eull, 0x3fef9301d0125b51ull, 0xbc5080ef8c4eea55ull, 0x3fef8abdc06c31ccull,
    0xbc91c923b9d5f416ull, 0x3fef829aaea92de0ull, 0x3c80d3e3e95c55afull, 0x3fef7a98c8a58e51ull,
    0xbc801b15eaa59348ull, 0x3fef72b83c7d517bull, 0xbc8f1ff055de323dull, 0x3fef6af9388c8deaull,
    0x3c8b898c3f1353bfull, 0x3fef635beb6fcb75ull, 0xbc96d99c7611eb26ull, 0x3fef5be084045cd4ull,
    0x3c9aecf73e3a2f60ull, 0x3fef54873168b9aaull, 0xbc8fe782cb86389dull, 0x3fef4d5022fcd91dull,
    0x3c8a6f4144a6c38dull, 0x3fef463b88628cd6ull, 0x3c807a05b0e4047dull, 0x3fef3f49917ddc96ull,
    0x3c968efde3a8a894ull, 0x3fef387a6e756238ull, 0x3c875e18f274487dull, 0x3fef31ce4fb2a63full,
    0x3c80472b981fe7f2ull, 0x3fef2b4565e27cddull, 0xbc96b87b3f71085eull, 0x3fef24dfe1f56381ull,
    0x3c82f7e16d09ab31ull, 0x3fef1e9df51fdee1ull, 0xbc3d219b1a6fbffaull, 0x3fef187fd0dad990ull,
    0x3c8b3782720c0ab4ull, 0x3fef1285a6e4030bull, 0x3c6e149289cecb8full, 0x3fef0cafa93e2f56ull,
    0x3c834d754db0abb6ull, 0x3fef06fe0a31b715ull, 0x3c864201e2ac744cull, 0x3fef0170fc4cd831ull,
    0x3c8fdd395dd3f84aull, 0x3feefc08b26416ffull, 0xbc86a3803b8e5b04ull, 0x3feef6c55f929ff1ull,
    0xbc924aedcc4b5068ull, 0x3feef1a7373aa9cbull, 0xbc9907f81b512d8eull, 0x3feeecae6d05d866ull,
    0xbc71d1e83e9436d2ull, 0x3feee7db34e59ff7ull, 0xbc991919b3ce1b15ull, 0x3feee32dc313a8e5ull,
    0x3c859f48a72a4c6dull, 0x3feedea64c123422ull, 0xbc9312607a28698aull, 0x3feeda4504ac801cull,
    0xbc58a78f4817895bull, 0x3feed60a21f72e2aull, 0xbc7c2c9b67499a1bull, 0x3feed1f5d950a897ull,
    0x3c4363ed60c2ac11ull, 0x3feece086061892dull, 0x3c9666093b0664efull, 0x3feeca41ed1d0057ull,
    0x3c6ecce1daa10379ull, 0x3feec6a2b5c13cd0ull, 0x3c93ff8e3f0f1230ull, 0x3feec32af0d7d3deull,
    0x3c7690cebb7aafb0ull, 0x3feebfdad5362a27ull, 0x3c931dbdeb54e077ull, 0x3feebcb299fddd0dull,
    0xbc8f94340071a38eull, 0x3feeb9b2769d2ca7ull, 0xbc87deccdc93a349ull, 0x3feeb6daa2cf6642ull,
    0xbc78dec6bd0f385full, 0x3feeb42b569d4f82ull, 0xbc861246ec7b5cf6ull, 0x3feeb1a4ca5d920full,
    0x3c93350518fdd78eull, 0x3feeaf4736b527daull, 0x3c7b98b72f8a9b05ull, 0x3feead12d497c7fdull,
    0x3c9063e1e21c5409ull, 0x3feeab07dd485429ull, 0x3c34c7855019c6eaull, 0x3feea9268a5946b7ull,
    0x3c9432e62b64c035ull, 0x3feea76f15ad2148ull, 0xbc8ce44a6199769full, 0x3feea5e1b976dc09ull,
    0xbc8c33c53bef4da8ull, 0x3feea47eb03a5585ull, 0xbc845378892be9aeull, 0x3feea34634ccc320ull,
    0xbc93cedd78565858ull, 0x3feea23882552225ull, 0x3c5710aa807e1964ull, 0x3feea155d44ca973ull,
    0xbc93b3efbf5e2228ull, 0x3feea09e667f3bcdull, 0xbc6a12ad8734b982ull, 0x3feea012750bdabfull,
    0xbc6367efb86da9eeull, 0x3fee9fb23c651a2full, 0xbc80dc3d54e08851ull, 0x3fee9f7df9519484ull,
    0xbc781f647e5a3ecfull, 0x3fee9f75e8ec5f74ull, 0xbc86ee4ac08b7db0ull, 0x3fee9f9a48a58174ull,
    0xbc8619321e55e68aull, 0x3fee9feb564267c9ull, 0x3c909ccb5e09d4d3ull, 0x3feea0694fde5d3full,
    0xbc7b32dcb94da51dull, 0x3feea11473eb0187ull, 0x3c94ecfd5467c06bull, 0x3feea1ed0130c132ull,
    0x3c65ebe1abd66c55ull, 0x3feea2f336cf4e62ull, 0xbc88a1c52fb3cf42ull, 0x3feea427543e1a12ull,
    0xbc9369b6f13b3734ull, 0x3feea589994cce13ull, 0xbc805e843a19ff1eull, 0x3feea71a4623c7adull,
    0xbc94d450d872576eull, 0x3feea8d99b4492edull, 0x3c90ad675b0e8a00ull, 0x3feeaac7d98a6699ull,
    0x3c8db72fc1f0eab4ull, 0x3feeace5422aa0dbull, 0xbc65b6609cc5e7ffull, 0x3feeaf3216b5448cull,
    0x3c7bf68359f35f44ull, 0x3feeb1ae99157736ull, 0xbc93091fa71e3d83ull, 0x3feeb45b0b91ffc6ull,
    0xbc5da9b88b6c1e29ull, 0x3feeb737b0cdc5e5ull, 0xbc6c23f97c90b959ull, 0x3feeba44cbc8520full,
    0xbc92434322f4f9aaull, 0x3feebd829fde4e50ull, 0xbc85ca6cd7668e4bull, 0x3feec0f170ca07baull,
    0x3c71affc2b91ce27ull, 0x3feec49182a3f090ull, 0x3c6dd235e10a73bbull, 0x3feec86319e32323ull,
    0xbc87c50422622263ull, 0x3feecc667b5de565ull, 0x3c8b1c86e3e231d5ull, 0x3feed09bec4a2d33ull,
    0xbc91bbd1d3bcbb15ull, 0x3feed503b23e255dull, 0x3c90cc319cee31d2ull, 0x3feed99e1330b358ull,
    0x3c8469846e735ab3ull, 0x3feede6b5579fdbfull, 0xbc82dfcd978e9db4ull, 0x3feee36bbfd3f37aull,
    0x3c8c1a7792cb3387ull, 0x3feee89f995ad3adull, 0xbc907b8f4ad1d9faull, 0x3feeee07298db666ull,
    0xbc55c3d956dcaebaull, 0x3feef3a2b84f15fbull, 0xbc90a40e3da6f640ull, 0x3feef9728de5593aull,
    0xbc68d6f438ad9334ull, 0x3feeff76f2fb5e47ull, 0xbc91eee26b588a35ull, 0x3fef05b030a1064aull,
    0x3c74ffd70a5fddcdull, 0x3fef0c1e904bc1d2ull, 0xbc91bdfbfa9298acull, 0x3fef12c25bd71e09ull,
    0x3c736eae30af0cb3ull, 0x3fef199bdd85529cull, 0x3c8ee3325c9ffd94ull, 0x3fef20ab5fffd07aull,
    0x3c84e08fd10959acull, 0x3fef27f12e57d14bull, 0x3c63cdaf384e1a67ull, 0x3fef2f6d9406e7b5ull,
    0x3c676b2c6c921968ull, 0x3fef3720dcef9069ull, 0xbc808a1883ccb5d2ull, 0x3fef3f0b555dc3faull,
    0xbc8fad5d3ffffa6full, 0x3fef472d4a07897cull, 0xbc900dae3875a949ull, 0x3fef4f87080d89f2ull,
    0x3c74a385a63d07a7ull, 0x3fef5818dcfba487ull, 0xbc82919e2040220full, 0x3fef60e316c98398ull,
    0x3c8e5a50d5c192acull, 0x3fef69e603db3285ull, 0x3c843a59ac016b4bull, 0x3fef7321f301b460ull,
    0xbc82d52107b43e1full, 0x3fef7c97337b9b5full, 0xbc892ab93b470dc9ull, 0x3fef864614f5a129ull,
    0x3c74b604603a88d3ull, 0x3fef902ee78b3ff6ull, 0x3c83c5ec519d7271ull, 0x3fef9a51fbc74c83ull,
    0xbc8ff7128fd391f0ull, 0x3fefa4afa2a490daull, 0xbc8dae98e223747dull, 0x3fefaf482d8e67f1ull,
    0x3c8ec3bc41aa2008ull, 0x3fefba1bee615a27ull, 0x3c842b94c3a9eb32ull, 0x3fefc52b376bba97ull,
    0x3c8a64a931d185eeull, 0x3fefd0765b6e4540ull, 0xbc8e37bae43be3edull, 0x3fefdbfdad9cbe14ull,
    0x3c77893b4d91cd9dull, 0x3fefe7c1819e90d8ull, 0x3c5305c14160cc89ull, 0x3feff3c22b8f71f1ull,
};

__attribute__((target("avx2,fma"))) inline __m256d constant(std::uint64_t bits) {
    return _mm256_set1_pd(std::bit_cast<double>(bits));
}

// True when every lane's argument is on the library's main path: 2^-54 <= |x| < 512.
__attribute__((target("avx2,fma"))) inline bool on_main_path(__m256d x) {
    // Masking after the shift drops the sign bit, so x and -x are judged alike, by exponent alone.
    const __m256i top =
        _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), _mm256_set1_epi64x(0x7ff));
    // 0x3c9 is 969, the exponent field of 2^-54, and offsets 0 to 62 reach up to just below 512.
    // For 1.0 the field is 1023 and the offset 54, which passes. Zero gives -969, infinity and NaN
    // give 1078, and these fail; the signed comparison catches the negative ones.
    const __m256i offset = _mm256_sub_epi64(top, _mm256_set1_epi64x(0x3c9));
    const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), offset),
                                            _mm256_cmpgt_epi64(offset, _mm256_set1_epi64x(0x3e)));
    // One lane outside refuses all four. The test uses integer operations only, so a NaN raises no
    // floating-point exception here.
    return _mm256_testz_si256(outside, outside) != 0;
}

// The library's main path on four arguments, operation for operation.
__attribute__((target("avx2,fma"))) inline __m256d exp4(__m256d x) {
    const __m256d shift = constant(kShift);
    // Rounds x * 128/ln 2 to an integer k. For x = 1 the product is about 184.66 and k is 185,
    // that is 1 * 128 + 57: one doubling and table entry 57.
    __m256d kd = _mm256_fmadd_pd(x, constant(kInvLn2N), shift);
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, shift);
    // What remains is r = x - k ln 2/128, about -0.0018 for x = 1. Rounding to nearest keeps it
    // within about 0.0027 of zero, small enough for a short polynomial.
    __m256d r = _mm256_fmadd_pd(kd, constant(kNegLn2HiN), x);
    r = _mm256_fmadd_pd(kd, constant(kNegLn2LoN), r);
    // The mask gives j from 0 to 127 for negative k too: -185 is -2 * 128 + 71, so j is 71.
    // Doubling j steps over the pairs.
    const __m256i idx = _mm256_slli_epi64(_mm256_and_si256(ki, _mm256_set1_epi64x(0x7f)), 1);
    const auto* table = reinterpret_cast<const long long*>(kTable);
    const __m256d tail = _mm256_castsi256_pd(_mm256_i64gather_epi64(table, idx, 8));
    // The multiple of 128 in k lands in the exponent field and its j part restores what the table
    // left out, while the high bits of the shift constant fall off the top. With |x| below 512 the
    // scale stays a normal double, so no overflow or subnormal case arises.
    const __m256i sbits =
        _mm256_add_epi64(_mm256_i64gather_epi64(table + 1, idx, 8), _mm256_slli_epi64(ki, 45));
    // Regrouping the polynomial, or splitting a fused step, could change the last bit and make the
    // check at first use fail.
    const __m256d p23 = _mm256_fmadd_pd(r, constant(kC3), constant(kC2));
    const __m256d r_tail = _mm256_add_pd(r, tail);
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d p45 = _mm256_fmadd_pd(r, constant(kC5), constant(kC4));
    const __m256d low = _mm256_fmadd_pd(p23, r2, r_tail);
    const __m256d tmp = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), p45, low);
    const __m256d scale = _mm256_castsi256_pd(sbits);
    // tmp is about e^r - 1, so the small correction joins the scale in a single rounding: for x =
    // 1, 2.7232 less 0.0049 gives 2.7183.
    return _mm256_fmadd_pd(scale, tmp, scale);
}

// The vector path over the array; false, with e not complete, when an argument is off the
// main path.
__attribute__((target("avx2,fma"))) bool vector_exp(double a, const double* t, double* e,
                                                    std::size_t n) {
    const __m256d scale = _mm256_set1_pd(a);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_mul_pd(scale, _mm256_loadu_pd(t + i));
        // Groups already stored stay in e, so a caller that gets false must fill the array again
        // from the start.
        if (!on_main_path(x))
            return false;
        _mm256_storeu_pd(e + i, exp4(x));
    }
    // With n = 10, two groups cover eight elements and the library does the last two, whatever
    // their size.
    library_exp(a, t + i, e + i, n - i);
    return true;
}

// Arguments across the main path and its edges, for the check at first use.
bool vector_exp_matches_library() {
    // A multiple of four, so that every value passes through exp4; a remainder would compare the
    // library with itself. The static buffers are filled only during the one-time initialisation
    // in vector_path_usable, while other threads wait.
    constexpr std::size_t kCount = 4096;
    static double t[kCount], e[kCount];
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < kCount; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double u = static_cast<double>(state >> 11) * 0x1.0p-53;
        // Exponents run from -54 to 8, the whole main path. As 63 is odd, each exponent meets both
        // signs.
        t[i] = (i % 2 ? -1.0 : 1.0) * std::ldexp(1.0 + u, static_cast<int>(i % 63) - 54);
    }
    if (!vector_exp(1.0, t, e, kCount))
        return false;
    // Comparing bits is stricter than ==, and a single difference turns the vector path off for
    // the whole process.
    for (std::size_t i = 0; i < kCount; ++i)
        if (std::bit_cast<std::uint64_t>(e[i]) != std::bit_cast<std::uint64_t>(std::exp(t[i])))
            return false;
    return true;
}

// The processor tests must come first: the check executes AVX2 and FMA instructions, which would
// fault where they are missing.
bool vector_path_usable() {
    static const bool usable = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                               vector_exp_matches_library();
    return usable;
}

#endif

}  // namespace

// The first call may run the check. True does not promise that a given array avoids the library.
bool exact_vector_exp_in_use() {
#ifdef TAVRELL_EXACT_EXP_VECTOR
    return vector_path_usable();
#else
    return false;
#endif
}

void exp_of_scaled(double a, const double* t, double* e, std::size_t n) {
#ifdef TAVRELL_EXACT_EXP_VECTOR
    // A single zero product in a full group of four sends the whole array to the library loop,
    // which costs time but leaves the results the same.
    if (vector_path_usable() && vector_exp(a, t, e, n))
        return;
#endif
    library_exp(a, t, e, n);
}

}  // namespace tavrell
