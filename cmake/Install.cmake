# Install rules. A release combines two builds (scripts/package): the native one installs the
# Linux sfxpack, its man page and the CMake package; the mingw one installs the bootstrapper,
# the stock setup, the setup-side SDK and sfxpack.exe. Components let the packaging step take
# from each build what a package needs:
#   tool   sfxpack (native or .exe) and the CMake package that imports it
#   stub   sfxstub.exe and sfxsetup.exe in share/sfxstub (where sfxpack looks for them)
#   sdk    sfxentry/sfxentry.h, libsfxentry.a, sfxentry.dll and its import library, their
#          pkg-config files, the toolchain file
#   docs   the manuals and the example project
include(GNUInstallDirs)

set(SFX_INSTALL_DATADIR ${CMAKE_INSTALL_DATAROOTDIR}/sfxstub)
set(SFX_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/sfxstub)
# The mingw-w64 SDK goes where Debian's own mingw-w64 libraries are (with prefix /usr:
# /usr/x86_64-w64-mingw32/include and lib), which the cross compilers, the cross linker and
# x86_64-w64-mingw32-pkg-config search by themselves, and which a native build never sees.
set(SFX_INSTALL_SDK_INCLUDEDIR x86_64-w64-mingw32/include)
set(SFX_INSTALL_SDK_LIBDIR x86_64-w64-mingw32/lib)
set(SFX_INSTALL_CMAKEDIR lib/cmake/sfxstub)

# What a program linking libsfxentry.a needs besides it: the C++ runtime and the threads
# library it was built with (the archive's objects call pthread_mutex_lock, which the win32
# compilers' runtime lacks), linked statically, and the system libraries sfxentry calls.
# -static-libgcc: g++ links libgcc_s_seh-1.dll otherwise. Then a program built with either
# compiler variant, from C or C++, imports only system DLLs. The pkg-config file and the
# CMake package's sfxstub::sfxentry both give this line.
set(SFX_SDK_RUNTIME_LIBS
    "-static-libgcc -Wl,-Bstatic -lstdc++ -lwinpthread -Wl,-Bdynamic -ladvapi32 -lntdll")
string(REPLACE " " ";" SFX_SDK_RUNTIME_LINK_ITEMS "${SFX_SDK_RUNTIME_LIBS}")

install(TARGETS sfxpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

if(WIN32)
  if(NOT SFX_KEYLESS_STUB)
    message(WARNING "this build's install tree carries a stub with built-in keys; a release "
                    "ships the keyless stub (-DSFX_KEYLESS_STUB=ON)")
  endif()
  # Plain data to the Linux packages (mode 0644): Windows does not look at the mode, and they
  # are linked with -s already.
  install(FILES $<TARGET_FILE:sfxstub> $<TARGET_FILE:sfxsetup>
          DESTINATION ${SFX_INSTALL_DATADIR} COMPONENT stub)
  install(FILES ${CMAKE_SOURCE_DIR}/sfxentry/sfxentry.h
          DESTINATION ${SFX_INSTALL_SDK_INCLUDEDIR}/sfxentry COMPONENT sdk)
  # libsfxentry.a is what -lsfxentry links; the DLL's import library is libsfxentry_dll.dll.a
  # (-lsfxentry_dll), and sfxentry.dll sits beside them as Debian's mingw-w64 DLLs do.
  install(FILES ${SFX_SDK_ARCHIVE} $<TARGET_FILE:sfxentry_dll> $<TARGET_LINKER_FILE:sfxentry_dll>
          DESTINATION ${SFX_INSTALL_SDK_LIBDIR} COMPONENT sdk)
  foreach(pc sfxentry sfxentry-dll)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/package/${pc}.pc.in
                   ${CMAKE_BINARY_DIR}/package/${pc}.pc @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/package/${pc}.pc
            DESTINATION ${SFX_INSTALL_SDK_LIBDIR}/pkgconfig COMPONENT sdk)
  endforeach()
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
          DESTINATION ${SFX_INSTALL_CMAKEDIR} COMPONENT sdk)
else()
  include(ManPage)
endif()

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/format.md
              ${CMAKE_SOURCE_DIR}/docs/keys.md ${CMAKE_SOURCE_DIR}/docs/making-an-installer.md
              ${CMAKE_SOURCE_DIR}/docs/security.md ${CMAKE_SOURCE_DIR}/docs/sfxpack.md
              ${CMAKE_SOURCE_DIR}/docs/progress-window.png
        DESTINATION ${SFX_INSTALL_DOCDIR} COMPONENT docs)
# The example project a product's build starts from (README: Releases).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/hello-installer
        DESTINATION ${SFX_INSTALL_DOCDIR}/examples COMPONENT docs)

# The CMake package: find_package(sfxstub CONFIG) gives sfxstub::sfxpack, the SDK's imported
# libraries and sfx_add_installer().
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/package/sfxstubConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/sfxstubConfig.cmake
  INSTALL_DESTINATION ${SFX_INSTALL_CMAKEDIR}
  PATH_VARS SFX_INSTALL_DATADIR SFX_INSTALL_SDK_LIBDIR SFX_INSTALL_SDK_INCLUDEDIR
            CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/sfxstubConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/package/sfxstubConfig.cmake
              ${CMAKE_BINARY_DIR}/package/sfxstubConfigVersion.cmake
              ${CMAKE_SOURCE_DIR}/cmake/package/SfxAddInstaller.cmake
              ${CMAKE_SOURCE_DIR}/cmake/package/sfx_sign_installer.cmake
        DESTINATION ${SFX_INSTALL_CMAKEDIR} COMPONENT tool)
