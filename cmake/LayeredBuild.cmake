# How the build holds the layers of cmake/Layers.cmake, three ways:
# - each folder's library finds the headers of only the folders it may use
#   (its own include path, qm_include_path);
# - after each build of it, every header the compiler read (its dependency
#   files) is checked against the table, so that no include folder added by
#   hand, "../" or link climbs past it (qm_check_reads, CheckIncludes.cmake);
# - its objects are linked once more on their own, as a shared library with
#   -Wl,--no-undefined against only the libraries it names (the project's as
#   the same kind of library), so that a function of a folder it may not
#   use, declared by hand, or SQLite outside the model, is refused by the
#   linker (build/linked-alone/). The program and the tests link the static
#   libraries.
# Every library's link line, as the folders leave it, is held to the table
# at configure as well (qm_check_links), a link added by hand included.
# The text check (tools/textcheck) does the rest: what no compiler sees.

# Headers the build makes, by folder: generated/<folder>/<folder>/X.h (a
# room's: generated/model/sheet/model/sheet/X.h), so that a folder finds
# those of the folders it may use only.
set(QM_GENERATED ${CMAKE_BINARY_DIR}/generated)

# The include path of `folder`: a folder of links to the folders it may use
# and to itself ("core/X.h" through the link core/; a room's
# "model/store/X.h" through model/store/, in a folder model/ that holds
# only the rooms it may use), so that a header of any other is not found,
# and the headers the build makes for those.
function(qm_include_path folder out)
  string(REPLACE "/" "_" name "${folder}")
  if(folder STREQUAL ".")
    set(name top)
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  set(path ${root})
  set(uses ${folder} ${QM_USES_${folder}})
  list(REMOVE_ITEM uses .)
  foreach(used ${uses})
    cmake_path(GET used PARENT_PATH parent)
    if(parent)
      file(MAKE_DIRECTORY ${root}/${parent})
    endif()
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${used} ${root}/${used} SYMBOLIC)
  endforeach()
  qm_rooms_of("${uses}" generated)
  list(TRANSFORM generated PREPEND ${QM_GENERATED}/)
  list(APPEND path ${generated})
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# The include path of the tests and the benchmarks, which may use every folder.
qm_rooms_of("${QM_TOP_FOLDERS}" QM_HARNESS_INCLUDES)
list(TRANSFORM QM_HARNESS_INCLUDES PREPEND ${QM_GENERATED}/)
list(PREPEND QM_HARNESS_INCLUDES ${CMAKE_SOURCE_DIR})

# After each build of `target`, of `folder`, checks what its compiler read
# against the table: headers of the folders it may use only, and something
# of each of the project's libraries in `libraries` that it links.
function(qm_check_reads target folder libraries)
  set(linked "")
  foreach(library ${libraries})
    if(library MATCHES "^qm_")
      qm_folder_of_library(${library} used)
      list(APPEND linked ${used})
    endif()
  endforeach()
  list(JOIN linked "," linked)
  # Make runs the compiler in the target's build folder, Ninja in the top one
  # and keeps what it read in its log.
  set(working ${CMAKE_BINARY_DIR})
  set(ninja "")
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(working ${CMAKE_CURRENT_BINARY_DIR})
  elseif(CMAKE_GENERATOR MATCHES "Ninja")
    set(ninja -DNINJA=${CMAKE_MAKE_PROGRAM})
  endif()
  set(checks ${CMAKE_BINARY_DIR}/layering)
  file(GENERATE OUTPUT ${checks}/${target}.objects CONTENT "$<TARGET_OBJECTS:${target}>")
  add_custom_command(
    OUTPUT ${checks}/${target}.checked
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DLINKED=${linked} -DOBJECTS=${checks}/${target}.objects
            -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBINARY_DIR=${CMAKE_BINARY_DIR} -DGENERATED=${QM_GENERATED}
            -DWORKING_DIR=${working} ${ninja} -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${checks}/${target}.checked
    DEPENDS ${target} ${checks}/${target}.objects ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake
            ${CMAKE_SOURCE_DIR}/cmake/Layers.cmake
    COMMENT "Checking what ${target} read"
    VERBATIM)
  add_custom_target(${target}_reads ALL DEPENDS ${checks}/${target}.checked)
