# Which folder may use which, checked on the sources and on the libraries
# each folder links: the application lies above the windows, the windows
# above their toolkit in core/, and core/ above the model. A window opens
# another through core/CharacterWindows.h, never by its header; the uses
# listed here are the only ones between window folders.
cmake_minimum_required(VERSION 3.25)
set(windows chooser entry sheet journal images transfer library)
set(folders model core ${windows} app)

set(uses_core model core)
foreach(window ${windows})
  set(uses_${window} model core ${window})
endforeach()
# The chooser's menus open the group transfer and the library windows.
list(APPEND uses_chooser transfer library)
set(uses_app model core ${windows} app)
# Outside the program's libraries only main.cpp, the tests and the
# benchmarks reach the application.
set(uses_fuzz model core ${windows})
set(uses_tools model core ${windows})
set(uses_packaging model core ${windows})

string(JOIN "|" folder_pattern ${folders})
set(failures "")
foreach(folder core ${windows} app fuzz tools packaging)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${folder_pattern})/")
    foreach(line ${includes})
      string(REGEX MATCH "[\"<](${folder_pattern})/" used "${line}")
      if(NOT CMAKE_MATCH_1 IN_LIST uses_${folder})
        string(APPEND failures "\n  ${source}: ${line}")
      endif()
    endforeach()
  endforeach()

  # The libraries a folder links, as its qm_library call names them.
  if(EXISTS ${ROOT}/${folder}/CMakeLists.txt)
    file(READ ${ROOT}/${folder}/CMakeLists.txt build)
    string(REGEX MATCHALL "qm_(${folder_pattern})[ \t\n)]" linked "${build}")
    foreach(library ${linked})
      string(REGEX MATCH "qm_(${folder_pattern})" library "${library}")
      if(NOT CMAKE_MATCH_1 IN_LIST uses_${folder})
        string(APPEND failures "\n  ${folder}/CMakeLists.txt links ${library}")
      endif()
    endforeach()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "A folder uses one it may not use (see tests/layering.cmake):${failures}")
endif()
