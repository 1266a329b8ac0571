# What a folder's library read, as the compiler recorded it in the
# dependency file of each object: every header of the project must belong
# to the folder itself or to one it may use (cmake/Layers.cmake), whichever
# way the compiler found it (an include folder added by hand, "../", a link,
# a macro). A folder reads something of every library of the project it
# links, and none of the headers its table refuses. Run by the build after
# each build of the library (qm_check_reads, cmake/LayeredBuild.cmake):
#
#   cmake -DFOLDER=core -DLINKED=model -DOBJECTS=<file listing the objects>
#         -DSOURCE_DIR=<source> -DBINARY_DIR=<build> -DGENERATED=<build>/generated
#         -DWORKING_DIR=<where the compiler ran> -P cmake/CheckIncludes.cmake
#
# The dependency files name paths as the compiler was given them: relative
# ones from the folder it ran in.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

string(REPLACE "," ";" linked "${LINKED}")
file(READ ${OBJECTS} objects)
file(REAL_PATH ${SOURCE_DIR} source)
file(REAL_PATH ${BINARY_DIR} binary)
set(generated ${GENERATED})
if(EXISTS ${GENERATED})
  file(REAL_PATH ${GENERATED} generated)
endif()

set(may ${FOLDER} ${QM_USES_${FOLDER}})
set(refused "")
if(DEFINED QM_REFUSED_HEADERS_${FOLDER})
  list(APPEND refused "${QM_REFUSED_HEADERS_${FOLDER}}")
endif()
if(NOT FOLDER STREQUAL "model" AND DEFINED QM_REFUSED_HEADERS_OUTSIDE_model)
  list(APPEND refused "${QM_REFUSED_HEADERS_OUTSIDE_model}")
endif()
list(JOIN refused "|" refused)

# The path of the file that `path` names, as the system finds it: each
# "../" climbs from where the links before it lead (file(REAL_PATH) alone
# drops "dir/.." before it follows the link `dir`).
function(real_path path out)
  while(TRUE)
    string(FIND "${path}" "/../" at)
    if(at EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${path}" 0 ${at} head)
    math(EXPR after "${at} + 4")
    string(SUBSTRING "${path}" ${after} -1 rest)
    file(REAL_PATH "${head}" head)
    cmake_path(GET head PARENT_PATH head)
    set(path "${head}/${rest}")
  endwhile()
  file(REAL_PATH "${path}" path)
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The folder of the project that the real path `path` lies in: "." for a
# file at the top, empty outside the project or for the build's own files.
function(folder_of path out)
  set(${out} "" PARENT_SCOPE)
  foreach(base generated binary source)
    string(LENGTH "${${base}}/" length)
    string(SUBSTRING "${path}" 0 ${length} start)
    if(start STREQUAL "${${base}}/")
      if(base STREQUAL "binary")
        return()
      endif()
      string(SUBSTRING "${path}" ${length} -1 rest)
      string(REGEX REPLACE "/.*" "" first "${rest}")
      if(first STREQUAL rest)
        set(first .)
      endif()
      set(${out} ${first} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

set(failures "")
set(used "")
foreach(object ${objects})
  if(NOT EXISTS ${object}.d)
    list(APPEND failures "${object}: no dependency file, so what it read cannot be checked")
    continue()
  endif()
  file(READ ${object}.d deps)
  # Make's form: "object: source header \" lines, spaces in paths escaped.
  string(REPLACE "\\ " "<space>" deps "${deps}")
  string(REGEX REPLACE "\\\\\r?\n" " " deps "${deps}")
  string(REGEX MATCHALL "[^ \t\r\n]+" paths "${deps}")
  set(reader "")
  set(refused_read FALSE)
  foreach(given ${paths})
    if(given MATCHES ":$")
      continue()
    endif()
    string(REPLACE "<space>" " " given "${given}")
    set(path "${given}")
    if(NOT IS_ABSOLUTE "${path}")
      set(path "${WORKING_DIR}/${path}")
    endif()
    if(NOT DEFINED real_${path})
      real_path("${path}" real_${path})
    endif()
    if(reader STREQUAL "")
      string(REPLACE "${source}/" "" reader "${real_${path}}")
    endif()
    # The header the source asked for comes first; what it brings along is
    # not told again.
    if(refused AND path MATCHES "${refused}")
      if(NOT refused_read)
        list(APPEND failures "${reader} reads ${path}, which ${FOLDER}/ may not")
      endif()
      set(refused_read TRUE)
      continue()
    endif()
    folder_of("${real_${path}}" folder)
    if(folder STREQUAL "")
      continue()
    elseif(folder IN_LIST may)
      list(APPEND used ${folder})
    else()
      string(REPLACE "${generated}/${folder}/" "" shown "${real_${path}}")
      string(REPLACE "${source}/" "" shown "${shown}")
      set(told "${reader} reads ${shown}, of ${folder}/")
      if(NOT real_${path} STREQUAL given)
        string(APPEND told " (found as ${given})")
      endif()
      list(APPEND failures "${told}")
    endif()
  endforeach()
endforeach()

foreach(library ${linked})
  if(NOT library IN_LIST used)
    list(APPEND failures "${FOLDER}/ links qm_${library} but reads nothing of ${library}/")
  endif()
endforeach()
if(failures)
  list(REMOVE_DUPLICATES failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "${FOLDER}/ uses what it may not (cmake/Layers.cmake):\n  ${failures}")
endif()
