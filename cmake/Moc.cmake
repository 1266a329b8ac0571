# moc without Qt's include folders (moc-own-headers.sh.in beside this file),
# for the libraries and the tests. What moc adds from Qt's headers is only
# the includes Qt's classes ask for their own meta-objects, compiled into
# Qt already; a type that one of our signals or properties uses must be
# complete through our own includes, and the compiler says so when it is
# not.
get_target_property(QM_MOC Qt6::moc LOCATION)
get_target_property(qt_core_headers Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
list(GET qt_core_headers 0 qt_core_headers)
cmake_path(GET qt_core_headers PARENT_PATH QM_QT_HEADERS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/moc-own-headers.sh.in ${CMAKE_BINARY_DIR}/moc-own-headers.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

function(qm_fast_moc target)
  set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${CMAKE_BINARY_DIR}/moc-own-headers.sh)
endfunction()
