# The check of what a folder's library read (cmake/CheckIncludes.cmake), on
# dependency files made up as the compiler writes them, in a project whose
# folder has a space in its name: what it lets pass, and each way past the
# table that it refuses.
#
#   cmake -DWORK=<scratch folder> -P tests/layers/IncludeCases.cmake
#
# Each run works in a folder of its own under WORK, so that copies of the
# suite run side by side.
cmake_minimum_required(VERSION 3.25)
set(check ${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckIncludes.cmake)
string(RANDOM LENGTH 12 run)
set(WORK "${WORK}/${run}")
set(src "${WORK}/a project")
set(bin "${src}/build")
foreach(file core/Core.cpp core/Core.h model/Model.cpp model/Model.h chooser/Chooser.h main.cpp
             model/text/Text.h model/store/Store.cpp model/store/Store.h model/document/Document.cpp
             model/document/Document.h model/transfer/Transfer.h model/sheet/Sheet.h)
  file(WRITE "${src}/${file}" "")
endforeach()
file(WRITE "${bin}/generated/app/app/Version.h" "")
file(WRITE "${bin}/generated/model/sheet/model/sheet/Place.h" "")
file(WRITE "${bin}/core/qm_core_autogen/mocs_compilation.cpp" "")
# core's include root, as the build makes it.
file(MAKE_DIRECTORY "${bin}/include/core")
foreach(used core model)
  file(CREATE_LINK "${src}/${used}" "${bin}/include/core/${used}" SYMBOLIC)
endforeach()
# And the document's: its own room and those below it, in a folder model/.
file(MAKE_DIRECTORY "${bin}/include/model_document/model")
foreach(used document store text)
  file(CREATE_LINK "${src}/model/${used}" "${bin}/include/model_document/model/${used}" SYMBOLIC)
endforeach()
set(qt /usr/include/x86_64-linux-gnu/qt6)

set(failures "")
# `folder`'s object that read the paths after OUTCOME ("passes", or a part
# of the message that refuses it), linking the folders `linked` (a,b). As
# Make leaves it, a dependency file beside the object; with NINJA, as Ninja
# tells it from its log.
function(expect name folder linked)
  cmake_parse_arguments(E "NINJA" "OUTCOME" "READS" ${ARGN})
  set(object "${bin}/${name}.o")
  set(deps "${name}.o:")
  set(told "${name}.o: #deps 2, deps mtime 1 (VALID)\n")
  foreach(path ${E_READS})
    string(APPEND told "    ${path}\n")
    string(REPLACE " " "\\ " path "${path}")
    string(APPEND deps " \\\n  ${path}")
  endforeach()
  set(ninja "")
  set(working "${bin}/core")
  if(E_NINJA)
    set(working "${bin}")
    file(WRITE "${WORK}/told" "${told}")
    file(WRITE "${WORK}/ninja" "#!/bin/sh\ncat '${WORK}/told'\n")
    file(CHMOD "${WORK}/ninja" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(ninja "-DNINJA=${WORK}/ninja")
  elseif(NOT E_OUTCOME STREQUAL "no record")
    file(WRITE "${object}.d" "${deps}\n")
  endif()
  file(WRITE "${bin}/${name}.objects" "${object}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DLINKED=${linked} "-DOBJECTS=${bin}/${name}.objects"
            "-DSOURCE_DIR=${src}" "-DBINARY_DIR=${bin}" "-DGENERATED=${bin}/generated"
            "-DWORKING_DIR=${working}" ${ninja} -P ${check}
    RESULT_VARIABLE result ERROR_VARIABLE message)
  if(E_OUTCOME STREQUAL "passes" AND NOT result EQUAL 0)
    string(APPEND failures "\n${name}: refused, but should pass:\n${message}")
  elseif(NOT E_OUTCOME STREQUAL "passes")
    string(FIND "${message}" "${E_OUTCOME}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      string(APPEND failures "\n${name}: should be refused with \"${E_OUTCOME}\", but:\n${message}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

expect(own_and_model core model OUTCOME passes
       READS "${src}/core/Core.cpp" "${bin}/include/core/core/Core.h" "${bin}/include/core/model/Model.h"
             "${bin}/core/qm_core_autogen/mocs_compilation.cpp" "${src}/core/../core/Core.h"
             ${qt}/QtWidgets/qwidget.h /usr/include/c++/12/vector)
expect(main . "" OUTCOME passes READS "${src}/main.cpp")
# Paths from where the compiler ran, as Make has it write them.
expect(relative core model OUTCOME passes
       READS ../../core/Core.cpp ../include/core/core/Core.h ../include/core/model/Model.h)
expect(relative_through_a_link core model OUTCOME "core/Core.cpp reads chooser/Chooser.h, of chooser/"
       READS ../../core/Core.cpp ../include/core/model/Model.h ../include/core/model/../chooser/Chooser.h)
expect(through_a_link core model OUTCOME "core/Core.cpp reads chooser/Chooser.h, of chooser/ (found as"
       READS "${src}/core/Core.cpp" "${bin}/include/core/model/Model.h"
             "${bin}/include/core/model/../chooser/Chooser.h")
expect(climbing core model OUTCOME "reads chooser/Chooser.h, of chooser/"
       READS "${src}/core/Core.cpp" "${src}/model/Model.h" "${src}/core/../chooser/Chooser.h")
expect(added_include_folder core model OUTCOME "reads chooser/Chooser.h, of chooser/"
       READS "${src}/core/Core.cpp" "${src}/model/Model.h" "${src}/chooser/Chooser.h")
expect(generated_header core model OUTCOME "reads app/Version.h, of app/"
       READS "${src}/core/Core.cpp" "${src}/model/Model.h" "${bin}/generated/app/app/Version.h")
expect(top_file core model OUTCOME "reads main.cpp, of ./"
       READS "${src}/core/Core.cpp" "${src}/model/Model.h" "${src}/main.cpp")
expect(widget_in_model model "" OUTCOME "model/Model.cpp reads ${qt}/QtWidgets/qwidget.h"
       READS "${src}/model/Model.cpp" ${qt}/QtCore/qstring.h ${qt}/QtWidgets/qwidget.h)
expect(sqlite_outside_model core model OUTCOME "core/Core.cpp reads /usr/include/sqlite3.h"
       READS "${src}/core/Core.cpp" "${src}/model/Model.h" /usr/include/sqlite3.h)
expect(sqlite_in_store model/store "" OUTCOME passes READS "${src}/model/store/Store.cpp" /usr/include/sqlite3.h)
expect(sqlite_outside_store model/document model/store
       OUTCOME "model/document/Document.cpp reads /usr/include/sqlite3.h, which model/document/ may not"
       READS "${src}/model/document/Document.cpp" "${src}/model/store/Store.h" /usr/include/sqlite3.h)
expect(widget_in_a_room model/store "" OUTCOME "model/store/Store.cpp reads ${qt}/QtWidgets/qwidget.h"
       READS "${src}/model/store/Store.cpp" ${qt}/QtWidgets/qwidget.h)
# The rooms of model/ are folders of their own: a room reads its own and
# those below it, whichever way it found them; the folders above read any.
expect(room_below model/document model/store,model/text OUTCOME passes
       READS "${src}/model/document/Document.cpp" "${bin}/include/model_document/model/document/Document.h"
             "${bin}/include/model_document/model/store/Store.h" "${src}/model/text/Text.h")
expect(rooms_from_above core model OUTCOME passes
       READS "${src}/core/Core.cpp" "${bin}/include/core/model/store/Store.h"
             "${bin}/include/core/model/sheet/Sheet.h" "${bin}/generated/model/sheet/model/sheet/Place.h")
# A store that includes a transfer header, or a document a sheet header, does
# not build: not found on the room's include path, and refused however found.
expect(store_includes_transfer model/store model/text
       OUTCOME "model/store/Store.cpp reads model/transfer/Transfer.h, of model/transfer/"
       READS "${src}/model/store/Store.cpp" "${src}/model/text/Text.h" "${src}/model/transfer/Transfer.h")
expect(document_includes_sheet model/document model/store
       OUTCOME "model/document/Document.cpp reads model/sheet/Sheet.h, of model/sheet/ (found as"
       READS "${src}/model/document/Document.cpp" "${bin}/include/model_document/model/store/Store.h"
             "${bin}/include/model_document/model/store/../sheet/Sheet.h")
expect(document_reads_sheet_generated model/document model/store
       OUTCOME "model/document/Document.cpp reads model/sheet/Place.h, of model/sheet/"
       READS "${src}/model/document/Document.cpp" "${src}/model/store/Store.h"
             "${bin}/generated/model/sheet/model/sheet/Place.h")
expect(room_reads_floor model/document model/store OUTCOME "reads model/Model.h, of model/"
       READS "${src}/model/document/Document.cpp" "${src}/model/store/Store.h" "${src}/model/Model.h")
expect(room_linked_unread model/document model/store,model/text
       OUTCOME "model/document/ links qm_model_text but reads nothing of model/text/"
       READS "${src}/model/document/Document.cpp" "${src}/model/store/Store.h")
expect(linked_unread core model OUTCOME "core/ links qm_model but reads nothing of model/"
       READS "${src}/core/Core.cpp" "${src}/core/Core.h")
expect(unreadable core "" OUTCOME "no record")
# As Ninja tells what an object read, from the build folder.
expect(ninja core model NINJA OUTCOME passes READS "${src}/core/Core.cpp" include/core/model/Model.h)
expect(ninja_through_a_link core model NINJA OUTCOME "core/Core.cpp reads chooser/Chooser.h, of chooser/"
       READS "${src}/core/Core.cpp" "${src}/model/Model.h" "${src}/core/../chooser/Chooser.h")

file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
