# Stops the configuration when the compiler flags (the user's CMAKE_CXX_FLAGS,
# the build type's flags, a toolchain file's) ask for value-changing
# floating-point optimisation: -ffast-math, -Ofast, -funsafe-math-optimizations,
# -ffinite-math-only, -fassociative-math, -freciprocal-math, -fno-signed-zeros.
# The engine's pixels, its range checks (NaN and infinity tests) and its
# rounding at half steps depend on IEEE double arithmetic done as written;
# such flags would change the pixels silently, and -ffast-math would also link
# code that flushes denormals for the whole process. The test asks the
# compiler itself (the macros it defines for these modes), so every spelling
# of the flags is caught.
include(CheckCXXSourceCompiles)

string(TOUPPER "${CMAKE_BUILD_TYPE}" _skin_fp_config)
set(_skin_fp_saved_flags "${CMAKE_REQUIRED_FLAGS}")
set(_skin_fp_saved_quiet "${CMAKE_REQUIRED_QUIET}")
set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS_${_skin_fp_config}}")
set(CMAKE_REQUIRED_QUIET ON)
# Asked again at every configuration: the flags may have changed since.
unset(SKIN_FP_EXACT CACHE)
check_cxx_source_compiles([=[
#if defined(__FAST_MATH__) || __FINITE_MATH_ONLY__ || defined(__ASSOCIATIVE_MATH__)
#error value-changing floating-point optimisation requested
#endif
#if defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error value-changing floating-point optimisation requested
#endif
int main() { return 0; }
]=] SKIN_FP_EXACT)
set(CMAKE_REQUIRED_FLAGS "${_skin_fp_saved_flags}")
set(CMAKE_REQUIRED_QUIET "${_skin_fp_saved_quiet}")
if(NOT SKIN_FP_EXACT)
  message(FATAL_ERROR
    "The compiler flags ask for value-changing floating-point optimisation "
    "(-ffast-math, -Ofast, -funsafe-math-optimizations or one of its parts): "
    "CMAKE_CXX_FLAGS='${CMAKE_CXX_FLAGS}' "
    "CMAKE_CXX_FLAGS_${_skin_fp_config}='${CMAKE_CXX_FLAGS_${_skin_fp_config}}'. "
    "The engine draws the same pixels on every processor only with IEEE double "
    "arithmetic as written; remove those flags.")
endif()

# g++'s vectorizer (seen with g++ 12) forms fused instructions from its own
# patterns even under -ffp-contract=off: a lane of a * b - c beside a lane of
# a * b + c becomes vfmaddsub on x86 processors with FMA (-march=x86-64-v3,
# -march=native), and complex-number shaped arithmetic becomes fcmla on ARM
# processors with the complex extension (-march=armv8.3-a and later); the
# point turn of GPointF::Rotate is one such place. Where the flags give the
# target those instructions, g++ builds without the vectorizer. The x86-64
# and i686 baselines and plain aarch64 have neither and keep it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(CMAKE_REQUIRED_FLAGS "${CMAKE_CXX_FLAGS_${_skin_fp_config}}")
  set(CMAKE_REQUIRED_QUIET ON)
  unset(SKIN_FP_NO_FUSED_PATTERNS CACHE)
  check_cxx_source_compiles([=[
#if defined(__FMA__) || defined(__FMA4__) || defined(__ARM_FEATURE_COMPLEX)
#error the vectorizer has fused patterns on this target
#endif
int main() { return 0; }
]=] SKIN_FP_NO_FUSED_PATTERNS)
  set(CMAKE_REQUIRED_FLAGS "${_skin_fp_saved_flags}")
  set(CMAKE_REQUIRED_QUIET "${_skin_fp_saved_quiet}")
  if(NOT SKIN_FP_NO_FUSED_PATTERNS)
    message(STATUS "Target with fused multiply-add: building without g++'s vectorizer (-fno-tree-vectorize)")
    add_compile_options(-fno-tree-vectorize)
  endif()
endif()
