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
set(QM_USES_sheetworker model)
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
# the model no window, web or print header, and nothing but the model
# SQLite's (regular expressions on the header's path).
set(QM_REFUSED_HEADERS_model "/Qt(Widgets|WebEngine[A-Za-z]*|PrintSupport)/")
set(QM_REFUSED_HEADERS_OUTSIDE_model "/sqlite3(ext)?\\.h$")
# And libraries likewise, as the folders' CMakeLists.txt name them.
set(QM_REFUSED_LIBS_model "Widgets|WebEngine|PrintSupport")
set(QM_REFUSED_LIBS_OUTSIDE_model "SQLITE3|sqlite3")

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

# Stops with the folders of `root` the table does not name.
function(qm_check_folders_named root)
  qm_top_folders(${root} present)
  set(unnamed "")
  foreach(folder ${present})
    if(NOT DEFINED QM_USES_${folder} AND NOT folder IN_LIST QM_HARNESS_FOLDERS)
      string(APPEND unnamed "\n  ${folder}/")
    endif()
  endforeach()
  if(unnamed)
    message(FATAL_ERROR "Folders the layers do not name: add each to cmake/Layers.cmake with the "
                        "folders it may use, or take it out:${unnamed}")
  endif()
endfunction()
