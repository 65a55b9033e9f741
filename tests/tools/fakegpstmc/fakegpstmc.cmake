# The fake GPS and traffic receiver library (fakegpstmc.c) in its three builds, made once for
# every test program that loads it: zq_fake_gpstmc(<test>) gives the program their paths as
# FAKE_GPSTMC_WHOLE, FAKE_GPSTMC_NO_READRAWNMEA and FAKE_GPSTMC_FAILS.
include_guard(GLOBAL)

foreach(variant whole no_readrawnmea fails)
  add_library(zq_fakegpstmc_${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/fakegpstmc.c)
  target_include_directories(zq_fakegpstmc_${variant} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(zq_fakegpstmc_${variant} PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(zq_fakegpstmc_${variant} PRIVATE Threads::Threads)
  # ZQOSPostMessage comes from the program that loads it.
  set_target_properties(zq_fakegpstmc_${variant} PROPERTIES C_STANDARD 11
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/fakegpstmc)
endforeach()
target_compile_definitions(zq_fakegpstmc_no_readrawnmea PRIVATE FAKE_GPSTMC_NO_READRAWNMEA)
target_compile_definitions(zq_fakegpstmc_fails PRIVATE FAKE_GPSTMC_FAILS)

function(zq_fake_gpstmc target)
  foreach(variant whole no_readrawnmea fails)
    add_dependencies(${target} zq_fakegpstmc_${variant})
    string(TOUPPER ${variant} upper)
    target_compile_definitions(${target} PRIVATE
      FAKE_GPSTMC_${upper}="$<TARGET_FILE:zq_fakegpstmc_${variant}>")
  endforeach()
endfunction()
