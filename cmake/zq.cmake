# Build helpers shared by every folder.

# Flags for our own code (not for third-party code such as GoogleTest).
set(ZQ_WARNINGS -Wall -Wextra -Werror)
set(ZQ_CXX_FLAGS -fcheck-new)

if(ZQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(zq_own_target target)
  target_compile_options(${target} PRIVATE ${ZQ_WARNINGS} ${ZQ_CXX_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ZQ_SYSTEM_HEAP)
    target_compile_definitions(${target} PUBLIC ZQ_SYSTEM_HEAP=1)
  endif()
  target_include_directories(${target} SYSTEM PUBLIC
    ${SDL2_INCLUDE_DIRS} ${FREETYPE_INCLUDE_DIRS} ${SQLITE3_INCLUDE_DIRS} ${LZMA_INCLUDE_DIRS}
    ${ZLIB_INCLUDE_DIRS} ${TREMOR_INCLUDE_DIRS} ${JPEG_INCLUDE_DIRS})
endfunction()

# zq_library([RECURSE]): a static library from the .cpp files of the calling folder
# (and its subfolders that have no CMakeLists.txt of their own when RECURSE is given),
# named after its path: lumora/base/libc -> lumora_base_libc.
function(zq_library)
  cmake_parse_arguments(ZQL "RECURSE" "" "" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${rel})
  if(ZQL_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    # A folder whose first code has not landed yet still makes its library.
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  zq_own_target(${name})
  set_property(GLOBAL APPEND PROPERTY ZQ_LIBRARIES ${name})
endfunction()

# Adds every folder below the given roots that holds a CMakeLists.txt.
macro(zq_add_libraries)
  foreach(root ${ARGN})
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${root}/CMakeLists.txt)
    list(SORT lists)
    foreach(l ${lists})
      get_filename_component(dir ${l} DIRECTORY)
      add_subdirectory(${dir})
    endforeach()
  endforeach()
  get_property(ZQ_LIBRARIES GLOBAL PROPERTY ZQ_LIBRARIES)
endmacro()
