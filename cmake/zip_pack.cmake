# Zips a staged pack: the listed members, then every file of the generated folders whose name
# does not begin with a dot, and the generated single files. -DARCHIVE, -DSTAGE, -DMEMBERS and
# -DGENERATED (lists with "|").
string(REPLACE "|" ";" aAll "${MEMBERS}")
string(REPLACE "|" ";" GENERATED "${GENERATED}")
foreach(sFolder ${GENERATED})
  if(NOT IS_DIRECTORY ${STAGE}/${sFolder})
    list(APPEND aAll ${sFolder})
    continue()
  endif()
  file(GLOB_RECURSE aFound RELATIVE ${STAGE} ${STAGE}/${sFolder}/*)
  foreach(sFile ${aFound})
    get_filename_component(sName ${sFile} NAME)
    if(NOT sName MATCHES "^\\.")
      list(APPEND aAll ${sFile})
    endif()
  endforeach()
endforeach()
list(SORT aAll)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ARCHIVE} --format=zip -- ${aAll}
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE nResult)
if(NOT nResult EQUAL 0)
  message(FATAL_ERROR "cannot write ${ARCHIVE}")
endif()
