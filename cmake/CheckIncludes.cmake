# What a folder's library read, as the compiler recorded it in the
# dependency file of each object: every header of the project must belong
# to the folder itself or to one it may use (cmake/Layers.cmake), whichever
# way the compiler found it (an include folder added by hand, "../", a link,
# a macro). A folder reads something of every library of the project it
# links, and none of the headers its table refuses. Run by the build after
# each build of the library (qm_check_reads, cmake/LayeredBuild.cmake):
#
# A room of model/ is a folder of its own here (-DFOLDER=model/document
# -DLINKED=model/text,model/xml,model/store):
#
#   cmake -DFOLDER=core -DLINKED=model -DOBJECTS=<file listing the objects>
#         -DSOURCE_DIR=<source> -DBINARY_DIR=<build> -DGENERATED=<build>/generated
#         -DWORKING_DIR=<where the compiler ran> [-DNINJA=<ninja>]
#         -P cmake/CheckIncludes.cmake
#
# The dependency files name paths as the compiler was given them: relative
# ones from the folder it ran in. Make leaves them beside the objects;
# Ninja takes them into its log, and `ninja -t deps` tells them again.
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

qm_refused(${FOLDER} refused libraries)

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

# The folder of the project that the real path `path` lies in (a room of
# model/ for a file in one): "." for a file at the top, empty outside the
# project or for the build's own files.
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
      qm_folder_of_path("${rest}" folder)
      set(${out} ${folder} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# What each object read: reads_<object>, paths as the compiler was given them.
if(NINJA)
  set(targets "")
  foreach(object ${objects})
    file(RELATIVE_PATH target ${BINARY_DIR} ${object})
    cmake_path(NORMAL_PATH target)
    set(target_${object} ${target})
    list(APPEND targets ${target})
  endforeach()
  execute_process(COMMAND ${NINJA} -C ${BINARY_DIR} -t deps ${targets} OUTPUT_VARIABLE told)
  # "target: #deps N, ..." and then the paths, indented, a line each.
  string(REPLACE "\n" ";" lines "${told}")
  foreach(line ${lines})
    if(line MATCHES "^([^ ].*): #deps ")
      set(current "${CMAKE_MATCH_1}")
      set(recorded_${current} TRUE)
      set(read_${current} "")
    elseif(line MATCHES "^    (.+)$")
      list(APPEND read_${current} "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  foreach(object ${objects})
    if(recorded_${target_${object}})
      set(reads_${object} "${read_${target_${object}}}")
    endif()
  endforeach()
else()
  foreach(object ${objects})
    if(EXISTS ${object}.d)
      file(READ ${object}.d deps)
      # "object: source header \" lines, spaces in paths escaped.
      string(REPLACE "\\ " "<space>" deps "${deps}")
      string(REGEX REPLACE "\\\\\r?\n" " " deps "${deps}")
      string(REGEX MATCHALL "[^ \t\r\n]+" paths "${deps}")
      list(FILTER paths EXCLUDE REGEX ":$")
      list(TRANSFORM paths REPLACE "<space>" " ")
      set(reads_${object} "${paths}")
    endif()
  endforeach()
endif()

set(failures "")
set(used "")
foreach(object ${objects})
  if(NOT DEFINED reads_${object})
    list(APPEND failures "${object}: no record of what it read, so it cannot be checked")
    continue()
  endif()
  set(reader "")
  set(refused_read FALSE)
  foreach(given ${reads_${object}})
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
    endif()
    qm_may_use(${FOLDER} ${folder} may)
    if(may)
      # A room counts as its floor too: what links qm_model reads the model.
      string(REGEX REPLACE "/.*" "" floor "${folder}")
      list(APPEND used ${folder} ${floor})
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
    qm_library_of(${library} name)
    list(APPEND failures "${FOLDER}/ links ${name} but reads nothing of ${library}/")
  endif()
endforeach()
if(failures)
  list(REMOVE_DUPLICATES failures)
  list(JOIN failures "\n  " failures)
  message(FATAL_ERROR "${FOLDER}/ uses what it may not (cmake/Layers.cmake):\n  ${failures}")
endif()
