# Which folder may use which: the one table the build and its checks go by.
# The application lies above the windows, the windows above their toolkit in
# core/, and core/ above the model. A window opens another through
# core/CharacterWindows.h, never by its header; the uses listed here are the
# only ones between folders. Every top-level folder is named here: a new one
# is placed on purpose, or the build stops at configure.
#
# The build holds the table (cmake/LayeredBuild.cmake): each folder's
# library finds the headers of only the folders it may use, the compiler's
# record of what it read is checked against the table after each build of
# it (cmake/CheckIncludes.cmake), and it is linked once more as a shared
# library that may resolve only what its own link line names
# (-Wl,--no-undefined). The text check (tools/textcheck) looks for what no
# compiler sees.

set(QM_WINDOW_FOLDERS chooser entry sheet journal images transfer library)

# The model stands in rooms by subject, each a folder model/<room>/ and a
# library of its own (qm_model_<room>), held to this table as the top
# folders are. From the ground up: plain text and files written whole, and
# spelling; the XML and XSLT layer, and the database with its stores; the
# character's document, styled text, pictures as text and the writes that
# take more than one statement; the export and import of characters, and
# the sheet pages. A room uses only rooms below it; the folders above use
# "model", the model as a whole (any room).
set(QM_ROOMS_model text spelling xml store document transfer sheet)
set(QM_USES_model/text "")
set(QM_USES_model/spelling "")
set(QM_USES_model/xml "")
set(QM_USES_model/store model/text)
set(QM_USES_model/document model/text model/xml model/store)
set(QM_USES_model/transfer model/text model/xml model/store model/document)
set(QM_USES_model/sheet model/text model/xml model/store model/document)
# The floor itself holds no code of its own, only its rooms.
set(QM_USES_model "")
set(QM_USES_core model)
foreach(window ${QM_WINDOW_FOLDERS})
  set(QM_USES_${window} model core)
endforeach()
# The chooser's menus open the group transfer and the library windows, and
# start the export and import of one character (transfer/ReportedTransfer.h).
list(APPEND QM_USES_chooser transfer library)
# The application wires the chooser and the character windows together; the
# chooser brings the transfer and library windows along.
set(QM_USES_app model core chooser entry sheet journal images)
# The program that makes sheet pages runs the model's transform alone.
set(QM_USES_sheetworker model/sheet)
# The files at the top (main.cpp) only start the application.
set(QM_USES_. app)
# The fuzz targets build the model alone; the tools (the text check, the
# brand images), the packaging and the build's scripts stand by themselves.
set(QM_USES_fuzz model)
set(QM_USES_tools "")
set(QM_USES_packaging "")
set(QM_USES_cmake "")
# Shipped files and scripts hold no code of the program.
set(QM_USES_resources "")
set(QM_USES_scripts "")
# The tests and the benchmarks may use every folder.
set(QM_HARNESS_FOLDERS tests bench)

# Only the model runs statements and ends transactions; the tests, the
# benchmarks and the fuzz targets set up and read rows with SQL of their own,
# naming the columns of each row they insert (tools/textcheck).
set(QM_ROW_SETUP_FOLDERS tests bench fuzz)
set(QM_STATEMENT_FOLDERS model ${QM_ROW_SETUP_FOLDERS})

# Headers a folder may not read even where its include path reaches them:
# the model's rooms no window, web or print header (what is refused to a
# floor is refused to its rooms), and nothing but the database's room
# SQLite's (regular expressions on the header's path).
set(QM_REFUSED_HEADERS_model "/Qt(Widgets|WebEngine[A-Za-z]*|PrintSupport)/")
set(QM_SQLITE_FOLDER model/store)
set(QM_REFUSED_HEADERS_OUTSIDE_SQLITE_FOLDER "/sqlite3(ext)?\\.h$")
# And libraries likewise, as the folders' CMakeLists.txt name them.
set(QM_REFUSED_LIBS_model "Widgets|WebEngine|PrintSupport")
set(QM_REFUSED_LIBS_OUTSIDE_SQLITE_FOLDER "SQLITE3|sqlite3")

set(QM_SOURCE_GLOBS *.h *.hh *.hpp *.c *.cc *.cpp *.cxx *.inl *.ipp)

# The names of the top-level folders of `root`. A build tree (a folder that
# CMake has configured) and hidden folders are not the project's.
function(qm_top_folders root out)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  set(folders "")
  foreach(entry ${entries})
    if(IS_DIRECTORY ${root}/${entry} AND NOT entry MATCHES "^\\."
       AND NOT EXISTS ${root}/${entry}/CMakeCache.txt AND NOT EXISTS ${root}/${entry}/CMakeFiles)
      list(APPEND folders ${entry})
    endif()
  endforeach()
  set(${out} ${folders} PARENT_SCOPE)
endfunction()

