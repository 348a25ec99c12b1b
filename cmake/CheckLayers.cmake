# Checks the include directions of the source tree: cmake -DSOURCE_DIR=<src> -P CheckLayers.cmake
#
# Every top folder of src/ sits on a floor; a file may include headers of its own floor and
# of the floors below, never of a floor above:
#   1 series/ numerics/   2 io/ viewer/ processing/   3 cest/ paint/ imgfeed/
#   4 app/ (the toolkit-free application layer)   5 desktop/ (the Qt widgets) and cli/
# The two programs of floor 5 do not include each other. Qt headers (<Q...>) appear only
# under desktop/, paint/ and imgfeed/; vorn-cli draws pictures through the toolkit-free
# functions of paint/picture_files.h. The check reads every .h and .cpp under SOURCE_DIR
# and lists each wrong include.
cmake_minimum_required(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayers: give -DSOURCE_DIR=<the src folder>")
endif()

set(floor_series 1)
set(floor_numerics 1)
set(floor_io 2)
set(floor_viewer 2)
set(floor_processing 2)
set(floor_cest 3)
set(floor_paint 3)
set(floor_imgfeed 3)
set(floor_app 4)
set(floor_desktop 5)
set(floor_cli 5)
set(qt_folders desktop paint imgfeed)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(faults "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" top "${file}")
  if(NOT DEFINED floor_${top})
    continue()
  endif()
  set(own ${floor_${top}})
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^/\"]+)/")
      set(target ${CMAKE_MATCH_1})
      if(DEFINED floor_${target} AND NOT target STREQUAL top)
        set(wrong FALSE)
        if(floor_${target} GREATER own)
          set(wrong TRUE)
        elseif(own EQUAL 5 AND floor_${target} EQUAL 5)
          set(wrong TRUE)
        endif()
        if(wrong)
          string(STRIP "${line}" line)
          list(APPEND faults "${file}: ${line} (floor ${own} includes floor ${floor_${target}})")
        endif()
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z0-9_]*)")
      if(NOT top IN_LIST qt_folders)
        string(STRIP "${line}" line)
        list(APPEND faults "${file}: ${line} (Qt outside desktop/, paint/ and imgfeed/)")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${count} include(s) against the layers:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "Layers: ${count} files, every include runs down or sideways")
