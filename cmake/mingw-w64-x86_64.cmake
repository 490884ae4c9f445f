# Cross-builds the 64-bit Windows DLL with Debian's mingw-w64 for x86-64.
set(QRV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
