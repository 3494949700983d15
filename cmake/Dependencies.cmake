# Third-party code, all from Debian packages: zlib, the LZMA SDK C sources of lzma-dev,
# Crypto++ (the system library natively, a subset compiled from the cached Debian source
# package for mingw), GoogleTest and, natively, Google Benchmark.

# --- zlib -------------------------------------------------------------------
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

# --- LZMA SDK ---------------------------------------------------------------
# Copied into the build tree: /usr/include/lzma also holds liblzma's internal headers,
# which must not shadow ours.
set(LZMA_SDK_DIR /usr/include/lzma CACHE PATH "LZMA SDK C sources (Debian lzma-dev)")
set(_lzma_out ${CMAKE_BINARY_DIR}/lzma_sdk)
foreach(f LzmaEnc.c LzmaDec.c LzFind.c LzmaEnc.h LzmaDec.h LzFind.h LzHash.h Types.h)
  configure_file(${LZMA_SDK_DIR}/${f} ${_lzma_out}/${f} COPYONLY)
endforeach()
add_library(lzma_sdk STATIC ${_lzma_out}/LzmaEnc.c ${_lzma_out}/LzmaDec.c ${_lzma_out}/LzFind.c)
target_include_directories(lzma_sdk SYSTEM PUBLIC ${_lzma_out})
target_compile_definitions(lzma_sdk PUBLIC _7ZIP_ST)
target_compile_options(lzma_sdk PRIVATE -w)

# --- Crypto++ ---------------------------------------------------------------
# Copies of a few Crypto++ sources that the Windows build compiles in place of the originals.
# sfx_cut_cryptopp_text(TEXT_VAR FIRST NEXT NOTE PIECE_VAR FILE): replaces the text from `first`
# up to (not including) `next` in the variable TEXT_VAR with the comment NOTE, and returns what
# it took out in PIECE_VAR. Stops the configure step if a marker is missing (another Crypto++
# version); FILE names the source in that message.
function(sfx_cut_cryptopp_text text_var first next note piece_var file)
  string(FIND "${${text_var}}" "${first}" from)
  string(FIND "${${text_var}}" "${next}" to)
  if(from EQUAL -1 OR to EQUAL -1 OR to LESS from)
    message(FATAL_ERROR "cannot trim ${file}: '${first}' is not where Crypto++ 8.7 has it")
  endif()
  math(EXPR length "${to} - ${from}")
  string(SUBSTRING "${${text_var}}" 0 ${from} head)
  string(SUBSTRING "${${text_var}}" ${from} ${length} piece)
  string(SUBSTRING "${${text_var}}" ${to} -1 tail)
  set(${text_var} "${head}// (${note})\n\n${tail}" PARENT_SCOPE)
  set(${piece_var} "${piece}" PARENT_SCOPE)
endfunction()

# sfx_write_cryptopp_copy(NAME TEXT): writes ${CMAKE_BINARY_DIR}/cryptopp_trimmed/NAME.cpp, with
# <iostream> narrowed to the stream declarations, touching the file only when its text changes.
function(sfx_write_cryptopp_copy name text)
  set(out ${CMAKE_BINARY_DIR}/cryptopp_trimmed/${name}.cpp)
  string(REPLACE "#include <iostream>" "#include <istream>\n#include <ostream>" text "${text}")
  file(WRITE ${out}.new "${text}")
  file(COPY_FILE ${out}.new ${out} ONLY_IF_DIFFERENT)
  file(REMOVE ${out}.new)
endfunction()