# Stops with the folders of `root` the table does not name: a top-level
# folder, or a folder in a floor of rooms (model/) that is no room of it.
# A floor of rooms holds no source of its own: a file there lies in no room.
function(qm_check_folders_named root)
  qm_top_folders(${root} present)
  set(unnamed "")
  foreach(folder ${present})
    if(NOT DEFINED QM_USES_${folder} AND NOT folder IN_LIST QM_HARNESS_FOLDERS)
      string(APPEND unnamed "\n  ${folder}/")
    endif()
    if(NOT DEFINED QM_ROOMS_${folder})
      continue()
    endif()
    qm_top_folders(${root}/${folder} rooms)
    foreach(room ${rooms})
      if(NOT room IN_LIST QM_ROOMS_${folder} OR NOT DEFINED QM_USES_${folder}/${room})
        string(APPEND unnamed "\n  ${folder}/${room}/")
      endif()
    endforeach()
    set(patterns ${QM_SOURCE_GLOBS})
    list(TRANSFORM patterns PREPEND ${root}/${folder}/)
    file(GLOB loose RELATIVE ${root} ${patterns})
    foreach(file ${loose})
      string(APPEND unnamed "\n  ${file}, which lies in no room of ${folder}/: move it into one")
    endforeach()
  endforeach()
  if(unnamed)
    message(FATAL_ERROR "Folders the layers do not name: add each to cmake/Layers.cmake with the "
                        "folders it may use, or take it out:${unnamed}")
  endif()
endfunction()

# The folder of the project that `path` (relative to the top) lies in: its
# first folder, or the room of a floor of rooms (model/store); "." for a
# file at the top.
function(qm_folder_of_path path out)
  string(REGEX MATCH "^[^/]+/" first "${path}")
  if(first STREQUAL "")
    set(${out} . PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "/$" "" first "${first}")
  set(folder ${first})
  if(DEFINED QM_ROOMS_${first} AND path MATCHES "^${first}/([^/]+)/")
    if(CMAKE_MATCH_1 IN_LIST QM_ROOMS_${first})
      set(folder ${first}/${CMAKE_MATCH_1})
    endif()
  endif()
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# Whether `folder` may use `used`: itself, a folder its table names, or a
# room of a floor it names whole ("model" names every room of model/).
function(qm_may_use folder used out)
  set(may FALSE)
  string(REGEX REPLACE "/.*" "" floor "${used}")
  if(used STREQUAL folder OR used IN_LIST QM_USES_${folder} OR floor IN_LIST QM_USES_${folder})
    set(may TRUE)
  endif()
  set(${out} ${may} PARENT_SCOPE)
endfunction()

# The folders `folders` name, each floor of rooms as its rooms.
function(qm_rooms_of folders out)
  set(rooms "")
  foreach(folder ${folders})
    if(DEFINED QM_ROOMS_${folder})
      foreach(room ${QM_ROOMS_${folder}})
        list(APPEND rooms ${folder}/${room})
      endforeach()
    else()
      list(APPEND rooms ${folder})
    endif()
  endforeach()
  set(${out} ${rooms} PARENT_SCOPE)
endfunction()

# The library of `folder`: qm_core, qm_model_store (the model as a whole is
# qm_model); and the folder of such a library.
function(qm_library_of folder out)
  string(REPLACE "/" "_" name "qm_${folder}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()
function(qm_folder_of_library library out)
  string(REGEX REPLACE "^qm_" "" folder "${library}")
  string(REPLACE "_" "/" folder "${folder}")
  set(${out} ${folder} PARENT_SCOPE)
endfunction()

# The headers and libraries `folder` may not have (the patterns above), as
# one regular expression each; empty when none.
function(qm_refused folder headers_out libs_out)
  string(REGEX REPLACE "/.*" "" floor "${folder}")
  set(headers "")
  set(libs "")
  foreach(name ${folder} ${floor})
    if(DEFINED QM_REFUSED_HEADERS_${name})
      list(APPEND headers "${QM_REFUSED_HEADERS_${name}}")
    endif()
    if(DEFINED QM_REFUSED_LIBS_${name})
      list(APPEND libs "${QM_REFUSED_LIBS_${name}}")
    endif()
  endforeach()
  if(NOT folder STREQUAL QM_SQLITE_FOLDER)
    list(APPEND headers "${QM_REFUSED_HEADERS_OUTSIDE_SQLITE_FOLDER}")
    list(APPEND libs "${QM_REFUSED_LIBS_OUTSIDE_SQLITE_FOLDER}")
  endif()
  list(REMOVE_DUPLICATES headers)
  list(REMOVE_DUPLICATES libs)
  list(JOIN headers "|" headers)
  list(JOIN libs "|" libs)
  set(${headers_out} "${headers}" PARENT_SCOPE)
  set(${libs_out} "${libs}" PARENT_SCOPE)
endfunction()
