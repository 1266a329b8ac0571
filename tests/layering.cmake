# Which folder may use which, checked on the sources (sub-folders
# included) and on the libraries each folder links: the application lies
# above the windows, the windows above their toolkit in core/, and core/
# above the model. A window opens another through core/CharacterWindows.h,
# never by its header; the uses listed here are the only ones between
# folders. Every top-level folder is named here: a new one is placed on
# purpose. Runs as a step of the build and as the test folder_layering.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/layering-tree.cmake)

set(windows chooser entry sheet journal images transfer library)

set(uses_model "")
set(uses_core model)
foreach(window ${windows})
  set(uses_${window} model core)
endforeach()
# The chooser's menus open the group transfer and the library windows, and
# start the export and import of one character (transfer/ReportedTransfer.h).
list(APPEND uses_chooser transfer library)
# The application wires the chooser and the character windows together; the
# chooser brings the transfer and library windows along.
set(uses_app model core chooser entry sheet journal images)
# The files at the top (main.cpp) only start the application.
set(uses_. app)
# The fuzz targets build the model alone; the icon and brand-image tools
# stand by themselves.
set(uses_fuzz model)
set(uses_tools "")
set(uses_packaging "")
# Shipped files and scripts hold no code of the program.
set(uses_resources "")
set(uses_scripts "")
# The tests and the benchmarks may use every folder.
set(unchecked tests bench)

qm_top_folders(${ROOT} present)
set(failures "")
foreach(folder ${present})
  if(NOT DEFINED uses_${folder} AND NOT folder IN_LIST unchecked)
    string(APPEND failures "\n  ${folder}/ is a folder these rules do not name: add it to "
                           "tests/layering.cmake with the folders it may use")
  endif()
endforeach()

# The folder whose file `line` includes, as the compiler finds it: beside
# the including file `source` first, then from the top (every library's
# include root). Empty for a header from outside the project, ".." for one
# that climbs out of it.
function(included_folder source line out)
  set(${out} "" PARENT_SCOPE)
  if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
    return()
  endif()
  set(quoted ${CMAKE_MATCH_1})
  set(path ${CMAKE_MATCH_2})
  get_filename_component(dir ${source} DIRECTORY)
  if(quoted STREQUAL "\"")
    set(beside "${dir}/${path}")
    if(dir STREQUAL "")
      set(beside "${path}")
    endif()
    cmake_path(NORMAL_PATH beside)
    if(EXISTS ${ROOT}/${beside} AND NOT beside MATCHES "^\\.\\./")
      string(REGEX REPLACE "/.*" "" first "${beside}")
      if(first STREQUAL beside)
        set(first .)
      endif()
      set(${out} ${first} PARENT_SCOPE)
      return()
    endif()
  endif()
  set(top "${path}")
  cmake_path(NORMAL_PATH top)
  if(top MATCHES "^\\.\\./" OR (quoted STREQUAL "\"" AND beside MATCHES "^\\.\\./"))
    set(${out} .. PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "/.*" "" first "${top}")
  # A header the build makes (app/Version.h) belongs to the folder it names.
  if(NOT first STREQUAL top AND IS_DIRECTORY ${ROOT}/${first})
    set(${out} ${first} PARENT_SCOPE)
  endif()
endfunction()

foreach(folder . ${present})
  if(folder IN_LIST unchecked OR NOT DEFINED uses_${folder})
    continue()
  endif()
  set(may ${folder} ${uses_${folder}})
  set(used "")
  qm_folder_sources(${ROOT} ${folder} sources)
  foreach(source ${sources})
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      included_folder(${source} "${line}" target)
      if(target STREQUAL "")
        continue()
      elseif(target STREQUAL "..")
        string(APPEND failures "\n  ${source}: ${line} (outside the project)")
      elseif(NOT target IN_LIST may)
        string(APPEND failures "\n  ${source}: ${line}")
      else()
        list(APPEND used ${target})
      endif()
    endforeach()
  endforeach()

  # The libraries a folder links, as its CMakeLists.txt files name them:
  # only those of folders it may use, and only those it does use.
  if(NOT folder STREQUAL ".")
    file(GLOB_RECURSE builds ${ROOT}/${folder}/CMakeLists.txt)
    foreach(build_file ${builds})
      file(READ ${build_file} build)
      string(REGEX MATCHALL "qm_[a-z]+[ \t\r\n)]" linked "${build}")
      foreach(library ${linked})
        string(REGEX MATCH "qm_([a-z]+)" library "${library}")
        set(linked_folder ${CMAKE_MATCH_1})
        if(linked_folder STREQUAL folder OR NOT IS_DIRECTORY ${ROOT}/${linked_folder})
          continue()
        endif()
        if(NOT linked_folder IN_LIST may)
          string(APPEND failures "\n  ${folder}/CMakeLists.txt links ${library}")
        elseif(NOT linked_folder IN_LIST used)
          string(APPEND failures "\n  ${folder}/CMakeLists.txt links ${library}, but ${folder}/ "
                                 "includes nothing of ${linked_folder}/")
        endif()
      endforeach()
    endforeach()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "A folder uses one it may not use (see tests/layering.cmake):${failures}")
endif()
