# Build helpers shared by every folder.

# Flags for our own code (not for third-party code such as GoogleTest).
set(ZQ_WARNINGS -Wall -Wextra -Werror)
set(ZQ_CXX_FLAGS -fcheck-new)

# float-cast-overflow is not part of "undefined": a double from outside (a receiver's field, a
# stored value) converted to an integer it does not fit is undefined all the same.
if(ZQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# LLVM's linker where the compiler can use it: the tree links some 160 test programs, and with
# the sanitizers' large objects the system linker took three times as long.
option(ZQ_LLD "Link with lld when the compiler accepts -fuse-ld=lld" ON)
if(ZQ_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" ZQ_HAVE_LLD)
  if(ZQ_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# Fuzzing (clang only): every object gets libFuzzer's coverage; the harnesses link libFuzzer.
if(ZQ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Unity (jumbo) builds: each of our targets compiles its .cpp files in batches of
# ZQ_UNITY_BATCH, so that the headers they share are read once per batch rather than once per
# file. A file that cannot share a batch keeps SKIP_UNITY_BUILD_INCLUSION with a comment saying
# why. Batches may hide a missing include or a name a file takes from a neighbour: `make alone`
# (tools/check_alone.py) compiles every header and every source file on its own.
option(ZQ_UNITY "Compile each target's sources in batches (unity builds)" ON)
set(ZQ_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")

function(zq_own_target target)
  target_compile_options(${target} PRIVATE ${ZQ_WARNINGS} ${ZQ_CXX_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ZQ_SYSTEM_HEAP)
    target_compile_definitions(${target} PUBLIC ZQ_SYSTEM_HEAP=1)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${ZQ_UNITY}
    UNITY_BUILD_BATCH_SIZE ${ZQ_UNITY_BATCH})
  if(ZQ_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC takes a batched .cpp file for a header, and a type of an unnamed namespace used by
    # a class (a test fixture, say) in a header for an ODR hazard: in a .cpp file it is none.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# zq_library([NAME name] [RECURSE] [ALSO paths...] [EXCLUDE files...]): a static library
# from the .cpp and .h files of the calling folder, named after its path
# (lumora/base/libc -> lumora_base_libc) unless NAME is given.
#   RECURSE  also takes the subfolders that have no CMakeLists.txt of their own.
#   ALSO     adds more folders or single files, relative to the calling folder: one target
#            spanning folders that truly need each other, so that they form no cycle.
#   EXCLUDE  leaves out files or subfolders of the calling folder that another library owns.
# The library then declares what it uses with target_link_libraries, PUBLIC where one of its
# headers includes the other library's headers, PRIVATE otherwise. Every file a library
# takes is recorded as owned by it: tools/check_layers.py and the test programs read that.
function(zq_library)
  cmake_parse_arguments(ZQL "RECURSE" "NAME" "ALSO;EXCLUDE" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ZQL_NAME)
    set(name ${ZQL_NAME})
  else()
    string(REPLACE "/" "_" name ${rel})
  endif()
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  set(files "")
  foreach(p ${ZQL_ALSO})
    get_filename_component(abs ${p} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(IS_DIRECTORY ${abs})
      list(APPEND dirs ${abs})
    else()
      list(APPEND files ${abs})
    endif()
  endforeach()
  foreach(d ${dirs})
    if(ZQL_RECURSE AND d STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h)
      # A subfolder with a CMakeLists.txt of its own is another library.
      file(GLOB_RECURSE sublists ${d}/*/CMakeLists.txt)
      foreach(l ${sublists})
        get_filename_component(sub ${l} DIRECTORY)
        list(FILTER found EXCLUDE REGEX "^${sub}/")
      endforeach()
    else()
      file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h)
    endif()
    list(APPEND files ${found})
    file(RELATIVE_PATH reldir ${PROJECT_SOURCE_DIR} ${d})
    set_property(GLOBAL PROPERTY "ZQ_DIROWNER:${reldir}" ${name})
    set_property(GLOBAL APPEND PROPERTY ZQ_OWNED_DIRS "${reldir}=${name}")
  endforeach()
  foreach(x ${ZQL_EXCLUDE})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${x})
      list(FILTER files EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${x}/")
    else()
      list(REMOVE_ITEM files ${CMAKE_CURRENT_SOURCE_DIR}/${x})
    endif()
  endforeach()
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # A folder whose first code has not landed yet still makes its library.
    list(APPEND files ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name} STATIC ${files})
  zq_own_target(${name})
  set(owned "")
  foreach(f ${files})
    file(RELATIVE_PATH relf ${PROJECT_SOURCE_DIR} ${f})
    list(APPEND owned ${relf})
  endforeach()
  set_property(TARGET ${name} PROPERTY ZQ_FILES ${owned})
  set_property(GLOBAL APPEND PROPERTY ZQ_LIBRARIES ${name})
endfunction()

# The library that owns a file or folder of the source tree (relative path): the target
# that took it, else the owner of the nearest folder above it. Empty when none.
function(zq_owner path out)
  set(p ${path})
  while(p)
    get_property(owner GLOBAL PROPERTY "ZQ_DIROWNER:${p}")
    if(owner)
      set(${out} ${owner} PARENT_SCOPE)
      return()
    endif()
    get_filename_component(p ${p} DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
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

# Writes the declared library graph for tools/check_layers.py: for each library its
# declared engine libraries and the files it owns; then each folder's owner.
function(zq_write_layers file)
  get_property(libs GLOBAL PROPERTY ZQ_LIBRARIES)
  set(text "")
  foreach(lib ${libs})
    get_target_property(deps ${lib} LINK_LIBRARIES)
    get_target_property(owned ${lib} ZQ_FILES)
    string(APPEND text "library ${lib}\n")
    if(deps)
      foreach(d ${deps})
        if(d IN_LIST libs)
          string(APPEND text "uses ${d}\n")
        endif()
      endforeach()
    endif()
    foreach(f ${owned})
      string(APPEND text "file ${f}\n")
    endforeach()
  endforeach()
  get_property(dirs GLOBAL PROPERTY ZQ_OWNED_DIRS)
  foreach(d ${dirs})
    string(APPEND text "dir ${d}\n")
  endforeach()
  file(WRITE ${file} ${text})
endfunction()
