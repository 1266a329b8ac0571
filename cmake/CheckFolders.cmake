# Every top-level folder of ROOT is named in cmake/Layers.cmake (the build
# checks it at configure; the test layers_named again).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
qm_check_folders_named(${ROOT})