endfunction()

# Whether `lib`, linked by `folder`'s library, is one the table lets it use;
# the reason in `out` when not, else empty.
function(qm_link_refusal folder lib out)
  set(why "")
  set(may TRUE)
  if(lib MATCHES "^qm_")
    qm_folder_of_library(${lib} used)
    qm_may_use(${folder} ${used} may)
  endif()
  qm_refused(${folder} headers refused)
  if(NOT may)
    set(why "${folder}/ links ${lib}, a folder it may not use (cmake/Layers.cmake)")
  elseif(refused AND lib MATCHES "${refused}")
    set(why "${folder}/ must not link ${lib} (cmake/Layers.cmake)")
    if(lib MATCHES "${QM_REFUSED_LIBS_OUTSIDE_SQLITE_FOLDER}")
      string(APPEND why ": only ${QM_SQLITE_FOLDER}/ does")
    endif()
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# A folder's library: `folder/` built as qm_<folder> (a room model/store/
# as qm_model_store), linking LIBS privately (every library of the project
# it calls, each named) and PUBLIC_LIBS as part of what its headers offer.
function(qm_library name)
  cmake_parse_arguments(QL "" "" "SOURCES;LIBS;PUBLIC_LIBS" ${ARGN})
  qm_folder_of_library(${name} folder)
  foreach(lib ${QL_LIBS} ${QL_PUBLIC_LIBS})
    qm_link_refusal(${folder} ${lib} why)
    if(why)
      message(FATAL_ERROR "${why}")
    endif()
  endforeach()

  add_library(${name} STATIC ${QL_SOURCES})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  qm_include_path(${folder} path)
  target_include_directories(${name} PRIVATE ${path})
  target_link_libraries(${name} PUBLIC ${QL_PUBLIC_LIBS} PRIVATE ${QL_LIBS})
  qm_check_reads(${name} ${folder} "${QL_LIBS};${QL_PUBLIC_LIBS}")
  if(NOT folder MATCHES "^model")
    qm_precompiled(${name} windows)
  endif()
  qm_fast_moc(${name})

  # The fuzz targets' sanitizer leaves its runtime to the executable.
  if(NOT QM_BUILD_FUZZERS)
    add_library(${name}_alone SHARED $<TARGET_OBJECTS:${name}>)
    set(private ${QL_LIBS})
    set(public ${QL_PUBLIC_LIBS})
    list(TRANSFORM private REPLACE "^(qm_.+)$" "\\1_alone")
    list(TRANSFORM public REPLACE "^(qm_.+)$" "\\1_alone")
    target_link_libraries(${name}_alone PUBLIC ${public} PRIVATE ${private})
    target_link_options(${name}_alone PRIVATE -Wl,--no-undefined)
    if(QM_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      # clang leaves a shared library's sanitizer runtime to the program
      # unless asked; these are linked to check them, never loaded.
      target_link_options(${name}_alone PRIVATE -shared-libsan)
    endif()
    set_target_properties(${name}_alone PROPERTIES AUTOMOC OFF LIBRARY_OUTPUT_DIRECTORY
                                                               ${CMAKE_BINARY_DIR}/linked-alone)
  endif()
endfunction()

# Checks the link lines of the folders' libraries as the folders left them:
# a link added after qm_library, by hand, is held to the table too.
function(qm_check_links)
  foreach(folder ${ARGN})
    qm_library_of(${folder} library)
    foreach(target ${library} ${library}_alone)
      if(NOT TARGET ${target})
        continue()
      endif()
      get_target_property(libs ${target} LINK_LIBRARIES)
      get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
      foreach(lib ${libs} ${interface})
        # $<LINK_ONLY:x> is how a static library keeps a private link.
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" lib "${lib}")
        string(REGEX REPLACE "_alone$" "" lib "${lib}")
        if(lib MATCHES "-NOTFOUND$")
          continue()
        endif()
        qm_link_refusal(${folder} ${lib} why)
        if(why)
          message(FATAL_ERROR "${why}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()
