# tovira_embed_pages(<output .cpp> <served path>=<source file> ...)
# Adds a build step that embeds the files into <output .cpp>, rerun whenever
# one of them changes. A source file that does not exist yet is replaced by an
# empty placeholder in the build folder, so the program still builds while the
# page is being written; configure runs again when a file appears.
set(TOVIRA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_files.cmake CACHE INTERNAL "")

function(tovira_embed_pages output)
  set(manifest_text "")
  set(sources "")
  get_filename_component(output_name ${output} NAME_WE)
  foreach(pair IN LISTS ARGN)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} served)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${pair}" ${from} -1 source)
    get_filename_component(folder ${source} DIRECTORY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${folder})
    if(NOT EXISTS ${source})
      message(STATUS "Tovira: ${source} missing, embedding an empty ${served}")
      set(source ${CMAKE_CURRENT_BINARY_DIR}/placeholders/${output_name}${served})
      if(NOT EXISTS ${source})
        file(WRITE ${source} "")
      endif()
    endif()
    string(APPEND manifest_text "${served}|${source}\n")
    list(APPEND sources ${source})
  endforeach()
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${output_name}.list)
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${manifest_text}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DOUTPUT=${output} -P ${TOVIRA_EMBED_SCRIPT}
    DEPENDS ${sources} ${manifest} ${TOVIRA_EMBED_SCRIPT}
    COMMENT "Embedding ${output_name}"
    VERBATIM)
endfunction()

# Every file under ui/ (served at its path below ui/), with index.html taken
# from <index>, and the two typefaces from the geist package. Adding a page
# file needs no list: configure runs again when ui/ changes.
function(tovira_page_files out_var index)
  set(ui ${CMAKE_SOURCE_DIR}/ui)
  set(fonts ${CMAKE_SOURCE_DIR}/node_modules/geist/dist/fonts)
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS RELATIVE ${ui} ${ui}/*)
  list(SORT page_files)
  set(pairs /index.html=${index})
  foreach(rel IN LISTS page_files)
    if(NOT rel STREQUAL "index.html")
      list(APPEND pairs /${rel}=${ui}/${rel})
    endif()
  endforeach()
  list(APPEND pairs
    /fonts/Geist-Variable.woff2=${fonts}/geist-sans/Geist-Variable.woff2
    /fonts/GeistMono-Variable.woff2=${fonts}/geist-mono/GeistMono-Variable.woff2)
  set(${out_var} ${pairs} PARENT_SCOPE)
endfunction()
