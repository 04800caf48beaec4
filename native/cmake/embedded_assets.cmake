# The page files compiled into the program: a host tool compresses every file of a folder and
# generates a perfect-hash table plus an assembly file that pulls the compressed blob in.
enable_language(ASM)

set(VELMORA_ASSET_QUALITY 9 CACHE STRING "Brotli quality (0-11) for the embedded page files")

add_executable(velmora-embed-assets src/tools/embed_assets.cpp)
target_include_directories(velmora-embed-assets PRIVATE src)
target_link_libraries(velmora-embed-assets PRIVATE Threads::Threads PkgConfig::GLIB PkgConfig::BROTLI)

# velmora_embed_assets(<target> <folder>): an object library defining the program's table.
# It is rebuilt whenever a file under <folder> changes, appears or goes.
function(velmora_embed_assets target folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
  set(prefix "${CMAKE_CURRENT_BINARY_DIR}/${target}")
  # Rewritten only when the list changes, so that a removed file also triggers a rebuild.
  string(REPLACE ";" "\n" listing "${files}")
  set(previous "")
  if(EXISTS "${prefix}.files")
    file(READ "${prefix}.files" previous)
  endif()
  if(NOT previous STREQUAL listing)
    file(WRITE "${prefix}.files" "${listing}")
  endif()
  add_custom_command(
    OUTPUT "${prefix}.cpp" "${prefix}.S" "${prefix}.bin"
    COMMAND velmora-embed-assets "${folder}" "${prefix}" velmora_embedded_assets ${VELMORA_ASSET_QUALITY}
    DEPENDS velmora-embed-assets "${prefix}.files" ${files}
    COMMENT "Embedding the page files of ${folder}"
    VERBATIM)
  add_library(${target} OBJECT "${prefix}.cpp" "${prefix}.S")
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()

if(NOT EXISTS "${VELMORA_DIST_DIR}/index.html")
  message(WARNING "No built page in ${VELMORA_DIST_DIR}: the program will have no page until it is built (npm run build)")
endif()
velmora_embed_assets(velmora_assets "${VELMORA_DIST_DIR}")

# Benchmark tool (not a test): serving the largest page file against reading it from disk.
add_executable(velmora-asset-bench src/tools/asset_bench.cpp)
target_link_libraries(velmora-asset-bench PRIVATE velmora_core velmora_assets)
