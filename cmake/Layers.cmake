# The layers of the program, one direction only: a source may include headers of its own target
# and of the targets of lower layers, never of a higher layer or of a sibling on the same layer
# (the feature UIs know each other only through app/Features.cpp). The check runs as part of the
# build, so a wrong include fails the build with the file and the header it named.
#
#   dovecart_check_layers(RANK 0 dovecart_common RANK 1 dovecart_crypto ... )
#
# Targets given the same rank are siblings.
function(dovecart_check_layers)
  set(manifest "${CMAKE_BINARY_DIR}/layers.manifest")
  set(lines "")
  set(all_sources "")
  set(rank "")
  foreach(arg IN LISTS ARGN)
    if(arg STREQUAL "RANK")
      set(expect_rank TRUE)
      continue()
    endif()
    if(expect_rank)
      set(rank "${arg}")
      set(expect_rank FALSE)
      continue()
    endif()
    get_target_property(sources ${arg} SOURCES)
    get_target_property(source_dir ${arg} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(h|cpp)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${source_dir}/${source}")
      endif()
      list(APPEND lines "${arg}|${rank}|${source}")
      list(APPEND all_sources "${source}")
    endforeach()
  endforeach()
  string(REPLACE ";" "\n" text "${lines}")
  file(WRITE "${manifest}" "${text}\n")
  set(stamp "${CMAKE_BINARY_DIR}/layers.checked")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DROOT=${PROJECT_SOURCE_DIR}/src
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${all_sources} "${manifest}" ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that every include keeps to its layer"
    VERBATIM)
  add_custom_target(check_layers ALL DEPENDS "${stamp}")
endfunction()
