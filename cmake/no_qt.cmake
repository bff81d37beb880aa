# tavrell_forbid_qt(target...): fails the configuration when a target links Qt or QCustomPlot,
# directly or through any library it links. Keeps the numerics and the stored files usable,
# testable and fuzzable without a widget toolkit.

# Collects into out_var the names of every library that target links, transitively.
function(_tavrell_linked_libraries target out_var)
  set(seen "")
  set(found "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET ${current} OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    get_target_property(type ${current} TYPE)
    set(links "")
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link IN LISTS links)
      # $<LINK_ONLY:lib> and similar wrappers name the library after the colon.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      list(APPEND pending ${link})
      list(APPEND found ${link})
    endforeach()
  endwhile()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Fails the configuration when a target links a library whose name matches pattern.
function(_tavrell_forbid_links pattern what)
  foreach(target IN LISTS ARGN)
    _tavrell_linked_libraries(${target} linked)
    foreach(lib IN LISTS linked)
      if(lib MATCHES "${pattern}")
        message(FATAL_ERROR "${target} must not link ${what}, but links ${lib}")
      endif()
    endforeach()
  endforeach()
endfunction()

function(tavrell_forbid_qt)
  _tavrell_forbid_links("^Qt[0-9]*::|QCustomPlot|^Qt[0-9]*(Core|Gui|Widgets)" "Qt" ${ARGN})
endfunction()

# tavrell_forbid_qt_widgets(target...): fails the configuration when a target links Qt Widgets,
# directly or through any library it links. The renderer and the batch program need Qt Gui only.
function(tavrell_forbid_qt_widgets)
  _tavrell_forbid_links("^Qt[0-9]*::Widgets|^Qt[0-9]*Widgets" "Qt Widgets" ${ARGN})
endfunction()
