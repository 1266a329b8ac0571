# What the layering checks read: the project's top-level folders and their
# source files, sub-folders included. A build tree (a folder that CMake has
# configured) and hidden folders are not the project's.

set(QM_SOURCE_GLOBS *.h *.hh *.hpp *.c *.cc *.cpp *.cxx *.inl *.ipp)

# The names of the top-level folders of `root`.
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

# The source files of `folder` of `root` and of every folder below it, as
# paths from `root`; "." names the files at the top alone.
function(qm_folder_sources root folder out)
  set(patterns "")
  if(folder STREQUAL ".")
    foreach(glob ${QM_SOURCE_GLOBS})
      list(APPEND patterns ${root}/${glob})
    endforeach()
    file(GLOB sources RELATIVE ${root} ${patterns})
  else()
    foreach(glob ${QM_SOURCE_GLOBS})
      list(APPEND patterns ${root}/${folder}/${glob})
    endforeach()
    file(GLOB_RECURSE sources RELATIVE ${root} ${patterns})
  endif()
  list(SORT sources)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
