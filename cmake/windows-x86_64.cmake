# Cross-build for 64-bit Windows with mingw-w64's posix-thread compilers (the win32-thread
# ones have no std::thread), linked statically against the dependency prefix that
# ci/setup.d/windows.sh builds, with the tests run through Wine:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86_64.cmake
# The prefix is CORVANTA_WINDOWS_PREFIX (a cache variable, or the environment variable),
# else the one this checkout's script makes (`ci/setup.d/windows.sh --print-prefix`,
# under $CORVANTA_DEPS), which must have been built.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CORVANTA_WINDOWS_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVANTA_WINDOWS_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANTA_WINDOWS_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVANTA_WINDOWS_HOST}-windres)

if(NOT CORVANTA_WINDOWS_PREFIX)
  if(DEFINED ENV{CORVANTA_WINDOWS_PREFIX})
    set(corvanta_windows_prefix "$ENV{CORVANTA_WINDOWS_PREFIX}")
  else()
    execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../ci/setup.d/windows.sh" --print-prefix
      OUTPUT_VARIABLE corvanta_windows_prefix RESULT_VARIABLE corvanta_windows_prefix_built
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT corvanta_windows_prefix_built EQUAL 0)
      message(FATAL_ERROR "The Windows dependency prefix '${corvanta_windows_prefix}' is not built: "
        "run 'bash ci/setup.d/windows.sh' first")
    endif()
  endif()
  set(CORVANTA_WINDOWS_PREFIX "${corvanta_windows_prefix}" CACHE PATH "Static dependency prefix of the Windows build")
endif()
if(NOT EXISTS "${CORVANTA_WINDOWS_PREFIX}/bin/wx-config")
  message(FATAL_ERROR "'${CORVANTA_WINDOWS_PREFIX}' is not a Windows dependency prefix (no bin/wx-config)")
endif()
# try_compile projects read this file again; they get the prefix instead of searching for it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CORVANTA_WINDOWS_PREFIX)

# Libraries, headers and CMake packages from the prefix and the mingw-w64 runtime only;
# programs (protoc, Python, the archivers) from this machine.
set(CMAKE_FIND_ROOT_PATH "${CORVANTA_WINDOWS_PREFIX}" /usr/${CORVANTA_WINDOWS_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees only the prefix's modules, with the dependencies static linking needs.
set(ENV{PKG_CONFIG_LIBDIR} "${CORVANTA_WINDOWS_PREFIX}/lib/pkgconfig:${CORVANTA_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)
# wxWidgets is found through the prefix's wx-config (FindwxWidgets uses it when cross-building).
set(wxWidgets_CONFIG_EXECUTABLE "${CORVANTA_WINDOWS_PREFIX}/bin/wx-config")
set(wxWidgets_CONFIG_OPTIONS --host=${CORVANTA_WINDOWS_HOST} --static=yes --unicode=yes)
# FindOpenSSL then adds ws2_32 and crypt32 to OpenSSL's targets.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR "${CORVANTA_WINDOWS_PREFIX}")

# Windows 10 APIs (Boost.Asio needs _WIN32_WINNT); the static libraries' headers must not
# declare their functions as DLL imports.
set(corvanta_windows_definitions
  "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DU_STATIC_IMPLEMENTATION -DCURL_STATICLIB -DZIP_STATIC")
set(CMAKE_C_FLAGS_INIT "${corvanta_windows_definitions}")
set(CMAKE_CXX_FLAGS_INIT "${corvanta_windows_definitions}")
set(CMAKE_RC_FLAGS_INIT "-DWINVER=0x0A00")
# No compiler runtime DLLs beside the programs: libstdc++, libgcc and winpthread go in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and GoogleTest's test discovery run the programs through Wine.
find_program(CORVANTA_WINE wine)
if(NOT CORVANTA_WINE)
  message(FATAL_ERROR "wine is missing (ci/install-packages installs ci/packages.d/windows.txt)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CORVANTA_WINE}")
