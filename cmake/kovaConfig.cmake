# find_package(kova) gives the imported target kova::kova: the KOVA shared
# library with its header directory.
include(${CMAKE_CURRENT_LIST_DIR}/kovaTargets.cmake)
