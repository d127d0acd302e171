# The Windows build (the windows preset, cmake/mingw-w64-x86_64.cmake): the
# Qt-free part of the project as statically linked .exe files.
#
# CLI11 and nlohmann-json are header-only, but /usr/include must stay off the
# cross compiler's path (glibc's headers would shadow MinGW's): just their two
# folders are copied into the build tree, behind package configs of our own
# that find_package picks up. GoogleTest is built from Debian's sources with
# the same toolchain.
set(ZANRIP_STAGED ${PROJECT_BINARY_DIR}/staged)
foreach(folder CLI nlohmann)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing (scripts/setup installs it)")
  endif()
  file(COPY /usr/include/${folder} DESTINATION ${ZANRIP_STAGED}/include)
endforeach()

function(zanrip_stage_package package target)
  set(dir ${ZANRIP_STAGED}/cmake/${package})
  file(WRITE ${dir}/${package}Config.cmake
    "if(NOT TARGET ${target})\n"
    "  add_library(${target} INTERFACE IMPORTED)\n"
    "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${ZANRIP_STAGED}/include\")\n"
    "endif()\n")
  set(${package}_DIR ${dir} CACHE PATH "Staged header-only ${package}" FORCE)
endfunction()
zanrip_stage_package(nlohmann_json nlohmann_json::nlohmann_json)
zanrip_stage_package(CLI11 CLI11::CLI11)

# libgcrypt for SNMPv3's USM: Debian's libgcrypt-mingw-w64-dev, its static
# archives named by file (beside them lie the DLLs' import libraries, which
# -lgcrypt would pick), with libgpg-error and the Windows libraries they call.
find_library(ZANRIP_GCRYPT_LIB libgcrypt.a REQUIRED)
find_library(ZANRIP_GPG_ERROR_LIB libgpg-error.a REQUIRED)
find_path(ZANRIP_GCRYPT_INCLUDE gcrypt.h REQUIRED)
add_library(zanrip_gcrypt INTERFACE)
target_include_directories(zanrip_gcrypt SYSTEM INTERFACE ${ZANRIP_GCRYPT_INCLUDE})
target_link_libraries(zanrip_gcrypt INTERFACE ${ZANRIP_GCRYPT_LIB} ${ZANRIP_GPG_ERROR_LIB} ws2_32 advapi32)

# Vista's socket calls (WSAPoll, inet_ntop) and the wide file calls.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

if(ZANRIP_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