# Writes cryptopp_trimmed/NAME.cpp: the Crypto++ source NAME.cpp without the text from `first`
# up to (not including) `next` (its stream operators).
function(sfx_trim_cryptopp_source name first next)
  set(in ${CRYPTOPP_SRC}/${name}.cpp)
  file(READ ${in} text)
  sfx_cut_cryptopp_text(text "${first}" "${next}" "stream operators left out" unused ${in})
  sfx_write_cryptopp_copy(${name} "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
endfunction()

# Writes cryptopp_trimmed/integer.cpp and integer_random.cpp: integer.cpp without its stream
# operators, and with its random numbers (the constructors and Randomize functions that take a
# RandomNumberGenerator, GenerateRandomNoThrow and its KDF2 generator) in a file of their own.
# The linker takes whole objects from a static library (and on PE keeps every function of an
# object it takes, see below); those few functions alone reach the prime search (nbtheory.cpp),
# SHA-1 and the KDF2 (pubkey.cpp), about 80 KiB that the bootstrapper, which only verifies,
# now never links. Key generation (sfxpack) takes the second object as well.
function(sfx_split_cryptopp_integer)
  set(in ${CRYPTOPP_SRC}/integer.cpp)
  file(READ ${in} text)
  sfx_cut_cryptopp_text(text
    "Integer::Integer(RandomNumberGenerator &rng, size_t bitcount)"
    "Integer Integer::Power2(size_t e)" "constructors of random numbers in integer_random.cpp"
    constructors ${in})
  sfx_cut_cryptopp_text(text
    "void Integer::Randomize(RandomNumberGenerator &rng, size_t nbits)"
    "std::istream& operator>>(std::istream& in, Integer &a)"
    "random numbers in integer_random.cpp" random ${in})
  sfx_cut_cryptopp_text(text
    "std::istream& operator>>(std::istream& in, Integer &a)" "Integer& Integer::operator++()"
    "stream operators left out" unused ${in})
  sfx_write_cryptopp_copy(integer "${text}")
  # The second file opens as integer.cpp does: its includes, macros and namespace.
  set(opening "NAMESPACE_BEGIN(CryptoPP)\n")
  string(FIND "${text}" "${opening}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "cannot split ${in}: no '${opening}'")
  endif()
  string(SUBSTRING "${text}" 0 ${at} prologue)
  set(closing "NAMESPACE_END\n\n#endif  // CRYPTOPP_IMPORTS\n")
  sfx_write_cryptopp_copy(integer_random
    "${prologue}${opening}\n${constructors}${random}${closing}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
endfunction()

if(WIN32)
  set(CRYPTOPP_SRC "$ENV{HOME}/.cache/sfxstub/cryptopp-src" CACHE PATH
      "Crypto++ source tree (Debian libcrypto++ source package; scripts/setup caches it)")
  if(NOT EXISTS ${CRYPTOPP_SRC}/config_ver.h)
    message(FATAL_ERROR "Crypto++ sources not found at ${CRYPTOPP_SRC}: run scripts/setup")
  endif()
  file(READ ${CRYPTOPP_SRC}/config_ver.h _cv)
  if(NOT _cv MATCHES "define CRYPTOPP_MAJOR 8" OR NOT _cv MATCHES "define CRYPTOPP_MINOR 7")
    message(FATAL_ERROR "the Crypto++ file list is pinned to 8.7; ${CRYPTOPP_SRC} is another version")
  endif()
  set(_cp_inc ${CMAKE_BINARY_DIR}/cryptopp_inc)
  file(MAKE_DIRECTORY ${_cp_inc})
  file(CREATE_LINK ${CRYPTOPP_SRC} ${_cp_inc}/cryptopp SYMBOLIC)
  # dll.cpp normally instantiates these templates but drags in most of the library.
  file(WRITE ${CMAKE_BINARY_DIR}/cryptopp_instantiate.cpp
"#define CRYPTOPP_MANUALLY_INSTANTIATE_TEMPLATES
#include <cryptopp/algparam.h>
#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>
")
  # Deterministic DSA (the signing side only): Crypto++ declares these instantiations extern
  # and dll.cpp makes them. A file of their own, so the stub, which never signs, links none.
  file(WRITE ${CMAKE_BINARY_DIR}/cryptopp_instantiate_rfc6979.cpp
"#include <cryptopp/gfpcrypt.h>
#include <cryptopp/sha.h>
namespace CryptoPP {
template class DL_Algorithm_GDSA<Integer>;
template class DL_Algorithm_DSA_RFC6979<Integer, SHA1>;
template class DL_Algorithm_DSA_RFC6979<Integer, SHA224>;
template class DL_Algorithm_DSA_RFC6979<Integer, SHA256>;
template class DL_Algorithm_DSA_RFC6979<Integer, SHA384>;
template class DL_Algorithm_DSA_RFC6979<Integer, SHA512>;
}
")
  set(_cp_files cryptlib cpu integer algparam allocate asn filters fips140 iterhash misc
      mqueue nbtheory pubkey queue sha md5 hmac osrng rng hex des hrtimer randpool rijndael
      rijndael_simd modes strciphr)
  set(_cp_srcs ${CMAKE_BINARY_DIR}/cryptopp_instantiate.cpp
      ${CMAKE_BINARY_DIR}/cryptopp_instantiate_rfc6979.cpp)
  foreach(f ${_cp_files})
    if(f STREQUAL "integer")
      list(APPEND _cp_srcs ${CMAKE_BINARY_DIR}/cryptopp_trimmed/integer.cpp
           ${CMAKE_BINARY_DIR}/cryptopp_trimmed/integer_random.cpp)
    elseif(f STREQUAL "asn")
      list(APPEND _cp_srcs ${CMAKE_BINARY_DIR}/cryptopp_trimmed/${f}.cpp)
    else()
      list(APPEND _cp_srcs ${CRYPTOPP_SRC}/${f}.cpp)
    endif()
  endforeach()
  # integer.cpp and asn.cpp carry the library's only stream operators (Integer >> and <<,
  # OID::Print) and include <iostream>. On PE targets the linker keeps every function that has
  # unwind data, so those few references alone pull libstdc++'s whole iostream and locale code
  # (about 800 KiB) into the bootstrapper. The copies compiled here leave them out.
  sfx_split_cryptopp_integer()
  sfx_trim_cryptopp_source(asn
    "std::ostream& OID::Print(std::ostream& out) const"
    "inline BufferedTransformation & EncodedObjectFilter::CurrentTarget()")
  add_library(sfx_cryptopp STATIC ${_cp_srcs})
  target_include_directories(sfx_cryptopp SYSTEM PUBLIC ${_cp_inc})
  target_compile_definitions(sfx_cryptopp PUBLIC CRYPTOPP_DISABLE_ASM NDEBUG)
  # Optimised for size: the bootstrapper links it, and its size matters more than its speed.
  target_compile_options(sfx_cryptopp PRIVATE -w -Os -ffile-prefix-map=${CRYPTOPP_SRC}=cryptopp)
  target_include_directories(sfx_cryptopp PRIVATE ${CRYPTOPP_SRC})
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
  add_library(sfx_cryptopp INTERFACE)
  target_link_libraries(sfx_cryptopp INTERFACE PkgConfig::CRYPTOPP)
endif()

# --- Header-only libraries of the tool side (never linked into the stub) -----------------
# nlohmann/json and toml++ from Debian's packages. The mingw build must not see the host's
# /usr/include (it would pull glibc headers), so it gets links to just these folders.
function(sfx_header_library target folder)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} not found: run scripts/setup")
  endif()
  add_library(${target} INTERFACE)
  if(WIN32)
    set(_inc ${CMAKE_BINARY_DIR}/header_libraries/${target})
    file(MAKE_DIRECTORY ${_inc})
    file(CREATE_LINK /usr/include/${folder} ${_inc}/${folder} SYMBOLIC)
    target_include_directories(${target} SYSTEM INTERFACE ${_inc})
  endif()
endfunction()
sfx_header_library(sfx_json nlohmann)
target_compile_definitions(sfx_json INTERFACE JSON_USE_IMPLICIT_CONVERSIONS=0)
sfx_header_library(sfx_toml toml++)
target_compile_definitions(sfx_toml INTERFACE TOML_HEADER_ONLY=1 TOML_EXCEPTIONS=0)

# --- GoogleTest ---------------------------------------------------------------
if(SFX_BUILD_TESTS)
  if(WIN32)
    set(_gt /usr/src/googletest/googletest)
    add_library(gtest STATIC ${_gt}/src/gtest-all.cc)
    target_include_directories(gtest SYSTEM PUBLIC ${_gt}/include PRIVATE ${_gt})
    target_compile_options(gtest PRIVATE -w)
    add_library(gtest_main STATIC ${_gt}/src/gtest_main.cc)
    target_link_libraries(gtest_main PUBLIC gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  else()
    find_package(GTest REQUIRED)
    find_package(benchmark QUIET)
  endif()
endif()
