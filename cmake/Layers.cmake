# Which target may include which. Every library and program of the build has a rank; a source may
# include the headers (by their path below src/) of its own target and of lower ranks, never of a
# higher rank or of another target of its own rank, unless an edge below allows it. The check
# runs as part of the build (cmake/CheckLayers.cmake), before anything it checks is compiled, and
# names the file, the header and both targets of every include that breaks the rule.
#
# A new edge is one reviewed line in DOVECART_EDGES, with the reason; the edge also links the
# two targets. A new target gets its rank here, or the configure step stops and asks for one.

# Rank, then targets. A name with "*" takes every target it matches ("*" any text) that has no
# rank of its own.
set(DOVECART_LAYERS
  # no Qt: text, GBK, CSV, Encode64, trade status, sides, endpoints; the tools' shared pieces
  "0 dovecart_common dovecart_tools_shared"
  # ciphers; the hub and its tests and fuzz target see nothing of the program but dovecart_common
  "1 dovecart_crypto hub_lib dovecart-hub hub_tests hub_request_fuzz"
  "2 dovecart_store"
  # the pure files of each feature (QtCore at most): siblings, apart from the edges below
  "3 dovecart_lists_core dovecart_web_core dovecart_accounts_core dovecart_couriers_core
     dovecart_exchange_core dovecart_shipping_core dovecart_api_core dovecart_overview_core
     dovecart_app_core dovecart_updater_core dovecart_signature"
  # what uses the cores but no window: core tests and their support, the simulator and its tests,
  # the packaging tools, benchmarks and fuzz targets; and the list rows' table model
  "4 dovecart_lists_model core_tests dovecart_test_support replace_probe datastore_probe watch_probe
     sim_tests marketsim_lib marketsim mkdb signrelease fuzz_seeds *_fuzz *_bench"
  "5 dovecart_uibase dovecart_browser"
  # the feature UIs: siblings, they meet only in app/Features.cpp
  "6 dovecart_lists_ui dovecart_web_ui dovecart_accounts_ui dovecart_couriers_ui
     dovecart_dialogs_ui dovecart_exchange_ui dovecart_shipping_ui dovecart_api_ui
     dovecart_overview_ui dovecart_updater"
  "7 dovecart_ui"
  # the programs and what drives their windows
  "8 Dovecart Update mkicon dovecart_gui_test_support gui_* crash_driver crash_tests
     download_bench shipping_bench overview_bench")

# Includes across a rank that are wanted: "from to  # why". `from` may include `to`'s headers.
set(DOVECART_EDGES
  "dovecart_shipping_core dovecart_lists_core  # the run and the journal read the sold list's rows"
  "dovecart_overview_core dovecart_lists_core  # linked means what the sold list's join says"
)

# Every library and program defined below `dir`.
function(_dovecart_targets_below dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _dovecart_targets_below("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Ranks every target, links the declared edges, writes the manifest the check reads and adds the
# check to the build. Called once, after every target exists.
function(dovecart_check_layers)
  _dovecart_targets_below("${PROJECT_SOURCE_DIR}" all_targets)
  set(checked "")
  foreach(entry IN LISTS DOVECART_LAYERS)
    string(REGEX REPLACE "[ \t\n]+" ";" words "${entry}")
    list(POP_FRONT words rank)
    foreach(word IN LISTS words)
      if(NOT word MATCHES "\\*")
        if(TARGET ${word})
          set(rank_${word} ${rank})
          list(APPEND checked ${word})
        endif()
      endif()
    endforeach()
  endforeach()
  foreach(entry IN LISTS DOVECART_LAYERS)
    string(REGEX REPLACE "[ \t\n]+" ";" words "${entry}")
    list(POP_FRONT words rank)
    foreach(word IN LISTS words)
      if(word MATCHES "\\*")
        string(REPLACE "*" ".*" pattern "${word}")
        foreach(t IN LISTS all_targets)
          if(t MATCHES "^${pattern}$" AND NOT DEFINED rank_${t})
            set(rank_${t} ${rank})
            list(APPEND checked ${t})
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()

  set(lines "")
  set(all_sources "")
  set(unranked "")
  foreach(t IN LISTS all_targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    if(NOT DEFINED rank_${t})
      list(APPEND unranked ${t})
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    get_target_property(source_dir ${t} SOURCE_DIR)
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.(h|cpp)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${source_dir}/${source}")
      endif()
      list(APPEND lines "${t}|${rank_${t}}|${source}")
      list(APPEND all_sources "${source}")
    endforeach()
    add_dependencies(${t} check_layers)
  endforeach()
  if(unranked)
    message(FATAL_ERROR "Targets without a layer (give each a rank in cmake/Layers.cmake): ${unranked}")
  endif()

  set(edge_lines "")
  foreach(entry IN LISTS DOVECART_EDGES)
    string(REGEX REPLACE "#.*$" "" entry "${entry}")
    string(STRIP "${entry}" entry)
    string(REGEX REPLACE "[ \t]+" ";" pair "${entry}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(TARGET ${from} AND TARGET ${to})
      target_link_libraries(${from} PUBLIC ${to})
    endif()
    list(APPEND edge_lines "${from}|${to}")
  endforeach()

  # Written only when it changes, so a configure alone does not run the check again.
  set(manifest "${CMAKE_BINARY_DIR}/layers.manifest")
  string(REPLACE ";" "\n" text "${lines}")
  string(REPLACE ";" "\n" edges "${edge_lines}")
  file(WRITE "${manifest}.new" "${text}\n")
  file(WRITE "${manifest}.edges.new" "${edges}\n")
  configure_file("${manifest}.new" "${manifest}" COPYONLY)
  configure_file("${manifest}.edges.new" "${manifest}.edges" COPYONLY)
  list(REMOVE_DUPLICATES all_sources)
  set(stamp "${CMAKE_BINARY_DIR}/layers.checked")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DEDGES=${manifest}.edges
            -DROOT=${PROJECT_SOURCE_DIR}/src -DSTAMP=${stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${all_sources} "${manifest}" "${manifest}.edges"
            ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking that every include keeps to its layer"
    VERBATIM)
endfunction()

# The check is a target of its own from the start, so that the targets it checks can wait for it.
add_custom_target(check_layers ALL DEPENDS "${CMAKE_BINARY_DIR}/layers.checked")
