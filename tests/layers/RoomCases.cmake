# Each room of model/ finds the headers of only the rooms it may use
# (cmake/Layers.cmake): a source of a room, compiled on the include path the
# build gave that room, builds with a header of its own room or of one below
# it, and does not build with one of a room above it or beside it.
#
#   cmake -DCOMPILER=<c++> -DINCLUDE_ROOT=<build>/include
#         -DSYSTEM_INCLUDES=<Qt's include folders, |-separated>
#         -DWORK=<scratch folder> -P tests/layers/RoomCases.cmake
#
# Each run works in a folder of its own under WORK, so that copies of the
# suite run side by side.
cmake_minimum_required(VERSION 3.25)
string(RANDOM LENGTH 12 run)
set(WORK "${WORK}/${run}")
file(MAKE_DIRECTORY "${WORK}")
string(REPLACE "|" ";" system "${SYSTEM_INCLUDES}")
# The compiler's own folders stay where it keeps them (its #include_next).
list(FILTER system EXCLUDE REGEX "^/usr(/local)?/include/?$")
list(REMOVE_DUPLICATES system)
list(TRANSFORM system PREPEND -isystem)

set(failures "")
# A source of `room` that includes `header`: it builds, or the compiler does
# not find that header (as GCC and clang say it).
function(expect room header outcome)
  string(MAKE_C_IDENTIFIER "${room}_${header}" name)
  set(source "${WORK}/${name}.cpp")
  file(WRITE "${source}" "#include \"${header}\"\n")
  execute_process(
    COMMAND ${COMPILER} -std=c++20 -fPIC -fsyntax-only -I${INCLUDE_ROOT}/model_${room} ${system} ${source}
    RESULT_VARIABLE result ERROR_VARIABLE message OUTPUT_VARIABLE message)
  if(outcome STREQUAL "builds" AND NOT result EQUAL 0)
    string(APPEND failures "\nmodel/${room}/ with ${header}: does not build, but should:\n${message}")
  elseif(outcome STREQUAL "not found" AND (result EQUAL 0 OR NOT message MATCHES "(${header}: No such file|'${header}' file not found)"))
    string(APPEND failures "\nmodel/${room}/ with ${header}: should not find it, but:\n${message}")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# A store that includes a transfer header does not build, nor a document that
# includes a sheet header.
expect(store model/transfer/CharacterImport.h "not found")
expect(document model/sheet/SheetRender.h "not found")
# Nor any room with a header of a room above it or beside it.
expect(text model/store/CharacterDB.h "not found")
expect(xml model/store/Store.h "not found")
expect(store model/xml/Xml.h "not found")
expect(store model/document/WriteOperations.h "not found")
expect(document model/transfer/Transfer.h "not found")
expect(transfer model/sheet/SheetRender.h "not found")
expect(sheet model/transfer/Transfer.h "not found")
expect(spelling model/text/Text.h "not found")
# What a room may use it finds, and builds with.
expect(store model/text/Text.h builds)
expect(document model/store/JournalStore.h builds)
expect(sheet model/document/StyledText.h builds)

file(REMOVE_RECURSE "${WORK}")
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
