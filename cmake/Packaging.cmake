# CPack: the native build packages the Linux release (DEB and TGZ) from its own install tree
# plus the stub, stock setup and SDK components of the mingw build named by
# SFX_WINDOWS_BUILD_DIR; the mingw build packages the Windows release (ZIP) from itself.
# scripts/package configures both and runs cpack in each.
set(SFX_WINDOWS_BUILD_DIR "" CACHE PATH
    "The mingw build (keyless stub) whose stub, stock setup and SDK the Linux packages carry")

set(CPACK_PACKAGE_NAME sfxstub)
set(CPACK_PACKAGE_VENDOR "sfxstub developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "build and inspect signed self-extracting setup packages for Windows")
# Debian wants the long description's lines shorter than 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
"sfxpack appends a DSA-signed, compressed package of a setup program and its
files to sfxstub.exe, a small Windows bootstrapper, and lists, verifies,
extracts and re-signs such installers. The package carries the keyless
bootstrapper (stamped with the publisher's keys by sfxpack build), the stock
setup program, the mingw-w64 SDK of sfxentry (the library setup programs
decode their entries with) and a CMake package with sfx_add_installer().")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};sfxstub;ALL;/")
else()
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SYSTEM_NAME linux-x86_64)
  if(SFX_WINDOWS_BUILD_DIR)
    set(_windows_parts "${SFX_WINDOWS_BUILD_DIR};sfxstub;stub;/;${SFX_WINDOWS_BUILD_DIR};sfxstub;sdk;/")
  else()
    set(_windows_parts "")
  endif()
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${CMAKE_BINARY_DIR};sfxstub;tool;/;${CMAKE_BINARY_DIR};sfxstub;docs;/;${_windows_parts}")
  # The Debian package also carries its copyright file and changelog (packaging/debian).
  set(SFX_DEB_EXTRA_PROJECT "${CMAKE_BINARY_DIR};sfxstub;debian;/")

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Revision 1 of the upstream version (packaging/debian/changelog.in names the same).
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "sfxstub developers <sfxstub-dev@lists.invalid>")
  # dpkg-shlibdeps names what sfxpack links dynamically: libcrypto++8 (kept dynamic, so
  # Debian's security updates of Crypto++ reach it), libstdc++6, libgcc-s1, libc6, zlib1g.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # Packages built with it are run under Wine; the SDK is used with the mingw-w64 compilers and
  # x86_64-w64-mingw32-pkg-config (mingw-w64-tools).
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine, g++-mingw-w64-x86-64, mingw-w64-tools, cmake")
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package/cpack_per_generator.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
"if(CPACK_GENERATOR STREQUAL \"DEB\")
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${SFX_DEB_EXTRA_PROJECT})
endif()
")
  include(DebianFiles)
endif()

include(CPack)
