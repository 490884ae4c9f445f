# The system libraries and files the build uses (Debian's packages, which scripts/install-deps.sh
# installs), found once here so that every folder sees the same ones.

# stb's headers: PNG and font reading in the GUI kit, PNG writing on the host side.
set(QRV_STB_INCLUDE /usr/include/stb CACHE PATH "Folder of the stb headers (Debian's libstb-dev)")
if(NOT EXISTS ${QRV_STB_INCLUDE}/stb_truetype.h)
  message(FATAL_ERROR "stb headers not found in ${QRV_STB_INCLUDE} (install libstb-dev)")
endif()

# Liberation Sans from Debian's fonts-liberation2 (SIL Open Font License 1.1, see
# licenses/Liberation-Fonts-OFL.txt): the editor's pictures and the editor are written in it.
set(QRV_FONT_DIR /usr/share/fonts/truetype/liberation2 CACHE PATH "Folder of LiberationSans-Regular.ttf and -Bold.ttf")
set(QRV_FONT_REGULAR ${QRV_FONT_DIR}/LiberationSans-Regular.ttf)
set(QRV_FONT_BOLD ${QRV_FONT_DIR}/LiberationSans-Bold.ttf)
foreach(font ${QRV_FONT_REGULAR} ${QRV_FONT_BOLD})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR "${font} is missing: install fonts-liberation2 (scripts/install-deps.sh)")
  endif()
endforeach()

# Xlib and MIT-SHM for the window backend and the host tool's windows, wherever that is not Win32.
if(NOT WIN32)
  find_package(X11 REQUIRED)
  if(NOT X11_Xext_FOUND)
    message(FATAL_ERROR "libXext is missing: install libxext-dev (scripts/install-deps.sh)")
  endif()
endif()

# What only the native build's tools and tests use: cairo for drawing the pictures, soxr for the
# sound library converter, libsndfile for audio files, libebur128 for the loudness of recordings,
# libpng for the tests' reading of pictures.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo freetype2)
  pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
  pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
  pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
  find_package(Threads REQUIRED)
  if(QRV_BUILD_TESTS)
    pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
  endif()
endif()
