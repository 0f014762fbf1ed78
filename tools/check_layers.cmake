# Refuses an upward include between the SDK's subsystems: a file in sdk/<layer>/ may
# include headers and entry lists of its own layer and of those below it only, and
# nothing of the app, the host stand-ins or the emulator; platform/ includes no SDK
# header. Run as `cmake -DSOURCE_DIR=<repository> -P tools/check_layers.cmake`; every
# build runs it (target check_layers) and so does ctest (sdk_layer_check).
#
# The order is the Layout of the design notes, bottom first.
cmake_minimum_required(VERSION 3.25)
set(layers base log net services ui account payment message core)

if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()

set(violations "")

# Appends one line per include of `file` that names a folder in `refused`.
function(check_file file refused)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" target "${line}")
    foreach(prefix IN LISTS refused)
      string(FIND "${target}" "${prefix}/" at)
      if(at EQUAL 0)
        string(APPEND violations "  ${rel}: #include \"${target}\"\n")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

list(LENGTH layers count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET layers ${index} layer)
  set(refused app host server)
  if(index LESS last)
    math(EXPR above "${index} + 1")
    foreach(upper RANGE ${above} ${last})
      list(GET layers ${upper} name)
      list(APPEND refused "sdk/${name}")
    endforeach()
  endif()
  file(GLOB_RECURSE files "${SOURCE_DIR}/sdk/${layer}/*.h" "${SOURCE_DIR}/sdk/${layer}/*.cc"
       "${SOURCE_DIR}/sdk/${layer}/*.inc")
  foreach(file IN LISTS files)
    check_file("${file}" "${refused}")
  endforeach()
endforeach()

# Every folder of sdk/ is a layer: a new one must take its place in the order above.
file(GLOB entries LIST_DIRECTORIES true "${SOURCE_DIR}/sdk/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}")
    get_filename_component(name "${entry}" NAME)
    if(NOT name IN_LIST layers)
      set(violations "${violations}  sdk/${name}/ is not in the layer order of tools/check_layers.cmake\n")
    endif()
  endif()
endforeach()

file(GLOB_RECURSE files "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cc")
foreach(file IN LISTS files)
  check_file("${file}" "sdk;app;host;server")
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layer order (${layers}):\n${violations}")
endif()
