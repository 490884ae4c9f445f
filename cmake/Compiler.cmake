# The compiler's settings for the whole tree: warnings, the x86 arithmetic both targets share,
# sanitizers and link-time optimisation.
add_compile_options(-Wall -Wextra -Wshadow -Wno-unused-parameter)
# CI builds every tree with this on, GCC's and clang's (scripts/test.sh with CI=true).
option(QRV_WERROR "Make the compiler's warnings errors" OFF)
if(QRV_WERROR)
  add_compile_options(-Werror)
endif()
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  # Both targets compute alike: SSE arithmetic, no x87 extended precision (at a link-time
  # optimisation's code generation too).
  add_compile_options(-msse2 -mfpmath=sse -mstackrealign)
  add_link_options(-msse2 -mfpmath=sse -mstackrealign)
endif()
if(QRV_SCALAR)
  # For the whole tree, so that every inline function over dsp/Simd.h has one form in a program.
  add_compile_definitions(QRV_SCALAR)
endif()
# Optimised builds link the plug-in with link-time optimisation where the compiler can (not with
# sanitizers or fuzzing, which want the code as written).
include(CheckIPOSupported)
set(QRV_LTO_DEFAULT OFF)
if(NOT QRV_SANITIZE AND NOT QRV_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  check_ipo_supported(RESULT QRV_IPO_SUPPORTED OUTPUT QRV_IPO_OUTPUT LANGUAGES CXX)
  set(QRV_LTO_DEFAULT ${QRV_IPO_SUPPORTED})
endif()
option(QRV_LTO "Link the plug-in with link-time optimisation" ${QRV_LTO_DEFAULT})
if(QRV_LTO AND WIN32)
  # MinGW's linker takes the link-time code of a fat object for a second definition beside its
  # ordinary code, so there every program of the cross build links with link-time optimisation.
  set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
endif()
if(QRV_SANITIZE)
  set(QRV_SANITIZERS ${QRV_SANITIZE})
  if(QRV_SANITIZE MATCHES "undefined")
    # GCC's "undefined" leaves out float-to-int conversions that overflow; every such conversion is UB.
    string(APPEND QRV_SANITIZERS ",float-cast-overflow,signed-integer-overflow")
  endif()
  add_compile_options(-fsanitize=${QRV_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${QRV_SANITIZERS})
endif()
if(QRV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
